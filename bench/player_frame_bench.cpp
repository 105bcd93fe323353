// One player frame over 1,000 recorded joypad frames: the input update replaying a "joy:" recording, then
// Player::Update with its input, requests and character input, against the same frames' input update and plain
// reads of every action state and value of the play sets.
//   PlayerFrame: "overhead_ratio" is the player's frames' time over that of the plain reads of the same frames.
//   PlayerFrameWithCharacter: the same on Marra's behaviour character from the build's data standing on a floor,
//   each frame then stepping the character on the player's step input (and the world); the baseline reads the
//   action states plainly and steps the character alone on the pad's stick. "overhead_ratio" is what the player
//   adds over the character's own update.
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
#include "bench/bench_marra_on_floor.h"
#include "bench/bench_timing.h"
#include "app/core/file_layer.h"
#include "camera/camera_maths.h"
#include "character/character_controller.h"
#include "character/character_loader.h"
#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "platform/behaviour/bhv_object.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"
#include "player/player_game.h"
#include "ai/actors/actor_manager.h"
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
        actor = GetActorManager()->CreateActor(ActorType_Player, "Marra");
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

constexpr float kStep = 1.0f / 30.0f;

// Marra's behaviour character on a floor, driving the player actor.
struct CharacterScene : MarraOnFloor {
    CharacterScene() {
        if (!Made()) return;
        // The player's own step input source, as the game installs it.
        InstallPlayer();
        playerSource = g_PlayerStepInputSource;
        g_PlayerStepInputSource = nullptr;
    }
    bool Ready() const { return character && character->IsSetUp() && playerSource; }
    // The character's update of one frame: its step input (the player's, or the pad's stick without the player),
    // its physics step and the world's.
    void StepCharacter(PlayerStepInputSourceHook source) {
        g_PlayerStepInputSource = source;
        CharacterStepInput in{};
        in.getUpRequest = 1;
        in.stepTime = kStep;
        WritePlayerStepInput(*character, in);
        g_PlayerStepInputSource = nullptr;
        PhysicsWriteScope lock;
        WriteNoWaterInput(*character, in);
        stepped += character->PhysicsStep(in);
        world->Step(kStep);
    }

    PlayerStepInputSourceHook playerSource = nullptr;
    int64_t stepped = 0;
};

void PlayerFrameWithCharacter(benchmark::State& state) {
    Rig& rig = TheRig();
    static CharacterScene scene;
    if (!scene.Ready()) {
        state.SkipWithError("the player's files are not in the build's behaviour data");
        return;
    }
    ActorCharacterRecord record{scene.character.get()};
    rig.actor->character = &record;
    int64_t frames = 0;
    const int64_t steppedBefore = scene.stepped;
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
                scene.StepCharacter(scene.playerSource);
            }
            frames += kFrames;
        },
        [&] {
            rig.Open();
            for (int f = 0; f < kFrames; ++f) {
                UpdateInput(1.0f);
                PlainReads();
                scene.StepCharacter(nullptr);
            }
            frames += kFrames;
        });
    rig.actor->character = &rig.record;
    if (scene.stepped - steppedBefore != frames) {
        state.SkipWithError("a character step did not run");
        return;
    }
    state.counters["overhead_ratio"] = s.Ratio();
    state.counters["us_per_player_frame"] = benchmark::Counter(s.path * 2e6 / double(frames));
    state.counters["us_per_character_frame"] = benchmark::Counter(s.baseline * 2e6 / double(frames));
    benchmark::DoNotOptimize(g_sink);
}
BENCHMARK(PlayerFrameWithCharacter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
