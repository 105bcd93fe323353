// The powers' particle effects (kept ready on the hands, switched with the charge state, fired with a shot and
// placed at the power point), the colour of their light and tint, and their cues.
#include <algorithm>
#include <cmath>

#include "water/water_powers.h"

#include "app/core/console_handler.h"
#include "render/shader/screen_quads.h"

WaterPowerEffectServices g_WaterPowerEffects = {};
WaterPowerCueServices g_WaterPowerCues = {};
WaterEffectReleaseList g_WaterEffectReleases;

namespace {

// A crush's splat plays once (the particle system's one-shot mode bit).
constexpr int32_t kCrushSplatModeBits = 0x400;

const char* const kOverloadShotNames[9] = {"Small_WaterPwr_Slam_Spray", "Small_Water_Pwr_Wave", "Small_flare_UW",
                                           "Small_RingWave_Ground",     "Small_DomeRear2",      "Small_Domerear2",
                                           "Small_water_Power_Shock",   "Small_Dome_Front1",    "Small_Dome2"};
const char* const kNormalShotNames[11] = {"Water_Pwr_Shock_Wave_NM", "Underwater_Flare", "Compression_Wave",
                                          "Dome_Front2", "Dome_Front1", "Water_Pwr_Shock_Wave", "Dome_Rear1",
                                          "Dome_Rear2", "Water_Power_SlamSpray", "Water_Power_SlamSpray",
                                          "RingwaveGroundRB"};
const char* const kReadyNames[7] = {"Water_Power_ArmCharge", "Water_Power_Fist",  "Water_Power_Fist2",
                                    "Water_Power_Fist4",     "Water_Power_Fist3", "Water_Power",
                                    "Water_Power02"};
const char* const kChargingNames[5] = {"Water_power_Max2", "Water_Power_Max1", "Water_Power_Max3", "Breach_Spray",
                                       "Water_Power_ArmCharge"};
const char* const kOverloadNames[5] = {"PowerOverload_Flare", "PowerOverloadSphere", "PowerOverload_Vortex",
                                       "PowerOverload", "PowerOverload_ArmCharge"};
const char* const kBackfireNames[3] = {"Overload_Flash", "Overload_Beams", "Overload_Spray"};
const char* const kColumnNames[4] = {"Water_P_Base", "Water_P_Column", "Water_P_Column2", "Water_P_Base2"};
const float kColumnOffsets[4] = {-50.0f, -50.0f, -50.0f, -60.0f};
const float kMarkerOffsets[2] = {-10.0f, -20.0f};

bool Live(const WaterPowerEffect& e) { return e.slot >= 1 && e.slot <= 1024; }

void Start(WaterPowerEffect& e, const char* name, const Vec4& at, const Vec4& a1, const Vec4& a2) {
    e = g_WaterPowerEffects.start ? g_WaterPowerEffects.start(name, at, a1, a2) : WaterPowerEffect{};
}
void Place(const WaterPowerEffect& e, const Vec4& at) {
    if (Live(e) && g_WaterPowerEffects.place) g_WaterPowerEffects.place(e, at);
}
void Stop(const WaterPowerEffect& e) {
    if (Live(e) && g_WaterPowerEffects.stop) g_WaterPowerEffects.stop(e);
}
void Resume(const WaterPowerEffect& e) {
    if (Live(e) && g_WaterPowerEffects.resume) g_WaterPowerEffects.resume(e);
}
void Orient(const WaterPowerEffect& e, const Vec4& a1, const Vec4& a2) {
    if (Live(e) && g_WaterPowerEffects.orient) g_WaterPowerEffects.orient(e, a1, a2);
}
void Tint(const WaterPowerEffect& e, const Vec4& colour) {
    if (Live(e) && g_WaterPowerEffects.tint) g_WaterPowerEffects.tint(e, colour);
}
void Intensity(const WaterPowerEffect& e, float v) {
    if (Live(e) && g_WaterPowerEffects.intensity) g_WaterPowerEffects.intensity(e, v);
}
void Size(const WaterPowerEffect& e, float v) {
    if (Live(e) && g_WaterPowerEffects.size) g_WaterPowerEffects.size(e, v);
}
void Fade(const WaterPowerEffect& e) {
    if (Live(e) && g_WaterPowerEffects.fade) g_WaterPowerEffects.fade(e);
}
void Release(WaterPowerEffect& e, int immediate) {
    if (Live(e)) {
        if (immediate) {
            if (g_WaterPowerEffects.release) g_WaterPowerEffects.release(e, 1);
        } else {
            g_WaterEffectReleases.Append(e);
        }
    }
    e = WaterPowerEffect{};
}
template <size_t N>
void FadeAll(const WaterPowerEffect (&group)[N]) {
    for (const WaterPowerEffect& e : group) Fade(e);
}

Vec4 At(const Vec3& p, float dz = 0.0f) { return Vec4{p.x, p.y, p.z + dz, 0.0f}; }

}  // namespace

