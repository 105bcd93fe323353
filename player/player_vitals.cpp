// The player's vitals and feedback: health regeneration and damage over time, the air gauge, the depth factor,
// the water motion level, the state vibrations, the swim-look timers, the restored state after a leave, the
// swim-cover flag, the cover aim time and the nearest ally, each once per frame from Player::Update; the camera's
// kick of a hit and the player actor's death callback.
#include "player/player_vitals.h"

#include <algorithm>
#include <cmath>

#include "app/core/console.h"
#include "app/engine_frame.h"
#include "app/input.h"
#include "camera/camera_object.h"
#include "camera/camera_shake.h"
#include "camera/game_cameras.h"
#include "character/character_controller.h"
#include "ai/actors/actor_manager.h"
#include "game/checkpoint.h"
#include "game/front_end_states.h"
#include "game/game_flow.h"
#include "player/player_character.h"
#include "player/player_input.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "player/player_state_machine.h"
#include "world/map.h"

PlayerTuningBlock DefaultPlayerTuning() {
    PlayerTuningBlock t{};
    t.regenDelaySeconds = 4.0f;
    t.regenMultiplier = 1.0f;
    t.characterTuning = 1.0f;
    t.regenRates[0] = 0.12f;
    t.regenRates[1] = 0.08f;
    t.regenRates[2] = 0.05f;
    t.regenRates[3] = 0.03f;
    const float presets[4][3] = {{0.2f, 0.1f, 0.1f}, {0.3f, 0.15f, 0.12f}, {0.6f, 0.4f, 0.25f}, {0.4f, 0.4f, 0.2f}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) t.vibration[i][k] = presets[i][k];
    return t;
}
PlayerTuningBlock g_PlayerTuning = DefaultPlayerTuning();
int32_t g_PlayerSwimSwitch = 0;

namespace {

// Seconds from her death to play's restart at the checkpoint.
constexpr float kDeathRestartSeconds = 2.0f;

void CountDown(float& t, float dt) { t = t > dt ? t - dt : 0.0f; }
// The previous behaviour state the vibration step saw, and the water motion's previous in-water flag.
int32_t s_vibrationState = 0;
bool s_wasInWater = false;

// Water cover of the character (0..1): the wet share of its body's water slices.
float WaterCover() { return std::clamp(PlayerWords().coverage, 0.0f, 1.0f); }

}  // namespace

void Player::UpdateHealthRegen(float dt) {
    if (!actor) return;
    if (actor->IsDead() && !g_PlayerTuning.invulnerable) return;
    if (actor->m_fHealth == 1.0f) return;
    const int32_t difficulty = std::clamp(GameOptions.difficulty, 0, 3);
    float rate = g_PlayerTuning.regenRates[difficulty] * g_PlayerTuning.regenMultiplier;
    uint32_t delay = uint32_t(std::max(g_PlayerTuning.regenDelaySeconds, 0.0f) * 100.0f);
    if (g_PlayerTuning.flags & kTuningFastRegen) {
        rate *= 2.0f;
        delay /= 2;
    }
    if (lastDamageTime != 0 && GameTicks.load() - uint32_t(lastDamageTime) > delay) actor->ChangeHealth(rate * dt, GameTicks.load());
}

void Player::ApplyDamage(const PlayerDamage& damage) {
    if (!actor) return;
    actor->ChangeHealth(-damage.instantPercent * 0.01f, GameTicks.load());
    lastDamageTime = int32_t(GameTicks.load() ? GameTicks.load() : 1u);
    if (damage.seconds > 0.0f) {
        dotSecondsLeft = damage.seconds;
        dotRate = -damage.totalPercent * 0.01f / damage.seconds;
    }
}

void Player::UseConsumable(float instantPercent, float overTimePercent, float seconds) {
    if (!actor) return;
    if (std::isfinite(instantPercent)) actor->ChangeHealth(instantPercent * 0.01f, GameTicks.load());
    if (seconds > 0.0f && std::isfinite(seconds) && std::isfinite(overTimePercent)) {
        dotSecondsLeft = seconds;
        dotRate = overTimePercent * 0.01f / seconds;
    }
}

void Player::UpdateDamageOverTime(float dt) {
    if (dotSecondsLeft < 0.0f) dotSecondsLeft = 0.0f;
    if (dotSecondsLeft > 0.0f && actor) {
        actor->ChangeHealth(dotRate * dt, GameTicks.load());
        dotSecondsLeft -= dt;
    }
}

void Player::UpdateAirGauge(float dt) {
    if (PlayerBehaviourState() == 201) {
        airGauge = std::max(airGauge - dt / airDrainSeconds, 0.0f);
    } else if (airGauge < 1.0f) {
        airGauge += dt / airFillSeconds;
    }
}

