// The water powers' state, selection, per-frame update and charge cycle (charge, overload, fire, backfire).
#include "water/water_powers.h"

#include <algorithm>
#include <cmath>

#include "app/core/console.h"
#include "app/engine_frame.h"
#include "render/shader/vertex_format.h"

namespace {

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

Vec4 Lerp3(const float a[3], const float b[3], float h) {
    return Vec4{a[0] * h + b[0] * (1.0f - h), a[1] * h + b[1] * (1.0f - h), a[2] * h + b[2] * (1.0f - h), 0.0f};
}

// One format for every system of the process: built on the main thread by the first enabled update, and again
// after the format table was released (the renderer restarted).
KLVertexFormat* PowersVertexFormat() {
    static KLVertexFormat* s_format = nullptr;
    static uint32_t s_generation = 0;
    if (s_generation != GetVertexFormatGeneration()) {
        s_generation = GetVertexFormatGeneration();
        s_format = nullptr;
        if (AddVertexElement(kVtxFloat4, kGfxUsagePosition, 0) && AddVertexElement(kVtxFloat2, kGfxUsageTexCoord, 0))
            s_format = EndVertexFormat();
    }
    return s_format;
}

}  // namespace

WaterPowerSystem::WaterPowerSystem() {
    // The initial shapes (physics units).
    BuildRing(kShapeAura, 1.0f, 0.5f, 3.0f);
    BuildRing(kShapeShotRing, 1.5f, 1.0f, 7.5f);
    BuildColumn(1.5f, 2.0f, 5.0f);
    BuildCross(5.0f, 2.0f, 0.6f);
    columnAngle1_ = columnAngle2_ = 0.0f;
    ResetState();
    glow_ = glowTarget_ = 0.0f;
    energyColour_ = Vec4{1, 1, 1, 1};
    colourScale_ = -1.0f;
}

void WaterPowerSystem::ResetState() {
    shapeSphereCount_ = 0;
    thrownBodyCount_ = 0;
    power_ = 3;
    candidate_ = WaterPowerTarget{};
    locked_ = WaterPowerTarget{};
    pressWord_ = 0;
    inputValue_ = 0.0f;
    charge_ = overload_ = chargeAtFire_ = 0.0f;
    energy_ = 1.0f;
    firing_ = overloadShot_ = lastShotOverload_ = 0;
    aimValid_ = 0;
    for (auto& t : shotTimer_) t[0] = t[1] = 0.0f;
}

void WaterPowerSystem::EndGame() {
    ResetState();
    columnAngle1_ = columnAngle2_ = 0.0f;  // the column's build turns from it
    BuildRing(kShapeAura, 1.0f, 0.5f, 3.0f);
    BuildRing(kShapeShotRing, 1.5f, 1.0f, 7.5f);
    BuildColumn(1.5f, 2.0f, 5.0f);
    BuildCross(5.0f, 2.0f, 0.6f);
    columnAngle1_ = columnAngle2_ = 0.0f;
    columnHeight_ = 0.0f;
    runTime_ = glowPhase_ = 0.0f;
    glow_ = glowTarget_ = glowPeak_ = 0.0f;
    centre_ = aimPoint_ = Vec4{};
    viewYaw_ = 0.0f;
    trigger1_ = trigger2_ = 0.0f;
    targetLost_ = auraWasRaised_ = 0;
    fireLatched_ = overloadLatched_ = 0;
}

void WaterPowerSystem::SetWaterPowerTarget(int32_t value) {
    if (value == enabled_) return;
    enabled_ = value;
    shapeSphereCount_ = 0;
    power_ = 3;
    candidate_ = WaterPowerTarget{};
    locked_ = WaterPowerTarget{};
}

void WaterPowerSystem::SetInputs(float trigger1, float trigger2, int32_t pressWord, float inputValue) {
    trigger1_ = std::isfinite(trigger1) ? Clamp01(trigger1) : 0.0f;
    trigger2_ = std::isfinite(trigger2) ? Clamp01(trigger2) : 0.0f;
    pressWord_ = pressWord;
    inputValue_ = inputValue;
    const float volume = std::max(trigger1_, 0.2f);
    if (g_WaterPowerCues.setVolume) {
        if (activateLoop_) g_WaterPowerCues.setVolume(activateLoop_, volume);
        else if (towerLoop_) g_WaterPowerCues.setVolume(towerLoop_, volume);
    }
}