bool WaterEffectReleaseList::Append(const WaterPowerEffect& e) {
    if (count >= kCapacity) {
        ++dropped;
        return false;
    }
    entries[count++] = e;
    return true;
}

void WaterPowerSystem::StartEffects() {
    const Vec3 h = frame.hand;
    const Vec4 x{1, 0, 0, 0}, negY{0, -1, 0, 0}, negZ{0, 0, -1, 0};
    Start(markerFx_[0], "Water_PWR_Marker", At(h, kMarkerOffsets[0]), x, negY);
    markerFx_[1] = WaterPowerEffect{};
    for (int i = 0; i < 4; ++i) Start(columnFx_[i], kColumnNames[i], At(h, kColumnOffsets[i]), x, negY);
    for (int i = 0; i < 9; ++i) {
        const bool rear = i == 4 || i == 5;
        const Vec4 a2 = i == 0 ? negY : (i == 3 ? Vec4{0, 1, 0, 0} : negZ);
        Start(overloadShotFx_[i], kOverloadShotNames[i], At(h), rear ? Vec4{-1, 0, 0, 0} : x, a2);
    }
    for (int i = 0; i < 11; ++i) {
        const bool rear = i == 6 || i == 7;
        const Vec4 a2 = i == 2 ? Vec4{0, 1, 0, 0} : negZ;
        Start(normalShotFx_[i], kNormalShotNames[i], At(h), rear ? Vec4{-1, 0, 0, 0} : x, a2);
    }
    auto readyGroup = [&](WaterPowerEffect* group, const char* const* names, int n) {
        for (int i = 0; i < n; ++i) {
            Start(group[i], names[i], At(h), x, negZ);
            Stop(group[i]);
        }
    };
    readyGroup(readyFx_, kReadyNames, 7);
    readyGroup(chargingFx_, kChargingNames, 5);
    readyGroup(overloadFx_, kOverloadNames, 5);
    readyGroup(backfireFx_, kBackfireNames, 3);
    if (!handTracker_ && hooks.track) handTracker_ = hooks.track(1);
    effectsStarted_ = 1;
}

void WaterPowerSystem::ReleaseEffects() {
    for (auto& e : markerFx_) Release(e, 1);
    for (auto& e : columnFx_) Release(e, 0);
    for (auto& e : normalShotFx_) Release(e, 0);
    for (auto& e : readyFx_) Release(e, 0);
    for (auto& e : chargingFx_) Release(e, 0);
    for (auto& e : overloadFx_) Release(e, 0);
    for (auto& e : backfireFx_) Release(e, 0);
    for (auto& e : overloadShotFx_) Release(e, 1);
    if (handTracker_ && hooks.dropTracker) hooks.dropTracker(handTracker_);
    handTracker_ = nullptr;
    effectsStarted_ = 0;
}

void WaterPowerSystem::StartPulse() {
    pulseActive = pulseRamp = 1;
    pulseRate = -0.02f;
}

void WaterPowerSystem::PulseStep() {
    pulseValue += pulseRate;
    if (pulseValue <= 0.0f) {
        pulseRate = -pulseRate;
        pulseValue = 0.0f;
        pulseActive = 0;
    } else if (pulseValue >= 1.0f && pulseRate > 0.0f) {
        pulseActive = pulseRamp = 0;
        pulseValue = 1.0f;
    }
}

void WaterPowerSystem::StopChargeEffects() {
    FadeAll(readyFx_);
    FadeAll(chargingFx_);
    FadeAll(overloadFx_);
    StartPulse();
}

void WaterPowerSystem::PlaceNormalShotEffects() {
    const Vec3 h = frame.hand;
    const Vec4 q = At(h, -25.0f);
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 9}) Place(normalShotFx_[i], q);
    Place(normalShotFx_[8], At(h, -10.0f));
    Place(normalShotFx_[10], At(h, -10.0f));
    for (const auto& e : normalShotFx_) Resume(e);
}

