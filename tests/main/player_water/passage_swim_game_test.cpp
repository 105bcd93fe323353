// The flooded passage beyond the captain's store, swum in the running game (this process, the demo act as the demo
// writes it): Marra is set down on the passage's dry landing behind the store's east doorway, facing along it, and
// held there until the passage's region is in. The floating boom bars the foot of the steps out; the pad replay
// joy/passage_swim.joy raises her water powers there, aims the column at the boom and, the trigger held, turns it
// into the pool's northern breadth, lowers the powers, then walks her down the steps below the landing's lip and off
// them into the deep channel, where she goes under; the surface button brings her up to tread water; she swims across
// the pool past the boom and climbs the steps out onto the far landing, alive, where she takes the box of pistol
// rounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "ai/actors/actor_manager.h"
#include "character/character_controller.h"
#include "game/game_update.h"
#include "main/game_root.h"
#include "player/player_character.h"
#include "tests/main/demo_game_start.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/uid_table.h"
#include "physics/body_records.h"
#include "app/core/world_axes.h"
#include "platform/physics/phys_body.h"
#include "player/player_record.h"
#include "player/player_water_powers.h"

namespace {

// The player graph's states "Swim_Underwater" and "TreadWater".
constexpr int32_t kSwimUnderwater = 12, kTreadWater = 8;

struct PassageSeen {
    int updates = 0, steppingAt = -1, placedAt = -1, releasedAt = -1;
    // In the water: the update she first went under (the controller's water mode 2 or swimming under water), the
    // first after it she trod water at the surface (mode 1) and the first she swam on after that.
    int underAt = -1, surfacedAt = -1, swamAt = -1;
    // Out: the first update after the swim she stood on the far landing's dry floor, on foot.
    int outAt = -1;
    float farthestX = 0.0f;
    // The boom: where it floated when she was let go, the first update the column held it, where it lay when she
    // came out.
    Vec3 boomAtRelease{}, boomWhenOut{};
    int boomTakenAt = -1;
};
PassageSeen g_passage;

CActor* Marra() {
    CActorManager* actors = GetActorManager();
    return actors ? actors->GetPlayer() : nullptr;
}

bool BoomPlace(ZWMap& map, Vec3& out) {
    const PhysRigidBody* body = GetContentRigidBody(map.FindIndexByUid(kUidContent, kDemoPassageBoomUid));
    if (!body) return false;
    out = PhysicsToGame(body->GetPosition());
    return true;
}

bool PassageLoaded(ZWMap& map) {
    const ZWRegion* r = map.GetRegion(map.GetRectRegion(map.FindIndexByUid(kUidRect, 20)));
    return r && r->loaded;
}

void AfterPlayerInThePassage(const GameFrameContext&, void*) {
    const int n = ++g_passage.updates;
    CharacterController* c = PlayerCharacter();
    CActor* her = Marra();
    ZWMap* map = GetLiveMap();
    if (!c || !her || !map) return;
    if (g_passage.steppingAt < 0) {
        if (c->currentState < 0 || !(c->behaviourFlags & int32_t(kCharacterFlagSupported))) return;
        g_passage.steppingAt = n;
    }
    if (g_passage.releasedAt < 0) {
        // Held on the landing, facing along the passage (+x), until the passage's region has its collision.
        if (n < g_passage.steppingAt + 5) return;
        if (g_passage.placedAt < 0) g_passage.placedAt = n;
        her->SetFacing(MakeVec3(1.0f, 0.0f, 0.0f), true, true);
        her->SetPosition(MakeVec3(kDemoPassageLandingX, kDemoPassageY, kDemoStoreFloor), true);
        if (PassageLoaded(*map) && n >= g_passage.placedAt + 300 && BoomPlace(*map, g_passage.boomAtRelease))
            g_passage.releasedAt = n;
        return;
    }
    if (g_passage.boomTakenAt < 0 && g_Player.waterPowers &&
        g_Player.waterPowers->CandidateId() == int32_t(kDemoPassageBoomUid))
        g_passage.boomTakenAt = n;
    Vec3 at;
    her->GetPosition(at);
    g_passage.farthestX = std::max(g_passage.farthestX, at.x);
    const int32_t mode = c->waterState.waterMode;
    if (g_passage.underAt < 0 && (mode == 2 || c->currentState == kSwimUnderwater)) g_passage.underAt = n;
    if (g_passage.underAt >= 0 && g_passage.surfacedAt < 0 && mode == 1 && c->currentState == kTreadWater)
        g_passage.surfacedAt = n;
    if (g_passage.surfacedAt >= 0 && g_passage.swamAt < 0 && c->IsSwimming() && c->currentState != kTreadWater &&
        at.x > kDemoPassageLandingX + 200.0f)
        g_passage.swamAt = n;
    if (g_passage.outAt < 0 && g_passage.swamAt >= 0 && at.x >= kDemoPassageFarX && !c->IsSwimming() && mode == 0 &&
        (c->behaviourFlags & int32_t(kCharacterFlagSupported)) && std::fabs(at.z - kDemoPassageFarFloor) < 5.0f &&
        BoomPlace(*map, g_passage.boomWhenOut))
        g_passage.outAt = n;
}

}  // namespace