void WaterPowerSystem::SetPowerInput(float pressure, int32_t aimState, int32_t aimStarted) {
    // One pressure drives both triggers; the aim's start is the press word that throws a body.
    SetInputs(pressure, pressure, aimStarted, float(aimState));
}

float WaterPowerSystem::TriggerLow() const {
    const float v = config.F(4);
    return std::isfinite(v) && v > 0.0f ? v : kWaterPowerTriggerLow;
}
float WaterPowerSystem::TriggerHigh() const {
    const float v = config.F(8);
    return std::isfinite(v) && v > 0.0f ? v : kWaterPowerTriggerHigh;
}

const WaterPowerSettings& WaterPowerSystem::S() const {
    static const WaterPowerSettings kNone{};
    return power_ >= 1 && power_ <= 4 ? settings[power_] : kNone;
}
const WaterPowerSettings* WaterPowerSystem::CurrentSettings() const {
    return power_ >= 1 && power_ <= 4 ? &settings[power_] : nullptr;
}

bool WaterPowerSystem::Settings(int32_t power, WaterPowerModeSettings& out) const {
    if (power < 1 || power > 4) return false;
    const WaterPowerSettings& s = settings[power];
    out = {s.F(16), s.F(20), s.F(24), s.F(28)};
    return true;
}

bool WaterPowerSystem::SelectPower(int32_t power) {
    if (!enabled_) return false;
    const int32_t p = power == 0 ? kWaterPowerNone : power;
    if (p < 1 || p > kWaterPowerNone) return false;  // no record past the table
    const bool changed = p != power_;
    power_ = p;
    return changed;
}

int32_t WaterPowerSystem::ScriptTogglePower(int32_t power) {
    if (power < 0 || power > 4) {
        ConsolePrint("Powers: Game_ToggleWaterPower(%d) refused: the powers are 0 (none) to 4\n", int(power));
        return 0;
    }
    return SelectPower(power) ? 1 : 0;
}

// --- Queries ---

int32_t WaterPowerSystem::GetPowerLevelOf() const {
    if (power_ == 3) return overload_ > 0.0f ? 1 : 0;
    if (power_ == 1) {
        const float t = S().F(16);
        return t > 0.0f && charge_ / t >= 0.5f ? 1 : 0;
    }
    return 1;
}

float WaterPowerSystem::GetChargeShare() const {
    if (!CurrentSettings()) return 0.0f;
    const float a = S().F(16), b = S().F(20);
    return a + b > 0.0f ? a / (a + b) : 0.0f;
}
float WaterPowerSystem::GetChargeFraction() const {
    const float t = S().F(16);
    return CurrentSettings() && t > 0.0f ? charge_ / t : 0.0f;
}
float WaterPowerSystem::GetOverloadFraction() const {
    const float t = S().F(20);
    return CurrentSettings() && t > 0.0f ? overload_ / t : 0.0f;
}
float WaterPowerSystem::GetShotChargeFraction() const {
    const float t = S().F(16);
    return CurrentSettings() && t > 0.0f ? chargeAtFire_ / t : 0.0f;
}

bool WaterPowerSystem::CanAffordBigCharge() const { return power_ == 1 && GetPowerLevelOf() == 1 && energy_ >= S().F(28); }
bool WaterPowerSystem::CanAffordSmallCharge() const {
    return power_ == 1 && GetPowerLevelOf() == 0 && energy_ >= S().F(24);
}

void WaterPowerSystem::GetBlastRadius(float& reach, float& reachZ) const { BlastRadiusAt(charge_, reach, reachZ); }

