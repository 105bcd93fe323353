#pragma once
// "qenta.bearings": one line for the game camera and one for each actor, the way a player turning the view finds
// them: where the actor stands, its health, how far the camera must turn right and up to look at its chest (the
// hit zone 120 above its feet) and whether the line from the camera's eye to that chest is clear. For a developer
// steering by the console (a window run sent keys and mouse moves) and for finding who stands where in play.
// Main thread.
#include <string>
#include <vector>

#include "app/core/maths.h"

// The turn from a look along VIEW (need not be unit) to a look from EYE at POINT, in degrees: right positive (the
// heading measured from +y towards +x, as the mouse turns it), up positive (towards -z); distance in game units.
struct ActorBearing {
    float right;
    float up;
    float distance;
};
ActorBearing BearingTo(const Vec3& eye, const Vec3& view, const Vec3& point);

// The command's lines without their "Bearings: " head: the camera's, then one per actor ("no game camera in play"
// alone outside play). The joypad pilot's state line carries them too.
std::vector<std::string> BearingsLines();

void InstallActorBearingsCommand();