void WaterPowerSystem::PlaceOverloadShotEffects() {
    const Vec3 h = frame.hand;
    const Vec4 q = At(h, -25.0f);
    Place(overloadShotFx_[1], q);
    Place(overloadShotFx_[2], q);
    for (int i : {3, 4, 5, 7, 8}) Place(overloadShotFx_[i], At(h));
    for (const auto& e : overloadShotFx_) Resume(e);
}

void WaterPowerSystem::PlaceBackfireEffects() {
    for (const auto& e : backfireFx_) {
        Place(e, At(frame.hand));
        Resume(e);
    }
}

void WaterPowerSystem::UpdateEffects() {
    if (power_ < 1 || power_ > 4) return;
    if (pulseRamp) PulseStep();
    // The power point: the aim target, else ahead of the player along the camera.
    Vec3 T;
    if (frame.hasAimTarget) {
        T = MakeVec3(frame.aimTarget.x, frame.aimTarget.y, frame.aimTarget.z);
    } else {
        Vec3 f = Vec3Sub(frame.lookAt, frame.eye);
        f.z = 0.0f;
        const float l = std::sqrt(f.x * f.x + f.y * f.y);
        f = l > 0.0f ? Vec3Scale(f, 1.0f / l) : MakeVec3(1, 0, 0);
        T = Vec3Add(frame.playerPosition, Vec3Scale(f, config.F(20) + 200.0f));
    }
    for (int i = 0; i < 2; ++i) {
        if ((frame.aimingFlags & 0x40) && trigger1_ <= 0.0f) {
            Resume(markerFx_[i]);
            Place(markerFx_[i], At(T, kMarkerOffsets[i]));
        } else {
            Stop(markerFx_[i]);
        }
    }
    // The column grows with the splash ramp from 100 to its size value of 700 and glows with the pulse.
    const float columnSize = (700.0f - 100.0f) * frame.splashRamp + 100.0f;
    for (int i = 0; i < 4; ++i) {
        Intensity(columnFx_[i], pulseValue);
        if (trigger1_ == 0.0f) {
            Stop(columnFx_[i]);
        } else {
            Resume(columnFx_[i]);
            Place(columnFx_[i], At(T, kColumnOffsets[i]));
            Size(columnFx_[i], columnSize);
        }
    }
    const WaterPowerSettings& s = *CurrentSettings();
    const float f = s.F(16) > 0.0f ? std::max(charge_ / s.F(16), 0.0f) : 0.0f;
    const Vec4 h = At(frame.hand);
    const bool overloading = s.F(20) > 0.0f && overload_ / s.F(20) > 0.0f;
    if (overloading) {
        FadeAll(readyFx_);
        FadeAll(chargingFx_);
        for (int i = 0; i < 4; ++i) {
            Place(overloadFx_[i], h);
            Resume(overloadFx_[i]);
        }
        Resume(overloadFx_[4]);
    } else if (f > 0.0f) {
        FadeAll(readyFx_);
        FadeAll(overloadFx_);
        Place(chargingFx_[0], h);
        if (f <= 0.5f) Stop(chargingFx_[0]);
        else Resume(chargingFx_[0]);
        for (int i = 1; i < 4; ++i) {
            Place(chargingFx_[i], h);
            Resume(chargingFx_[i]);
        }
        Resume(chargingFx_[4]);
    } else {
        FadeAll(chargingFx_);
        FadeAll(overloadFx_);
        for (int i = 1; i < 7; ++i) Resume(readyFx_[i]);
        Tint(readyFx_[0], energyColour_);
        Resume(readyFx_[0]);
    }
}

void WaterPowerSystem::StartCrushSplash() {
    Vec3 bodies[6];
    const int32_t n = g_WaterPowerCharacters.splashBodies ? g_WaterPowerCharacters.splashBodies(locked_.id, bodies) : 0;
    if (n <= 0 || !g_WaterPowerEffects.startSpawn) return;
    Vec3 f = Vec3Sub(frame.lookAt, frame.eye);
    const float l = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
    f = l > 0.0f && std::isfinite(l) ? Vec3Scale(f, 1.0f / l) : MakeVec3(1, 0, 0);
    const Vec3 side = Vec3Cross(f, MakeVec3(0, -1, 0));
    const Vec3 up = Vec3Cross(f, side);
    for (int32_t i = 0; i < n && i < 6; ++i) {
        const Vec3 p = Vec3Sub(bodies[i], Vec3Scale(f, 50.0f));
        ParticleStartRecord r;
        BuildProjectileSpawn(r, At(p), Vec4{side.x, side.y, side.z, 0.0f}, Vec4{up.x, up.y, up.z, 0.0f}, Vec4{},
                             Vec4{90.0f, 90.0f, -90.0f, -90.0f}, Vec4{}, 5);
        const WaterPowerEffect e = g_WaterPowerEffects.startSpawn("BloodSplat", r, kCrushSplatModeBits);
        if (Live(e)) ++stats.crushSplats;
    }
}