void WaterPowerSystem::BlastRadiusAt(float charge, float& reach, float& reachZ) const {
    reach = reachZ = 0.0f;
    if (power_ != 1) return;
    const WaterPowerSettings& s = S();
    const float t = s.F(16);
    const float f = t > 0.0f ? charge / t : 0.0f;
    const float shot = t > 0.0f ? chargeAtFire_ / t : 0.0f;
    const float sf = shot * f;
    const float e = (firing_ || lastShotOverload_) ? 1.0f - sf : sf;
    reach = (overload_ > 0.0f ? s.F(4) : shot * s.F(0)) * e;
    reachZ = std::min(reach, 150.0f);
}

void WaterPowerSystem::GetShakeParams(float& strength, float& duration) const {
    const WaterPowerSettings& s = S();
    const int32_t* r = requests ? requests : ownRequests;
    if (r[3]) {
        strength = s.F(104);
        duration = s.F(108);
    } else if (overload_ > 0.0f) {
        strength = s.F(140);
        duration = s.F(144);
    } else {
        strength = s.F(132);
        duration = s.F(136) * GetShotChargeFraction() * GetChargeFraction();
    }
}

WaterPowerSystem::SphereLayout WaterPowerSystem::Layout() const {
    SphereLayout l{0, 0, 0, kShapeNone};
    if (!enabled_) return l;
    if (frame.raised || shotTimer_[0][0] > 0.0f) l.aura = 8;
    if (power_ == 1 && shotTimer_[1][0] > 0.0f) l.ring = 8;
    if (trigger1_ > 0.0f && frame.hasAimTarget) {
        if (power_ == 3) l.shape = 9, l.shapeKind = kShapeColumn;
        else if (power_ == 2) l.shape = 4, l.shapeKind = kShapeCross;
    }
    return l;
}

int32_t WaterPowerSystem::CountShapeSpheres() const {
    const SphereLayout l = Layout();
    return l.aura + l.ring + l.shape;
}

// --- Update ---

void WaterPowerSystem::Update(float dt) {
    WaterPowerFrame f = frame;
    if (hooks.gather) hooks.gather(*this, f);
    Step(f, dt);
    if (hooks.padVibration) hooks.padVibration(padVibration_);
    if (hooks.pulse) hooks.pulse(pulseActive, pulseValue);
    if (hooks.afterStep) hooks.afterStep();
}

void WaterPowerSystem::Step(const WaterPowerFrame& f, float dt) {
    frame = f;
    targetLost_ = 0;
    if (glow_ != glowTarget_) {
        const float stepSize = FrameTime;
        if (glow_ < glowTarget_) glow_ = std::min(glow_ + stepSize, glowTarget_);
        else glow_ = std::max(glow_ - stepSize, glowTarget_);
        glow_ -= dt * 0.5f;
    }
    if (!enabled_) {
        UpdateGlowPeak();
        UpdateGlowColour(dt);
        UpdateLight();
        shapeSphereCount_ = 0;
        UpdateThrownBodies(dt);
        return;
    }
    vertexFormat_ = PowersVertexFormat();
    if (!positionTracker_ && f.hasCharacter && hooks.track) positionTracker_ = hooks.track(0);
    runTime_ += dt;
    static const float c0[3] = {0.301f, 1.0f, 0.976f}, c1[3] = {0.474f, 0.803f, 0.784f},
                       c2[3] = {0.984f, 0.215f, 0.215f};
    if (energy_ > 0.6f) energyColour_ = Lerp3(c0, c1, (energy_ - 0.6f) * 2.5f);
    else if (energy_ > 0.2f) energyColour_ = Lerp3(c1, c2, (energy_ - 0.2f) * 2.5f);
    else energyColour_ = Lerp3(c2, c2, energy_ * 10.0f);
    UpdateGlowPeak();
    UpdateGlowColour(dt);
    UpdateCharge(dt);

    const bool refill = power_ == 3 ? trigger1_ <= 0.0f : (charge_ <= 0.0f || !firing_);
    if (refill) {
        float rate = config.F(16);
        if (f.hasCharacter && f.surfaceAtBone != -1e8f && f.lowBone.z >= -f.surfaceAtBone) rate = config.F(12);
        if (std::isfinite(rate)) energy_ += rate * dt;
        if (f.raised) energy_ -= settings[0].F(24) * dt;
    }
    energy_ = std::isfinite(energy_) ? Clamp01(energy_) : 0.0f;

    if (power_ == 4 && pressWord_ != 0) ThrowBody();
    SearchTarget();
    UpdateShotTimers(dt);
    const WaterPowerSettings& s0 = settings[0];
    const float len0 = shotTimer_[0][1];
    BuildRing(kShapeAura, s0.F(80) / 100.0f, len0 > 0.0f ? shotTimer_[0][0] / len0 * s0.F(88) / 100.0f : 0.0f,
              s0.F(96) / 100.0f);
    UpdateThrownBodies(dt);
    UpdateLight();
    centre_ = Vec4{f.playerPosition.x, f.playerPosition.y, f.playerPosition.z, 0.0f};
    const Vec3 fwd = Vec3Sub(f.lookAt, f.eye);
    viewYaw_ = (fwd.x != 0.0f || fwd.y != 0.0f) ? std::atan2(fwd.y, fwd.x) * 57.295776f : viewYaw_;
    shapeSphereCount_ = CountShapeSpheres();
    const int32_t n = std::min(shapeSphereCount_ + thrownBodyCount_, int32_t(kSpheres));
    for (int32_t i = 0; i < n; ++i) sphereKind_[i] = MakeInfluenceSphere(i, spheres_[i]);
    ApplyCharacterHits();
    UpdateEffects();
    if (f.cutscene && f.raised && !soundsMuted_) {
        soundsMuted_ = 1;
        for (int c = 0; c <= 5; ++c) StopCue(c);
    } else if (!f.cutscene && f.raised && soundsMuted_) {
        soundsMuted_ = 0;
        PlayCue(0);
    }
}

