// The demo act's loose crate in the shared idle run's first 300 frames: it falls when play starts, the listener
// the physics bodies carry files one kept impact of "Wood Crate" on "Warehouse Office Floor" from the step, and the
// consumer plays it once after the physics phase; the crate then rests without another impact sound.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/game/sound_requests.h"
#include "game/game_update.h"
#include "tests/main/shared_play/shared_play.h"

namespace impact_sounds_block {

struct Seen {
    int id;
    float speed;
    uint32_t voice;
    int update;  // the update it was filed in: later the slot may carry another request
};
std::vector<Seen> g_impacts;
int g_updates = 0;
constexpr uint32_t kFrames = 300;

// Before the consumer (the safe window has waited for the step): the kept impacts filed, and after the consumer
// (the transforms phase) the voice each filed this update started.
void BeforeConsumer(const GameFrameContext&, void*) {
    if (!WithinFrames(kFrames)) return;
    ++g_updates;
    for (int id = 1; id <= kSoundRequests; ++id) {
        const uint8_t s = SoundRequestState(id);
        const SoundRequest* r = GetSoundRequest(id);
        if (s != RequestInUse || r->kind != kRequestHeldImpact) continue;
        if (std::strcmp(r->cueName, "Wood Crate") == 0 && std::strcmp(r->groupName, "Warehouse Office Floor") == 0)
            g_impacts.push_back({id, r->p1, 0, g_updates});
    }
}
void AfterConsumer(const GameFrameContext&, void*) {
    for (Seen& s : g_impacts)
        if (s.update == g_updates && !s.voice && (SoundRequestState(s.id) & RequestStarted))
            s.voice = GetSoundRequest(s.id)->result;
}

bool Install() {
    g_impacts.clear();  // a repeated run in this process sees only its own game
    g_updates = 0;
    return AddSharedPlayHook(kPhasePhysicsSafeWindow, BeforeConsumer) &&
           AddSharedPlayHook(kPhasePhysicsTransforms, AfterConsumer);
}

void Check(const SharedPlayRun&) {
    ASSERT_FALSE(g_impacts.empty()) << "the crate's landing filed an impact";
    // The first is the landing from 2 m (6.26 m/s, less the step it lands in); it plays.
    EXPECT_NEAR(g_impacts[0].speed, 6.0f, 0.8f);
    EXPECT_NE(g_impacts[0].voice, 0u);
    int played = 0;
    for (const Seen& s : g_impacts) played += s.voice != 0;
    EXPECT_EQ(played, 1) << "resting, the crate makes no second impact sound";
}

}  // namespace impact_sounds_block

extern const SharedPlayBlock kImpactSoundsBlock = {"DemoImpactSounds.TheLooseCrateLandsWithOneImpactOfItsMaterials",
                                                   impact_sounds_block::Install, impact_sounds_block::Check};
