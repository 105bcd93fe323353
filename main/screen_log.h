#pragma once
// Where the actors and the shots fall on the screen, as the frame's own view projects them: with
// "qenta.logscreen 1" every frame of play prints a line of the live actors' screen boxes and, on a shot's frame, the
// muzzle's screen point, in the 640 x 480 frame of the HUD, numbered as the movie capture numbers its pictures. A
// person or a test reads a captured frame against it.
#include <cstdint>

#include "app/core/maths.h"

// A shot of the actor at the muzzle this frame: its point is printed with the frame's boxes.
void NoteShotOnScreen(int32_t actorId, const Vec3& muzzle);

// 1 on success.
int InstallScreenLog();