void WaterPowerSystem::UpdateShotTimers(float dt) {
    const WaterPowerSettings& s0 = settings[0];
    float* t = shotTimer_[0];
    if (frame.raised) {
        t[1] = s0.F(112);
        t[0] = std::min(t[0] + dt, t[1]);
        auraWasRaised_ = 1;
    } else {
        if (auraWasRaised_ && t[1] > 0.0f) t[0] = s0.F(116) * t[0] / t[1];
        t[1] = s0.F(116);
        t[0] = std::max(t[0] - dt, 0.0f);
        auraWasRaised_ = 0;
    }
    for (int i = 1; i <= 4; ++i) shotTimer_[i][0] = std::max(shotTimer_[i][0] - dt, 0.0f);
}

void WaterPowerSystem::EndShot() {
    if (firing_) lastShotOverload_ = overloadShot_;
    if (overload_ > 0.0f || charge_ > 0.0f || overloadShot_) padVibration_ = 0.0f;
    overloadShot_ = firing_ = 0;
    overload_ = charge_ = 0.0f;
    locked_ = WaterPowerTarget{};
}

void WaterPowerSystem::Fire() {
    const WaterPowerSettings& s = S();
    int32_t* r = Req();
    firing_ = 1;
    float timer;
    if (r[3]) {
        overloadShot_ = 1;
        charge_ = chargeAtFire_ = s.F(16);
        timer = s.F(112);
        // The player's ramp drops with the frame's copy and climbs back in the player's water step; the next
        // gather reads it from there.
        frame.splashRamp = 0.0f;
        if (splashRamp) *splashRamp = 0.0f;
        StopChargeEffects();
        PlaceOverloadShotEffects();
        ++stats.overloads;
    } else {
        if (charge_ >= s.F(16)) {
            chargeAtFire_ = s.F(16);
            timer = s.F(116);
        } else {
            chargeAtFire_ = charge_;
            timer = s.F(16) > 0.0f ? s.F(116) / s.F(16) * charge_ : 0.0f;
        }
        StopChargeEffects();
        PlaceNormalShotEffects();
    }
    ++stats.shots;
    shotTimer_[power_][0] = shotTimer_[power_][1] = timer;
    if (candidate_.id != -1 && locked_.id == -1) locked_ = candidate_;
    r[3] = 0;
    ScoreLockedHit();
    if (locked_.id != -1 && locked_.isCharacter && overload_ > 0.0f) StartCrushSplash();
}

WaterPowerScoreServices g_WaterPowerScore = {};