void Player::UpdateWaterMotion(float dt) {
    CountDown(waterMotionHold, dt);
    if (std::isfinite(dt) && dt > 0.0f) splashRamp = std::min(splashRamp + dt / kSplashRampSeconds, 1.0f);
    float target = 0.0f;
    if (RoomMode == 40 || RoomMode == 41) {
        waterMotionLevel = 0.0f;
        return;
    }
    const CharacterController* c = PlayerCharacter();
    if (actor && c) {
        const float w = WaterCover(), d = PlayerWords().waterDepth;
        const bool inWater = (s_wasInWater ? w >= 0.05f : w >= 0.2f) && d >= -1.0f;
        s_wasInWater = inWater;
        const int32_t water = PlayerWords().mode;
        if (water == 2) {
            target = 0.85f;
        } else if (inWater) {
            const int32_t s = PlayerBehaviourState();
            const Vec3 v = actor->m_vVelocity;
            const float speed = std::min(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) * 30.0f / 100.0f, 15.0f);
            const bool slow = s == 8 || s == 11 || s == 18 || s == 19 || s == 35 || s == 351 || s == 352;
            const float base = slow ? 0.75f * w - 0.1f : 0.7f * w + 0.1f;
            const float top = slow ? 0.85f : 1.0f;
            target = base + (top - base) * speed / 15.0f;
        }
        if (water == 2) {
            if (actor->m_fBreath <= 0.5f) {
                target = 1.0f;
                waterMotionFlag = 1;
                waterMotionHold = 8.0f;
            } else {
                target = 0.75f + 0.5f * (1.0f - actor->m_fBreath);
            }
        }
    }
    waterMotionTarget = target;
    if (gaugeOverride > 0.01f) {
        target = gaugeOverride;
    } else {
        gaugeOverride = -1.0f;
        waterMotionHold = 2.0f;
    }
    if (waterMotionLevel > 0.0f && target == 0.0f && !waterMotionFlag) {
        waterMotionFlag = 1;
        waterMotionHold = 8.0f;
    }
    if (waterMotionFlag) {
        if (target > waterMotionLevel) {
            waterMotionFlag = 0;
        } else if (waterMotionHold > 2.0f) {
            target = waterMotionLevel;
        } else if (waterMotionHold == 0.0f) {
            waterMotionFlag = 0;
        }
    }
    waterMotionTarget = target;
    const float step = 1.0f / 60.0f, gap = target - waterMotionLevel;
    waterMotionLevel += std::clamp(gap, -step, step);
    waterMotionLevel = std::clamp(waterMotionLevel, 0.0f, 1.0f);
}

void Player::UpdateStateVibration() {
    if (padDuration > 0.0f) {
        if (padDelay <= 0.0f) {
            StartPadVibrationTimed(padStrengthA, padStrengthB, padDuration);
            padStrengthA = padStrengthB = padDuration = 0.0f;
        } else {
            padDelay -= 1.0f / 30.0f;
        }
    }
    const int32_t s = PlayerBehaviourState(), p = s_vibrationState;
    if (s != p) {
        if (p == 333 && s >= 54 && s <= 57) StartPadVibrationTimed(0.5f, 0.25f, 0.2f);
        else if (((p >= 54 && p <= 57) || p == 88 || p == 89) && (s == 58 || s == 59))
            StartPadVibrationTimed(0.2f, 0.0f, 0.15f);
        s_vibrationState = s;
    }
}

void Player::UpdateWaterTimers(float dt) {
    CountDown(swimSurfaceTimer, dt);
    swimCycle += 0.5f * dt;
    if (swimCycle >= 1.0f) swimCycle = 0.0f;
    const CharacterController* c = PlayerCharacter();
    bool up = false, down = false, level = false, moving = false;
    if (c && !(PlayerWords().flags & kCharacterFlagsBusy)) {
        // The input record's third and fourth stick words: look vertical and horizontal.
        const float v = characterInput.lookY, h = characterInput.lookX;
        const bool invert = GameOptions.invertLookSwimming != 0;
        up = invert ? v >= 0.75f : v <= -0.75f;
        down = invert ? v <= -0.75f : v >= 0.75f;
        level = h > -0.35f && h < 0.35f;
        moving = characterInput.moveX != 0.0f || characterInput.moveY != 0.0f;
    }
    const int32_t water = PlayerWords().mode;
    if (c && water == 1 && up && moving && level) surfaceLookTime += dt;
    else surfaceLookTime = 0.0f;
    const float depth = actor && g_PlayerServices.actorWaterDepth ? g_PlayerServices.actorWaterDepth(actor) : 0.0f;
    if (c && water == 2 && down && moving && level && depth <= 130.0f) diveLookTime += dt;
    else diveLookTime = 0.0f;
    swimAimTimer = std::max(1.0f - dt, 0.0f);
    const int32_t s = PlayerBehaviourState();
    if (s == 344 || s == 345) {
        lastStateTime = int32_t(std::max(GameTicks.load(), 1u));
        stateSent = 0;
    }
}

