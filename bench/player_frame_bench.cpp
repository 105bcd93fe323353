// One player frame over 1,000 recorded joypad frames: the input update replaying a "joy:" recording, then
// Player::Update with its input, requests and character input, against the same frames' input update and plain
// reads of every action state and value of the play sets.
//   PlayerFrame: "overhead_ratio" is the player's frames' time over that of the plain reads of the same frames.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "app/core/byte_io.h"
#include "app/core/host_file.h"
#include "app/engine_frame.h"
#include "app/input.h"
#include "app/joy_file.h"
#include "bench/bench_timing.h"
#include "character/character_controller.h"
#include "game/actor_table.h"
#include "game/game_flow.h"
#include "player/player_input.h"
#include "player/player_record.h"
#include "player/player_state_machine.h"

namespace {

constexpr int kFrames = 1000;

// A walk of sticks and buttons: the left stick circles, the right stick sweeps, the triggers and the sprint
// button come and go.
std::string WriteRecording() {
    ByteWriter w;
    w.U32(kJoyMagic);
    w.U32(kJoyVersion);
    w.U32(kJoyPads);
    for (uint32_t f = 0; f < kFrames; ++f) {
        w.U32(f);
        uint8_t buttons[kJoyButtons] = {};
        buttons[kPadLeftTrigger] = (f / 60) % 2 ? 255 : 0;
        buttons[kPadRightTrigger] = (f / 15) % 4 == 3 ? 255 : 0;
        buttons[kPadLeftStick] = (f / 90) % 3 == 0 ? 1 : 0;
        buttons[kPadDpadRight] = f % 200 == 100 ? 1 : 0;
        uint8_t axes[kJoyHalfAxes] = {};
        const float a = float(f) * 0.05f, x = std::cos(a), y = std::sin(a);
        axes[x < 0 ? 0 : 1] = uint8_t(std::fabs(x) * 255.0f);
        axes[y > 0 ? 2 : 3] = uint8_t(std::fabs(y) * 255.0f);
        axes[5] = uint8_t(127.0f + 120.0f * std::sin(a * 0.3f));
        w.U8(1);
        w.Bytes(buttons, kJoyButtons);
        w.Bytes(axes, kJoyHalfAxes);
        w.Zeros((kJoyPads - 1) * kJoyPadBytes);
    }
    const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/player_frame_bench.joy";
    WriteHostFileAtomic(path.c_str(), w.Bytes().data(), w.Size());
    return path;
}

struct Rig {
    std::string path = WriteRecording();
    CharacterController character;
    ActorCharacterRecord record{};
    CActor* actor = nullptr;

    Rig() {
        CreatePlayerActionSets();
        g_PlayerStateMachine.BuildTables(GamePlayerTables());
        g_PlayerStateMachine.Reset();
        record.controller = &character;
        actor = GetActorManager()->AddActor(kActorPlayer, "Marra");
        actor->character = &record;
        g_Player.ResetRecord();
        g_Player.actor = actor;
        WorldReadyFlag = 1;
    }
    void Open() {
        OpenJoyFile(path.c_str());
        HoldJoyReplay(0);
    }
};

Rig& TheRig() {
    static Rig rig;
    return rig;
}

float g_sink = 0.0f;

void PlainReads() {
    const std::pair<int32_t, int32_t> sets[] = {
        {kSetInGame, kInGameActionCount}, {kSetSwim, kSwimActionCount}, {kSetHKABI, kHkabiActionCount}};
    for (auto [set, count] : sets) {
        for (int32_t a = 0; a < count; ++a) {
            g_sink += float(PlayerActionState(set, a));
            g_sink += PlayerActionValue(set, a).x;
        }
    }
}

void PlayerFrame(benchmark::State& state) {
    Rig& rig = TheRig();
    const PathAndBaselineSeconds s = TimePathAgainstBaseline(
        state,
        [&] {
            state.PauseTiming();
            rig.Open();
            state.ResumeTiming();
            for (int f = 0; f < kFrames; ++f) {
                UpdateInput(1.0f);
                UpdateControlScheme();
                g_Player.Update(1.0f);
            }
        },
        [&] {
            rig.Open();
            for (int f = 0; f < kFrames; ++f) {
                UpdateInput(1.0f);
                PlainReads();
            }
        });
    state.counters["overhead_ratio"] = s.Ratio();
    benchmark::DoNotOptimize(g_sink);
}
BENCHMARK(PlayerFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