void WaterPowerSystem::PlaceHandEffects(const Vec3& hand, const Vec3* arm, const Vec3* effectRow,
                                        const Vec3* armAxes) {
    if (power_ < 1 || power_ > 4 || !effectsStarted_) return;
    for (int i = 1; i <= 4; ++i) Place(readyFx_[i], At(hand));
    if (arm) {
        Place(readyFx_[0], At(*arm));
        Resume(readyFx_[0]);
        if (armAxes) {
            auto unit = [](const Vec3& v) {
                const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
                return l > 0.0f && std::isfinite(l) ? Vec4{v.x / l, v.y / l, v.z / l, 0.0f} : Vec4{};
            };
            Orient(readyFx_[0], unit(armAxes[0]), unit(armAxes[1]));
        }
    }
    if (effectRow) Place(readyFx_[6], At(*effectRow));
}

KSLConsoleV4& WaterPowerLightParams() {
    static KSLConsoleV4 s_params("qenta.wplightparams", 0.0f, 200.0f, 0.6f, 0.6f);
    return s_params;
}

namespace {
bool InActiveLights(const KLLight* light) {
    for (const KLLight* l : ActiveLights)
        if (l == light) return true;
    return false;
}
}  // namespace

void WaterPowerSystem::UpdateLight() {
    if (!enabled_ && colourScale_ == -1.0f) {
        if (light_.kind != 0 && !(light_.flags & kLightFlagOff)) light_.Enable(0);
        if (light_.registered || InActiveLights(&light_)) UnregisterActiveLight(&light_);
        light_.registered = 0;
        return;
    }
    // The light editor owns the lights while it holds the lock.
    if (IsLightLocked()) return;
    const float* p = WaterPowerLightParams().value;
    const float scale = colourScale_ == -1.0f ? 1.0f : colourScale_;
    // Specular is the unscaled diffuse times its own scale; the colour scale multiplies both once.
    const Vec4 diffuse{glowColour_.x * p[2] * scale, glowColour_.y * p[2] * scale, glowColour_.z * p[2] * scale, 1.0f};
    const float ks = p[2] * p[3] * scale;
    const Vec4 specular{glowColour_.x * ks, glowColour_.y * ks, glowColour_.z * ks, 1.0f};
    const Vec4 at{frame.hand.x, frame.hand.y, frame.hand.z, 0.0f};
    // The word is written as the light's flags before its kind is set, which clears them again.
    light_.flags = 0x88880303u;
    light_.SetKind(kLightOmni, 0xFFFFFFFFu);
    light_.SetPlacement(at, specular, diffuse, Vec4{}, p[0], p[1]);
    // The per-use words a light of the active list may have been left with.
    light_.tint = Vec4{1.0f, 1.0f, 1.0f, 0.0f};
    light_.tintScale = 1.0f;
    light_.viewMask = 0xFFFFFFFFu;
    light_.attachment = 0;
    light_.Enable(1);
    // Once: a list emptied by the renderer (a new view state) takes the light again on the next update.
    if (!light_.registered || !InActiveLights(&light_))
        light_.registered = RegisterActiveLight(&light_) < kActiveLightSlots ? 1 : 0;
    light_.SetFlagBit(kLightFlagSpecular, 1);
}

void WaterPowerSystem::UpdateGlowPeak() {
    const WaterPowerSettings* s = CurrentSettings();
    const float t20 = s ? s->F(20) : 0.0f, t16 = s ? s->F(16) : 0.0f;
    float o = t20 > 0.0f ? overload_ / t20 : 0.0f;
    if (!(o > 0.0f)) o = 0.0f;
    const float v = o * std::max(glow_, t16 > 0.0f ? charge_ / t16 : 0.0f);
    glowPeak_ = v > glowPeak_ ? v : std::max(glowPeak_ - 0.01f, v);
}