int AdvanceWaterPowerCombo(WaterPowerScoreState& s, float kindMultiplier) {
    if (kindMultiplier > 0.0f) s.multiplier = kindMultiplier;
    ++s.hits;
    s.score[0] += 25.0f;
    s.score[1] += 25.0f;
    if (s.comboLevel <= 0 && !s.pendingCombo) return 0;
    const int32_t sum =
        s.hitCounters[0] + s.hitCounters[1] + s.hitCounters[2] + s.hitCounters[3] + (s.counting ? s.hits : 0);
    if (s.comboLevel == 0 && sum <= 2) return 0;
    int32_t level = std::min(std::max(s.comboLevel, sum), s.comboMaxLevel);
    if (level == 1) level = 2;
    s.comboLevel = level;
    s.meterPrevious = s.meterCurrent;
    s.meterTarget = s.comboMaxLevel > 0 ? 1.0f - s.comboScale * float(level) / float(s.comboMaxLevel) : 1.0f;
    const float span = (s.meterTarget > s.meterCurrent ? 2.0f : 0.5f) * 29.999998f;
    s.meterSpeed = std::fabs(s.meterCurrent - s.meterTarget) / span;
    const int start = s.displayStarted ? 0 : 1;
    s.displayStarted = 1;
    return start;
}

void WaterPowerSystem::ScoreLockedHit() {
    if (locked_.id == -1 || !locked_.isCharacter || !g_WaterPowerScore.state) return;
    WaterPowerCharacter c;
    if (!g_WaterPowerCharacters.row || !g_WaterPowerCharacters.row(locked_.id, c) || c.dead) return;
    WaterPowerScoreState* score = g_WaterPowerScore.state();
    if (!score) return;
    const float m = g_WaterPowerScore.multiplierForKind ? g_WaterPowerScore.multiplierForKind(30) : 0.0f;
    if (AdvanceWaterPowerCombo(*score, m) && g_WaterPowerScore.startCombo) g_WaterPowerScore.startCombo();
}

void WaterPowerSystem::Backfire() {
    EndShot();
    ++stats.backfires;
    if (hooks.backfire) hooks.backfire(0.25f);
    StopChargeEffects();
    PlaceBackfireEffects();
}

void WaterPowerSystem::UpdateCharge(float dt) {
    if (power_ < 1 || power_ > 4) return;
    const WaterPowerSettings& s = S();
    int32_t* r = Req();
    const bool canCharge = r[4] != 0 && !(power_ == 3 && candidate_.id == -1);
    bool taken = false;
    // A request raised since the last update stands even when the words were cleared meanwhile; a hold raised
    // after it holds it back as it holds any request.
    if (fireLatched_ && !r[2]) {
        r[2] = 1;
        if (overloadLatched_) r[3] = 1;
    }
    fireLatched_ = overloadLatched_ = 0;
    if (firing_) {
        trigger1_ = 0.0f;
        const float drain = overloadShot_ ? s.F(32) : s.F(36);
        if (drain > 0.0f) charge_ -= s.F(16) / drain * dt;
        else charge_ = 0.0f;
        if (charge_ <= 0.0f) EndShot();
    } else if (r[1]) {
    } else if (r[2]) {
        r[2] = 0;
        lastShotOverload_ = 0;
        taken = true;
        if (energy_ < s.F(24)) EndShot();
        else Fire();
    } else {
        if (!canCharge || trigger2_ <= 0.0f) {
            EndShot();
        } else {
            const int level = GetPowerLevelOf();
            if (energy_ < s.F(24 + 4 * level) * dt) {
                EndShot();
            } else {
                chargeAtFire_ = s.F(16);
                if (charge_ < s.F(16)) charge_ += dt;
                else if (overload_ != s.F(20)) overload_ += dt;
                else Backfire();
            }
        }
    }
    charge_ = std::clamp(charge_, 0.0f, std::max(s.F(16), 0.0f));
    overload_ = std::clamp(overload_, 0.0f, std::max(s.F(20), 0.0f));

    if (power_ == 3) {
        if (trigger1_ > 0.0f) energy_ -= s.F(24 + 4 * GetPowerLevelOf()) * dt;
    } else if (!r[1] && taken) {
        energy_ -= r[3] ? s.F(24) : s.F(28);
    }
    if (overload_ > 0.0f) padVibration_ = s.F(128);
    else if (charge_ > 0.0f)
        padVibration_ = s.F(120) + (s.F(124) - s.F(120)) * Clamp01(s.F(16) > 0.0f ? charge_ / s.F(16) : 0.0f);

    const int k = (overload_ > 0.0f && !overloadShot_ && !lastShotOverload_) ? 1 : 0;
    const float* timer = shotTimer_[power_];
    const float e = timer[0] <= 0.0f || timer[1] <= 0.0f || s.F(16) <= 0.0f
                        ? 0.0f
                        : chargeAtFire_ / s.F(16) * (1.0f - timer[0] / timer[1]);
    if (power_ == 1) {
        const float w = s.F(88 + 4 * k) * e;
        BuildRing(kShapeShotRing, std::min(s.F(80 + 4 * k), w) / 100.0f, w / 100.0f, s.F(96 + 4 * k) / 100.0f);
    } else if (power_ == 2) {
        BuildCross(s.F(84) / 100.0f, s.F(100) / 100.0f, s.F(92) / 100.0f);
    } else if (power_ == 3) {
        BuildColumnForFrame(s, dt);
    }
}

