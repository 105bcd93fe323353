// A sequence that takes a soldier under its control in the running game, on the control fixture act that the map
// tool writes: the demo act with "GuardControl", which a second into play takes room 2's guard, turns him to face east
// (away from the player in room 1), moves him 50 east, holds him and lets go. The sequence turns and moves the
// character itself while his own requests wait; let go, his AI turns him back to face the player.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "app/core/file_layer.h"
#include "app/engine_frame.h"
#include "app/startup.h"
#include "character/character_controller.h"
#include "game/game_update.h"
#include "main/game_root.h"
#include "tests/main/demo_game_start.h"

namespace {

struct ControlProbe {
    int frame = 0;
    int firstControlled = -1, lastControlled = -1;
    Vec3 startPosition = {}, releasedPosition = {};
    float releasedEastward = 0.0f;    // the cosine of his facing to +x as he is let go
    float leastEastwardHeld = 2.0f;   // the least such cosine once the turn is done, while held
    int facesPlayerAt = -1;           // the first frame after the release at which he faces her within 20 degrees
} g_control;

CActor* Guard() {
    CActorManager* actors = GetActorManager();
    for (int i = 0; actors && i < CActorManager::kActorCount; ++i)
        if (CActor* a = actors->LiveActorAt(i); a && std::strcmp(a->m_szName, "Guard") == 0) return a;
    return nullptr;
}

float FlatCosine(float ax, float ay, float bx, float by) {
    const float l = std::sqrt(ax * ax + ay * ay) * std::sqrt(bx * bx + by * by);
    return l > 1e-6f ? (ax * bx + ay * by) / l : -2.0f;
}

void WatchGuard(const GameFrameContext&, void*) {
    ControlProbe& p = g_control;
    ++p.frame;
    CActor* guard = Guard();
    CActorManager* actors = GetActorManager();
    CActor* player = actors ? actors->GetPlayer() : nullptr;
    CharacterController* c = guard && guard->m_pController ? guard->m_pController->m_pCharacter : nullptr;
    if (!c || !player) return;
    const float east = FlatCosine(c->forwardAxis.x, c->forwardAxis.y, 1.0f, 0.0f);
    if (c->sequenceControl) {
        if (p.firstControlled < 0) p.firstControlled = p.frame, p.startPosition = guard->m_vPosition;
        p.lastControlled = p.frame;
        p.releasedPosition = guard->m_vPosition;
        p.releasedEastward = east;
        // The turn takes a second from the start of control.
        if (p.frame > p.firstControlled + 35 && east < p.leastEastwardHeld) p.leastEastwardHeld = east;
    } else if (p.lastControlled >= 0 && p.facesPlayerAt < 0) {
        const Vec3 to = Vec3Sub(player->m_vPosition, guard->m_vPosition);
        if (FlatCosine(c->forwardAxis.x, c->forwardAxis.y, to.x, to.y) > std::cos(20.0f * 0.017453292f))
            p.facesPlayerAt = p.frame;
    }
}

TEST(DemoCharactersUnderControl, TheSequenceTurnsAndMovesTheGuardAndHisAiTakesHimBack) {
    TempFolder folder("qentara_control_game");
    ASSERT_TRUE(PrepareDemoGameFolder(folder, QENTARA_DEMO_DIR));
    ASSERT_TRUE(LimitDemoGameTo30FramesASecond(folder));
    std::filesystem::create_directories(folder.Path("control"));
    const std::string make = std::string(QENTARA_MAP_TOOL) + " control " + folder.Path("control/Act1.dat");
    ASSERT_EQ(std::system(make.c_str()), 0);
    SetDeveloperFolder(folder.Path("control").c_str());
    InstallGameSubsystems();
    FixedStepMode = 1;
    ASSERT_TRUE(RegisterGamePhaseHook(kPhaseUpdatePlay, WatchGuard, nullptr));
    const char* argv[] = {"qentara", "-nodialog", "-frames:600"};
    ASSERT_EQ(RunDemoGame(3, argv), 0);
    FixedStepMode = 0;
    SetDeveloperFolder(nullptr);
    std::ifstream in(folder.Path("qentara.log"));
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    const size_t started = log.find("GuardControl: the guard's control sequence starts");
    const size_t taken = log.find("Sequences: actor 101 \"Guard\" under the sequence's control");
    const size_t released = log.find("Sequences: actor 101 \"Guard\" back under its own control");
    ASSERT_NE(started, std::string::npos) << log;
    ASSERT_NE(taken, std::string::npos) << log;
    ASSERT_NE(released, std::string::npos) << log;
    EXPECT_LT(started, taken);
    EXPECT_LT(taken, released);

    const ControlProbe& p = g_control;
    ASSERT_GE(p.firstControlled, 0);
    // Held from the key at 0.1 s to the one at 4.5 s, a frame a thirtieth.
    EXPECT_NEAR(p.lastControlled - p.firstControlled, 132, 2);
    // Turned to face east and held there, although the player stands west of him, whom his AI turns him to face.
    EXPECT_GT(p.leastEastwardHeld, std::cos(5.0f * 0.017453292f));
    EXPECT_GT(p.releasedEastward, std::cos(5.0f * 0.017453292f));
    // Moved to 50 east of his start point (700, 320), the sequence's set position. Measured from his start, not from
    // where the sequence took him: the act's soldiers patrol now (they guarded their posts), and a second into play
    // he has walked some 6 west on his round, so the move from there is some 56.
    EXPECT_NEAR(p.releasedPosition.x, 750.0f, 5.0f);
    EXPECT_NEAR(p.releasedPosition.y, 320.0f, 5.0f);
    EXPECT_NEAR(p.releasedPosition.x - p.startPosition.x, 50.0f, 10.0f);
    // Let go, his AI turns him back to face her within 8 s: once the captain has spotted her, the team's combat
    // has him aim at her (some 6 s after the release). Within 5 s while the character step itself turned a standing
    // soldier toward her at once.
    ASSERT_GT(p.facesPlayerAt, p.lastControlled);
    EXPECT_LT(p.facesPlayerAt - p.lastControlled, 240);
}

}  // namespace