void WaterPowerSystem::UpdateGlowColour(float dt) {
    glowPhase_ += dt * 10.0f;
    const Vec4 target = (!enabled_ && colourScale_ == -1.0f) ? Vec4{} : energyColour_;
    const float k = dt * 0.75f;
    auto step = [k](float& c, float t) {
        if (std::fabs(t - c) <= k) c = t;
        else c += (t - c) * k;
    };
    step(glowColour_.x, target.x);
    step(glowColour_.y, target.y);
    step(glowColour_.z, target.z);
    step(glowColour_.w, target.w);
    const float k2 = (1.0f + 0.5f * std::sin(glowPhase_)) * (colourScale_ == -1.0f ? 1.0f : colourScale_);
    if (hooks.tint)
        hooks.tint(Vec4{glowColour_.x * k2, glowColour_.y * k2, glowColour_.z * k2, 0.0f});
}

const char* WaterPowerSystem::CueName(int32_t cue) const {
    switch (cue) {
        case 0: return "Water_Powers_Activate";
        case 1: return "Water_Powers_Deactivate";
        case 2: return "Water_Powers_Charging";
        case 3: return "Water_Powers_Overload";
        case 4:
            if (power_ == 1) return overload_ > 0.0f ? "Water_Powers_BigShot" : "Water_Powers_SmallShot";
            if (power_ == 3) {
                if (overload_ <= 0.0f) return "Water_Powers_BigShot";
                if (candidate_.isCharacter || locked_.isCharacter) return "Water_Powers_Crush";
            }
            return nullptr;
        case 5: return "Water_Powers_Tower";
        default: return nullptr;
    }
}

void WaterPowerSystem::PlayCue(int32_t cue) {
    const char* name = CueName(cue);
    if (frame.cutscene || !name || !g_WaterPowerCues.play) return;
    Vec3 at;
    const bool emitter = power_ == 3 && ((candidate_.id != -1 && candidate_.isCharacter) ||
                                         (locked_.id != -1 && locked_.isCharacter));
    if (emitter) at = GetTargetPosition(candidate_.id != -1 ? candidate_ : locked_, false);
    const float volume = (cue == 0 || cue == 5) ? std::max(trigger1_, 0.2f) : 1.0f;
    const uint32_t voice = g_WaterPowerCues.play(name, volume, emitter ? &at : nullptr);
    if (cue == 0) activateLoop_ = voice;
    if (cue == 5) towerLoop_ = voice;
    if ((cue == 0 || cue == 5) && voice && g_WaterPowerCues.setVolume) g_WaterPowerCues.setVolume(voice, volume);
    if (cue == 0 && power_ == 3) PlayCue(5);
}

void WaterPowerSystem::StopCue(int32_t cue) {
    const char* name = CueName(cue);
    if (name && g_WaterPowerCues.playCount && g_WaterPowerCues.stop && g_WaterPowerCues.playCount(name) > 0)
        g_WaterPowerCues.stop(name);
    if (cue == 0) {
        activateLoop_ = 0;
        StopCue(5);
    } else if (cue == 5) {
        towerLoop_ = 0;
    }
}

Vec3 WaterPowerSystem::SoundPosition() const { return frame.playerPosition; }

int32_t WaterPowerSystem::DebugCircles(DebugCircle out[4]) const {
    if (power_ != 1 || !enabled_) return 0;
    const Vec3 origin = Vec3Add(frame.playerPosition, MakeVec3(0, 0, 75));
    const uint32_t colour = overload_ > 0.0f ? 0x80ff0000u : 0x800000ffu;
    // The shot's full reach: its radii as if the charge were spent.
    float reach, reachZ;
    BlastRadiusAt(firing_ ? 0.0f : charge_, reach, reachZ);
    out[0] = {origin, MakeVec3(1, 0, 0), reach, reachZ, colour};
    out[1] = {origin, MakeVec3(0, 1, 0), reach, reachZ, colour};
    if (!firing_) return 2;
    GetBlastRadius(reach, reachZ);
    out[2] = {origin, MakeVec3(1, 0, 0), reach, reachZ, 0x80ffffffu};
    out[3] = {origin, MakeVec3(0, 1, 0), reach, reachZ, 0x80ffffffu};
    return 4;
}

void WaterPowerSystem::DrawDebug(int32_t debugMode) const {
    if (debugMode == 0 || debugMode == 3) return;
    DebugCircle c[4];
    for (int32_t i = 0, n = DebugCircles(c); i < n; ++i)
        DrawDebugCircle(c[i].centre, c[i].normal, c[i].radius1, c[i].radius2, 4.0f, 64, 0, c[i].colour,
                        kRibbonClosed);
}