void WaterPowerSystem::BuildColumnForFrame(const WaterPowerSettings& s, float dt) {
    const float z = frame.playerPosition.z;
    float D = (frame.flowState == 40 || frame.flowState == 41) ? -750.0f : -700.0f;
    float T = 1200.0f, B = s.F(100);
    if (frame.ceilingHeight - z + 200.0f > -700.0f) {
        D = frame.ceilingHeight - z + 200.0f;
        B = 0.0f;
        T = 100.0f - (frame.ceilingHeight - z);
    }
    const float r = frame.surfaceAtPlayer - z;
    const float f = r >= 0.0f ? 1.0f : (D != 0.0f ? Clamp01(1.0f - r / D) : 0.0f);
    const float target = f * f * (T - B) + B;
    BuildColumn(s.F(84) / 100.0f, s.F(92) / 100.0f, columnHeight_ / 100.0f);
    const float speed = std::fabs(columnHeight_ - target) <= 200.0f ? 100.0f : 600.0f;
    const float step = speed * dt;
    if (std::isfinite(target)) {
        if (columnHeight_ < target) columnHeight_ = std::min(columnHeight_ + step, target);
        else columnHeight_ = std::max(columnHeight_ - step, target);
    }
}

void WaterPowerSystem::Disable() {
    pulseActive = pulseRamp = 0;
    pulseValue = 1.0f;
    SetWaterPowerTarget(0);
    ResetVisuals();
    glowColour_ = Vec4{};
    UpdateLight();
    if (hooks.tint) hooks.tint(Vec4{});
    // The next enabled update tracks the character the player then has.
    if (positionTracker_ && hooks.dropTracker) hooks.dropTracker(positionTracker_);
    positionTracker_ = nullptr;
    aimValid_ = 0;
}

void WaterPowerSystem::ResetVisuals() {
    glow_ = glowTarget_ = 0.0f;
    glowColour_ = (!enabled_ && colourScale_ == -1.0f) ? Vec4{} : energyColour_;
    if (effectsStarted_) {
        for (auto& e : readyFx_) if (g_WaterPowerEffects.fade) g_WaterPowerEffects.fade(e);
        for (auto& e : chargingFx_) if (g_WaterPowerEffects.fade) g_WaterPowerEffects.fade(e);
        for (auto& e : overloadFx_) if (g_WaterPowerEffects.fade) g_WaterPowerEffects.fade(e);
        StartPulse();
        ReleaseEffects();
    }
}

void WaterPowerSystem::OnRaised(bool raised) {
    if (raised) {
        energyColour_ = Vec4{1, 1, 1, 1};
        glow_ = 1.0f;
        if (!effectsStarted_) StartEffects();
    } else {
        ResetVisuals();
    }
}