void Player::RestoreCharacterState() {
    // A time of 0 was never stamped: no leave happened, nothing to restore.
    if (PlayerBehaviourState() == 0 && lastStateTime != 0 && GameTicks.load() - uint32_t(lastStateTime) < 1000u &&
        stateSent == 0) {
        RequestCharacterState(410);
        stateSent = 1;
    }
}

void Player::UpdateSwimCoverFlag() {
    const int32_t s = PlayerBehaviourState();
    inSwimCoverWithWeapon = s >= 396 && s <= 402 && PlayerWords().swimCover ? 1 : 0;
}

void Player::UpdateCoverAimTime(float dt) {
    const CharacterController* c = PlayerCharacter();
    const bool counting = actor && c && aiming && !(modeFlags & (kModeWeaponRaised | kModeWaterPowers)) &&
                          !c->IsInCover() && !(PlayerWords().flags & (0x100u | 0x200u | 0x400000u)) &&
                          PlayerBehaviourState() != 7;
    coverAimTime = counting ? coverAimTime + dt : 0.0f;
}

void Player::UpdateNearestAlly() {
    if (modeFlags & kModeTaser) {
        const int32_t left = std::max(g_PlayerStateMachine.words[kWordTaserEndTime] - int32_t(GameTicks.load()), 0);
        if (left > 74) return;
        // The effect level left / 75 would go to the live taser effects; a particle system keeps no level word.
        return;
    }
    nearestAlly = nullptr;
    const CharacterController* c = PlayerCharacter();
    CActorManager* actors = GetActorManager();
    if (!actor || !c || c->IsInCover() || (PlayerWords().flags & kCharacterFlagsBusy) || !actors) return;
    float best = 40000.0f;
    for (CActor& a : actors->Actors()) {
        // A soldier's character is its controller's (the pawn link is the player's own).
        if (&a == actor || a.IsDead() || !a.GetCharacter() || !a.IsHumanoid() || (a.m_eType != 1 && a.m_eType != 2))
            continue;
        const float dx = a.m_vPosition.x - actor->m_vPosition.x, dy = a.m_vPosition.y - actor->m_vPosition.y,
                    dz = a.m_vPosition.z - actor->m_vPosition.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        if (d2 < best) {
            best = d2;
            nearestAlly = &a;
        }
    }
}

void Player::AddCameraKick(const Vec3& impulse, float strength) {
    ZWMap* map = GetLiveMap();
    ZWCameraObject* camera = map ? GetCurrentGameCamera(*map) : nullptr;
    auto* buffeting =
        camera ? dynamic_cast<QenCameraBuffeting*>(camera->FindFragment(QenCameraBuffeting::kFragmentId)) : nullptr;
    if (!buffeting) return;
    // Harder on the cameras further from the figure.
    const int32_t slot = map->GetCameraSlot(map->m_defaultCameraId);
    if (slot != g_GameCameraSlots.thirdPerson) strength *= slot == g_GameCameraSlots.gun ? 10.0f : 20.0f;
    else strength *= (modeFlags & kModeWeaponRaised) ? 5.0f : 15.0f;
    const Vec3 d = Vec3Sub(camera->GetTarget(), camera->GetPosition());
    const float l = std::sqrt(d.x * d.x + d.y * d.y);
    const float cx = l > 0.0f ? d.x / l : 1.0f, cy = l > 0.0f ? d.y / l : 0.0f;
    // A hit from ahead pitches the view, one from the side turns it, away from the side it came from.
    const float along = impulse.x * cx + impulse.y * cy;
    float a = -along, b = 1.0f - std::fabs(along);
    const float n = std::sqrt(a * a + b * b);
    if (n > 0.0f) {
        a /= n;
        b /= n;
    }
    if (cx * impulse.y - cy * impulse.x < 0.0f) b = -b;
    const float direction[2] = {b, a};
    buffeting->Kick(direction, strength, 0.1f);
}

void Player::OnPlayerDeath() {
    if (g_PlayerServices.stopStreamsOnDeath) g_PlayerServices.stopStreamsOnDeath();
    if (CurrentCheckpointNumber >= 1.2f) FrontEndWords.deathEarlyStage = 1;
    ConsolePrint("Player: she is dead; play starts again from the checkpoint in %.0f s\n", double(kDeathRestartSeconds));
    EnterDeathState(kDeathRestartSeconds);
}