TEST(DemoSwim, MarraGoesUnderSurfacesByTheButtonSwimsThePassageAndClimbsOut) {
    TempFolder folder("qentara_demo_passage_swim");
    ASSERT_TRUE(PrepareDemoGameFolder(folder, QENTARA_DEMO_DIR));
    ASSERT_TRUE(LimitDemoGameTo30FramesASecond(folder));
    g_passage = {};
    InstallGameSubsystems();
    ASSERT_TRUE(RegisterGamePhaseHook(kPhaseUpdatePlayPlayer, AfterPlayerInThePassage, nullptr));
    const std::string joy = std::string("-joy:") + QENTARA_DEMO_DIR + "/joy/passage_swim.joy";
    const char* argv[] = {"qentara", "-nodialog", "-frames:2100", joy.c_str()};
    ASSERT_EQ(RunDemoGame(4, argv), 0);
    std::ifstream in(folder.Path("qentara.log"));
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(g_passage.releasedAt, 0) << "the passage's region never came in\n" << log;

    // The boom floats across the foot of the steps (they span y 825..975; it is 140 long) until the column takes it,
    // before she goes in.
    EXPECT_GT(g_passage.boomAtRelease.x, 1200.0f);
    EXPECT_LT(std::fabs(g_passage.boomAtRelease.y - kDemoPassageY), 20.0f);
    EXPECT_GT(g_passage.boomTakenAt, g_passage.releasedAt) << "the column never took the boom";
    EXPECT_LT(g_passage.boomTakenAt, g_passage.underAt);
    // Off the lip she goes under; the surface button brings her up to tread water; then she swims on.
    EXPECT_GT(g_passage.underAt, g_passage.releasedAt) << log;
    EXPECT_GT(g_passage.surfacedAt, g_passage.underAt) << "she never came up (reached x " << g_passage.farthestX << ")";
    EXPECT_GT(g_passage.swamAt, g_passage.surfacedAt) << "she never swam on (reached x " << g_passage.farthestX << ")";
    // And out: on foot on the far landing's dry floor, never drowned.
    EXPECT_GT(g_passage.outAt, g_passage.swamAt) << "she never came out (reached x " << g_passage.farthestX << ")";
    // Where she came out the boom lay aside in the pool, its near end clear of her way along y 900 (she is a metre
    // across), and she took the rounds on the far landing.
    EXPECT_LT(g_passage.boomWhenOut.x, 1200.0f);
    EXPECT_LT(g_passage.boomWhenOut.y + 70.0f, kDemoPassageY - 50.0f);
    EXPECT_NE(log.find("Inventory: picked up Pistol rounds"), std::string::npos) << log;
    EXPECT_EQ(log.find("drowned"), std::string::npos) << log;
    EXPECT_EQ(log.find("Player: she is dead"), std::string::npos) << log;
}
