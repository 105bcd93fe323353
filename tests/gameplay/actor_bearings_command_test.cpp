// The turn a player makes from the camera's look to an actor: which way is right and up in the game's axes (up is
// -z, the mouse turns the heading from +y towards +x), the wrap past half a turn, and a look straight along the line.
#include <gtest/gtest.h>

#include "gameplay/actor_bearings_command.h"

namespace {

TEST(ActorBearings, TurnsRightAndUpAsTheMouseDoes) {
    const Vec3 eye = MakeVec3(100, 100, -150);
    const struct {
        const char* what;
        Vec3 view, point;
        float right, up, distance;
    } cases[] = {
        {"straight ahead", MakeVec3(0, 1, 0), MakeVec3(100, 400, -150), 0, 0, 300},
        {"ahead along +y, the point off to +x: a right turn", MakeVec3(0, 1, 0), MakeVec3(400, 400, -150), 45, 0, 424.26f},
        {"ahead along +x, the point off to +y: a left turn", MakeVec3(1, 0, 0), MakeVec3(400, 400, -150), -45, 0, 424.26f},
        {"behind, a hair to the left: the short way round", MakeVec3(0, 1, 0), MakeVec3(99, -200, -150), -179.81f, 0, 300},
        {"above (negative z)", MakeVec3(0, 1, 0), MakeVec3(100, 400, -450), 0, 45, 424.26f},
        {"below, with the look pitched up", MakeVec3(0, 1, -1), MakeVec3(100, 400, 150), 0, -90, 424.26f},
        {"the view not unit", MakeVec3(0, 30, 0), MakeVec3(400, 400, -150), 45, 0, 424.26f},
        {"right over the eye: no heading to turn to", MakeVec3(0, 1, 0), MakeVec3(100, 100, -450), 0, 90, 300},
    };
    for (const auto& c : cases) {
        const ActorBearing b = BearingTo(eye, c.view, c.point);
        EXPECT_NEAR(b.right, c.right, 0.01f) << c.what;
        EXPECT_NEAR(b.up, c.up, 0.01f) << c.what;
        EXPECT_NEAR(b.distance, c.distance, 0.01f) << c.what;
    }
}

}  // namespace
