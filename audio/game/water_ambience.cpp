// The water ambience: up to nine sectors around the listener fed by the flow sources of the active regions, each
// playing a variant by depth and flow (ankle, knee, waist and deep bands) with its loop, swells and waves, hisses
// and surf; under water a rumble and a heartbeat; random sprays; and the spills through open doors and windows.
// Runs on the main thread under the water grid lock that the player-sound update holds for it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/core/console.h"
#include "app/core/random.h"
#include "audio/engine/audio_engine.h"
#include "audio/game/qen_sound_system.h"
#include "audio/soundsystem/sound_lookups.h"
#include "audio/soundsystem/sound_map_view.h"
#include "world/map.h"

namespace {

constexpr const char* kWaterSoundNames[kWaterCueIds] = {
    "Water_AnkleAmbLoop.wav", "Water_Knee_AmbLoop.wav", "Water_WaistAmbLoop.wav", "Water_DeepAmbLoop.wav",
    "Small_Swell08.wav",      "Small_Swell09.wav",      "Small_Swell10.wav",      "Small_Swell02.wav",
    "Small_Swell03.wav",      "Small_Swell07.wav",      "Small_Swell04.wav",      "Small_Swell05.wav",
    "Small_Wave01.wav",       "Small_Wave03.wav",       "Small_Wave02.wav",       "Small_Wave04.wav",
    "Medium_Wave01.wav",      "Medium_Wave02.wav",      "SURF_14b.wav",           "Large_Wave01.wav",
    "SURF_07b.wav",           "Hiss_HighPitch_Short.wav", "Hiss_LowPitch_Short.wav",
    "Internal_water_RUMBLE_01.wav", "HEART Underwater.wav", "Short_Spray01.wav", "Short_Spray02.wav",
    "Short_Spray03.wav",      "Internal_water_RUMBLE_01.wav"};
constexpr int kCueSurf = 18, kCueLargeWave = 19, kCueSurf07 = 20, kCueHissHigh = 21, kCueHissLow = 22,
              kCueRumble = 23, kCueHeart = 24, kCueSpray = 25, kCueSpillRumble = 28;
constexpr int kA = 0, kB = 1, kC = 2, kD = 3, kE = 4;

// The one-shot pool of each variant (variant 8 chooses between its two separately).
struct Pool {
    int count;
    int cues[3];
};
constexpr Pool kPools[9] = {{0, {}},           {3, {4, 5, 6}}, {3, {7, 8, 9}}, {2, {12, 13}}, {1, {17}},
                            {2, {10, 11}},     {2, {14, 15}},  {1, {16}},      {2, {19, 20}}};
constexpr float kStagger[kWaterSectors] = {0.0f, -0.25f, -0.75f, -0.5f, -1.0f, -1.25f, -1.75f, -1.5f, -2.0f};

int LoopCue(int variant) { return variant == 0 ? 0 : variant == 1 ? 1 : variant <= 4 ? 2 : 3; }

// A level moves toward its target: from 0 at once, else by 0.05 when it is more than 0.05 away.
void MoveLevel(float& level, float target) {
    if (level == 0.0f) level = target;
    else if (target - level > 0.05f) level += 0.05f;
    else if (level - target > 0.05f) level -= 0.05f;
}

float Clamp01FiniteOrZero(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

void StopVoiceIf(uint32_t& v) {
    if (v) StopVoice(v);
    v = 0;
}

}  // namespace

void QenSoundSystem::ResetWaterSectors() {
    for (QenWaterSector& s : m_sectors) {
        for (uint32_t& v : s.voices) StopVoiceIf(v);
        s = {};
        s.gain = 1.0f;
        s.variant = kNoVariant;
        s.start = -1.0f;
    }
    for (int i = 0; i < kWaterSectors; ++i) m_sectors[i].stagger = kStagger[i];
    m_sectorIndex = -1;
}

void QenSoundSystem::StopSectorVoices(QenWaterSector& s, int variant) {
    for (int k = 0; k < kSectorVoices; ++k) {
        StopVoiceIf(s.voices[k]);
        s.levels[k] = 0.0f;
    }
    s.gain = 1.0f;
    s.variant = variant;
    s.start = -1.0f;
}

int QenSoundSystem::ResolveWaterSounds() {
    if (m_waterResolved) return 1;
    if (!m_map) return 0;
    const int group = FindSoundGroup(*m_map, "WaterSounds");
    if (group < 0) return 0;
    int32_t cues[kWaterCueIds];
    for (int i = 0; i < kWaterCueIds; ++i) {
        cues[i] = FindSoundInGroup(*m_map, group, kWaterSoundNames[i]);
        if (cues[i] < 0) return 0;
    }
    m_waterGroup = group;
    std::memcpy(m_waterCues, cues, sizeof cues);
    m_underWaterVoices[0] = StartWaterVoice(kCueRumble, 0.0f, nullptr, 0, 1);
    m_underWaterVoices[1] = StartWaterVoice(kCueHeart, 0.0f, nullptr, 0, 1);
    ResetWaterSectors();
    m_waterResolved = 1;
    return 1;
}

uint32_t QenSoundSystem::StartWaterVoice(int cue, float volume, const Sound3DParams* params, int pitch, int keep) {
    if (!m_map || m_waterGroup < 0 || cue < 0 || cue >= kWaterCueIds || !std::isfinite(volume)) return 0;
    const int32_t packed = int32_t(m_waterGroup << 16 | m_waterCues[cue]);
    ZWSoundRef r;
    if (!ResolveSound(*m_map, packed, &r) || r.bankSound < 0) return 0;
    const int32_t bank = m_waterBank > 0 ? m_waterBank : r.bank;
    if (bank <= 0 || (params && !IsFinite3D(*params))) return 0;
    const int duck = FindVoiceDuckingCategory(packed);
    const uint32_t h = PlayVoiceAt(bank, r.bankSound, Clamp01FiniteOrZero(volume), params, params ? 1 : 0, duck, pitch, keep);
    if (h) AddDuckingEntry(duck, 0, h, Clamp01FiniteOrZero(volume), kSoundCategoryAlways);
    return h;
}

// --- Sector voices ------------------------------------------------------------------------------------------------

void QenSoundSystem::UpdateSectorVoices(int variant, QenWaterSector& sec, float b, float c, float d, float e, int f,
                                        float g, int h, const Vec4& position) {
    const float now = GetGameTime();
    if (variant != sec.variant) {
        if (variant > sec.variant || sec.start < 0.0f || sec.variant >= kNoVariant) {
            sec.start = now;
            StopVoiceIf(sec.voices[kA]);
            StopVoiceIf(sec.voices[kC]);
            StopVoiceIf(sec.voices[kD]);
            sec.levels[kA] = sec.levels[kC] = sec.levels[kD] = 0.0f;
        } else {
            if (now - sec.start < 5.0f) return;
            StopVoiceIf(sec.voices[kA]);
            sec.levels[kA] = 0.0f;
        }
        sec.variant = variant;
    }
    sec.gain = 1.0f;
    float w = QenOwners::FlowMasterFactor() * GetCategoryVolume(1);
    if (m_spillCount > 0) w *= 0.8f;
    w *= GetAreaZoneScale();
    const QenWaterSoundSettings& t = m_waterSettings;
    Sound3DParams p = {};
    p.position = MakeVec3(position.x, position.y, position.z);
    p.innerRadius = d * (t.nearScale * c + t.nearBase);
    p.outerRadius = d * (t.farScale * c + t.farBase);
    if (variant > 8 || variant < 0) return;

    // The variant's ramp over the flow thresholds; an empty range counts as a full ramp.
    const float* F = t.level;
    float L = c;
    switch (variant) {
        case 2: case 5: L = SafeRamp(c, F[0] * F[0]); break;
        case 3: case 6: L = SafeRamp(c - F[0], (F[1] - F[0]) * (F[1] - F[0])); break;
        case 4: case 7: L = SafeRamp(c - F[1], (F[2] - F[1]) * (F[2] - F[1])); break;
        default: break;
    }
    L = std::min(L, 1.0f);
    float aTarget = (variant <= 1 || variant == 8) ? b * c : b * L;
    aTarget = variant == 0 ? std::clamp(aTarget, 0.2f, 0.6f) : std::max(aTarget, 0.2f);
    const float bTarget = variant == 0 ? 0.0f : (variant == 1 || variant == 8) ? c : L;
    MoveLevel(sec.levels[kA], Clamp01FiniteOrZero(aTarget));
    if (variant != 0) MoveLevel(sec.levels[kB], Clamp01FiniteOrZero(bTarget));
    const bool hissing = variant == 4 || variant == 7 || variant == 8;
    const float u = variant == 8 ? c : L;
    const bool hissOn = hissing && (e >= 0.6f || u >= 0.6f);
    if (hissing) {
        if (hissOn) {
            MoveLevel(sec.levels[kC], Clamp01FiniteOrZero(0.75f * aTarget));
            MoveLevel(sec.levels[kD], Clamp01FiniteOrZero(0.75f * u));
        } else {
            sec.levels[kC] = std::max(sec.levels[kC] - 0.05f, 0.0f);
            sec.levels[kD] = std::max(sec.levels[kD] - 0.05f, 0.0f);
        }
    }
    if (variant == 7 && L > 0.5f) MoveLevel(sec.levels[kE], Clamp01FiniteOrZero(L));
    const float shown = (variant == 0 || variant == 1 || variant == 2 || variant == 5)
                            ? sec.levels[kA]
                            : 0.5f * (sec.levels[kA] + sec.levels[kB]);
    ShowSoundSource(position, shown, p.innerRadius, p.outerRadius);

    const Vec3 toListener = Vec3Sub(m_listener.position, p.position);
    if (Vec3Length(toListener) <= p.outerRadius) {
        if (g != 100.0f) {
            sec.pitch = g;
        } else if (sec.pitch == 0.0f) {
            sec.pitch = -0.2f;
            for (const QenWaterSector& o : m_sectors) {
                if (&o == &sec || o.variant != variant || o.pitch == 0.0f) continue;
                if (std::fabs(o.pitch - sec.pitch) < 0.05f) sec.pitch += sec.pitch > o.pitch ? 0.2f : -0.2f;
            }
        }
        int moved = 0;
        if (h && !VoiceEnded(sec.voices[kB])) {
            Sound3DParams own = {};
            if (GetVoice3D(sec.voices[kB], &own)) {
                p = own;
                moved = (own.effectFlags & kTransmissionFilter) != 0;
            }
        } else {
            if (!VoiceEnded(sec.voices[kA])) GetVoice3D(sec.voices[kA], &p), p.position = MakeVec3(position.x, position.y, position.z);
            int culled = 0;
            Compute3DParams(p, &moved, &culled, 0, 1, nullptr, 0);
            p.effectFlags &= ~kFearFilter2;
        }
        const bool finite = IsFinite3D(p);
        auto startOrMove = [&](int k, int cue, float level, int pitched) {
            if (VoiceEnded(sec.voices[k])) {
                sec.voices[k] = finite ? StartWaterVoice(cue, level * w, &p, pitched, 1) : 0;
                if (pitched && sec.voices[k]) SetVoicePitch(sec.voices[k], sec.pitch);
            } else if (moved && finite) {
                SetVoice3D(sec.voices[k], p);
            }
        };
        if (variant == 0 || f) startOrMove(kA, LoopCue(variant), sec.levels[kA], 1);
        const Pool& pool = kPools[variant];
        if (pool.count > 0) {
            if (VoiceEnded(sec.voices[kB])) {
                const uint32_t r = uint32_t(RandomInt(-1)) & 0xFFFFu;
                int cue = pool.cues[(r * uint32_t(pool.count)) >> 16];
                if (variant == 8) cue = ((r * 200u) >> 16) > 100u ? kCueLargeWave : kCueSurf07;
                startOrMove(kB, cue, sec.levels[kB], 0);
            } else if (moved && finite) {
                SetVoice3D(sec.voices[kB], p);
            }
        }
        if (variant == 7 && (sec.voices[kE] || sec.levels[kE] > 0.0f)) {
            if (!VoiceEnded(sec.voices[kE]) || sec.levels[kE] > 0.0f) startOrMove(kE, kCueSurf, sec.levels[kE], 0);
        }
        if (hissOn) {
            startOrMove(kC, kCueHissHigh, sec.levels[kC], 0);
            if (variant != 7 || !VoiceEnded(sec.voices[kD])) startOrMove(kD, kCueHissLow, sec.levels[kD], 0);
        }
    }
    if (!hissing) {
        for (int k : {kC, kD}) {
            if (VoiceEnded(sec.voices[k])) continue;
            sec.levels[k] -= 0.05f;
            if (sec.levels[k] <= 0.0f) {
                sec.levels[k] = 0.0f;
                StopVoiceIf(sec.voices[k]);
            }
        }
    }
}

// --- The ambience -------------------------------------------------------------------------------------------------

void QenSoundSystem::UnderWaterSteps(int region, float surface, const Vec4& listener) {
    for (int k = 0; k < 2; ++k)
        if (VoiceEnded(m_underWaterVoices[k])) m_underWaterVoices[k] = StartWaterVoice(kCueRumble + k, 0.0f, nullptr, 0, 1);
    const QenWaterSoundSettings& t = m_waterSettings;
    const float h = std::clamp(QenOwners::RegionWaterValue(region) / SafeReference(t.underWaterReference) * 0.4f + 0.6f,
                               0.6f, 1.0f);
    float v = 0.0f;
    if (CActor* player = QenOwners::Player()) {
        const float depth = listener.z + surface;
        v = Clamp01FiniteOrZero(depth * 0.001f + (1.0f - QenOwners::Air(player)));
    }
    m_heartTarget = v;
    auto toward = [](float& level, float target) {
        if (level == 0.0f) level = target;
        else if (target - level > 0.05f) level += 0.05f;
        else if (level - target > 0.05f) level -= 0.05f;
    };
    toward(m_underWaterLevels[0], std::isfinite(h) ? h : 0.6f);
    toward(m_underWaterLevels[2], std::isfinite(h) ? h * 0.5f : 0.3f);
    float& heart = m_underWaterLevels[1];
    if (std::fabs(v - heart) * 0.1f > 0.05f) heart += v > heart ? 0.05f : -0.05f;
    if (heart > 0.5f) {
        m_underWaterLevels[0] = std::min(m_underWaterLevels[0], 0.8f);
        m_underWaterLevels[2] = std::min(m_underWaterLevels[2], 0.5f);
    }
    StopVoiceIf(m_sprayVoice);
    for (QenWaterSector& s : m_sectors) StopSectorVoices(s, kNoVariant);
    m_trackedCount = 0;
    m_sectorIndex = -1;
}

void QenSoundSystem::UpdateWaterAmbience() {
    if (IsSuspended() || !m_map) return;
    if (!QenOwners::WaterSimulationSwitch(0)) {
        for (QenWaterSector& s : m_sectors) {
            for (int k = 0; k < kSectorVoices; ++k) StopVoiceIf(s.voices[k]), s.levels[k] = 0.0f;
            s.gain = 1.0f;
            s.start = -1.0f;
        }
        return;
    }
    if (QenOwners::IsSpeechBlocked() || m_listenerRegion < 0) return;
    if (!ResolveWaterSounds()) return;
    Vec4 listener = {m_listener.position.x, m_listener.position.y, m_listener.position.z, 0.0f};
    const float surface = QenOwners::SurfaceHeight(listener);
    const QenWaterSoundSettings& t = m_waterSettings;
    const float zone = GetAreaZoneScale();
    if (QenOwners::IsRegionWaterFlowing(m_listenerRegion) && surface > -listener.z) {
        UnderWaterSteps(m_listenerRegion, surface, listener);
    } else {
        m_underWaterLevels[0] = m_underWaterLevels[1] = m_underWaterLevels[2] = 0.0f;
        int regions[32];
        const int n = std::clamp(QenOwners::ActiveRegions(regions, 32), 0, 32);
        PruneTrackedValues(n, regions);
        if (CActor* player = QenOwners::Player()) {
            Vec4 at = {};
            if (QenOwners::Position(player, &at)) listener.x = at.x, listener.y = at.y;
        }
        struct Sum {
            float I, H, m, s, d;
            Vec4 position;
            int count;
        } sums[kWaterSectors] = {};
        const float R1 = SafeReference(t.waterReference), R3 = SafeReference(t.flowReference) * 1e6f;
        for (int r = 0; r < n; ++r) {
            const int region = regions[r];
            if (!QenOwners::IsRegionWaterFlowing(region)) {
                TrackValue(region, 0.0f);
                continue;
            }
            const float I = std::min(QenOwners::RegionWaterValue(region) / R1, 1.0f);
            const float Q = QenOwners::RegionWaterFlow(region);
            TrackValue(region, Q);
            const float H = std::min(Q / R3, 1.0f);
            const int sources = QenOwners::FlowSourceCount(region);
            for (int i = 0; i < sources; ++i) {
                QenFlowSource fs = {};
                if (!QenOwners::FlowSource(region, i, &fs) || !(fs.strength > 0.0f)) continue;
                const float s = std::clamp(fs.strength / R3, std::min(H, 1.0f), 1.0f);
                float m = fs.level / R1;
                if (m < I) m += I * 0.25f;
                m = std::min(m, 1.0f);
                const Vec4 at = {(fs.ends[0].x + fs.ends[1].x) * 0.5f, (fs.ends[0].y + fs.ends[1].y) * 0.5f,
                                 -(fs.ends[0].z + fs.ends[1].z) * 0.5f, 0.0f};
                const ZWRegion* rg = m_map->GetRegion(region);
                const ZWRect* under = nullptr;
                for (int k = 0; rg && k < rg->rects.Count() && !under; ++k) {
                    const int32_t* ri = rg->rects.At(k);
                    const ZWRect* rc = ri ? m_map->GetRect(*ri) : nullptr;
                    if (rc && at.x >= rc->MinX() && at.x <= rc->MaxX() && at.y >= rc->MinY() && at.y <= rc->MaxY())
                        under = rc;
                }
                if (!under) continue;
                const float depth = under->base + fs.ends[1].z;
                const float dx = at.x - listener.x, dy = at.y - listener.y;
                const float u = std::sqrt(dx * dx + dy * dy);
                int sector = 0;
                if (u >= 500.0f) {
                    const float ux = dx / u, uy = dy / u;
                    const bool near = u < 2000.0f;
                    sector = ux >= 0.5f ? (near ? 3 : 7) : ux <= -0.5f ? (near ? 4 : 8) : uy >= 0.5f ? (near ? 1 : 5)
                                                                                              : (near ? 2 : 6);
                }
                Sum& a = sums[sector];
                if (!(std::isfinite(s) && std::isfinite(m) && std::isfinite(depth) && std::isfinite(at.x) &&
                      std::isfinite(at.y) && std::isfinite(at.z)))
                    continue;
                a.I += I, a.H += H, a.m += m, a.s += s, a.d += depth;
                a.position = Vec4{a.position.x + at.x, a.position.y + at.y, a.position.z + at.z, 0.0f};
                ++a.count;
            }
        }
        float spray = 0.0f;
        for (int k = 0; k < kWaterSectors; ++k) {
            Sum& a = sums[k];
            if (a.count > 0) {
                const float inv = 1.0f / float(a.count);
                a.I *= inv, a.H *= inv, a.m *= inv, a.s *= inv, a.d *= inv;
                a.position = Vec4{a.position.x * inv, a.position.y * inv, a.position.z * inv, 0.0f};
            }
        }
        for (int k = 0; k < kWaterSectors; ++k) {
            QenWaterSector& sec = m_sectors[k];
            const Sum& a = sums[k];
            if (a.count == 0) {
                bool any = false;
                for (int v = 0; v < kSectorVoices; ++v) {
                    if (sec.levels[v] - 0.05f < 0.0f) {
                        StopVoiceIf(sec.voices[v]);
                        sec.levels[v] = 0.0f;
                    } else {
                        sec.levels[v] -= 0.05f;
                        any = true;
                    }
                }
                if (!any) sec.variant = kNoVariant, sec.start = -1.0f;
                continue;
            }
            int variant = 0;
            if (a.d > t.depth[0]) variant = 1;
            if (a.d > t.depth[1]) variant = 2;
            if (a.d > t.depth[2]) variant = 5;
            if (variant >= 2)
                for (int j = 0; j < (variant == 2 ? 2 : 3); ++j)
                    if (a.m > t.level[j]) ++variant;
            Vec4 at = a.position;
            float minDistance = 250.0f;
            int loop = 1;
            if (k > 0) {
                minDistance = 1000.0f;
                if (sums[0].count > 0) {
                    const float off = k <= 4 ? 2000.0f : 4000.0f;
                    Vec4 base = sums[0].position;
                    switch ((k - 1) % 4) {
                        case 0: base.y += off; break;
                        case 1: base.y -= off; break;
                        case 2: base.x += off; break;
                        default: base.x -= off; break;
                    }
                    at = Vec4{(a.position.x + base.x) * 0.5f, (a.position.y + base.y) * 0.5f,
                              (a.position.z + base.z) * 0.5f, 0.0f};
                    loop = 0;
                }
            }
            spray = std::max(spray, a.s * a.m);
            UpdateSectorVoices(variant, sec, a.s, a.m, minDistance, a.I, loop, kStagger[k], sums[0].count > 0, at);
        }
        m_sprayLevel = spray;
    }
    if (VoiceEnded(m_sprayVoice) && m_sprayLevel > 0.0f) {
        m_sprayLevel = std::min(m_sprayLevel, 0.8f);
        const uint32_t r = uint32_t(RandomInt(-1)) & 0xFFFFu;
        m_sprayVoice = StartWaterVoice(kCueSpray + int((r * 3u) >> 16), GetCategoryVolume(1) * m_sprayLevel * zone,
                                       nullptr, 0, 0);
    }
    float w = QenOwners::FlowMasterFactor();
    if (m_spillCount > 0) w *= 0.8f;
    const float c1 = GetCategoryVolume(1);
    for (int k = 0; k < 2; ++k) {
        if (VoiceEnded(m_underWaterVoices[k])) m_underWaterVoices[k] = StartWaterVoice(kCueRumble + k, 0.0f, nullptr, 0, 1);
        SetVoiceVolume(m_underWaterVoices[k], Clamp01FiniteOrZero(c1 * m_underWaterLevels[k] * zone * w));
    }
    if (m_sprayVoice) SetVoiceVolume(m_sprayVoice, Clamp01FiniteOrZero(c1 * zone * w * std::min(m_sprayLevel, 1.0f)));
    int playing = 0;
    for (QenWaterSector& s : m_sectors)
        for (int k = 0; k < kSectorVoices; ++k) {
            if (!s.voices[k]) continue;
            SetVoiceVolume(s.voices[k], Clamp01FiniteOrZero(c1 * Clamp01FiniteOrZero(s.gain * Clamp01FiniteOrZero(s.levels[k])) * zone * w));
            ++playing;
        }
    if (playing > 0 && !m_ambienceVoicesStarted) {
        ConsolePrint("Sound: water ambience voices started (%d), output frame %llu\n", playing,
                     static_cast<unsigned long long>(AudioMixedFrames()));
        m_ambienceVoicesStarted = 1;
    }
    UpdateWaterSpills();
}

// --- Spills -------------------------------------------------------------------------------------------------------

void QenSoundSystem::UpdateWaterSpills() {
    if (m_trackedCount == 0) {
        for (int i = 0; i < m_spillCount; ++i) StopVoiceIf(m_spills[i].rumble), StopVoiceIf(m_spills[i].surf);
        m_spillCount = 0;
        return;
    }
    for (int i = 0; i < m_trackedCount; ++i)
        if (m_tracked[i].trend == 2) FadeSpills(m_tracked[i].key);
    if (!m_map) return;
    for (int i = 0; i < m_trackedCount; ++i) {
        const QenTrackedValue& tv = m_tracked[i];
        if (tv.trend > 1 || tv.last == 0.0f) continue;
        for (int e = 0; e < m_map->GetEdgeCount(); ++e) {
            const ZWEdge* edge = m_map->GetEdge(e);
            if (!edge || !edge->rect || edge->rect->region != tv.key) continue;
            ZWEdgeDescView d;
            if (!GetEdgeDescView(*m_map, e, &d) || d.disabled || d.state == 1) continue;
            CheckSpillAtEdge(e, tv.key);
        }
    }
}

void QenSoundSystem::CheckSpillAtEdge(int edge, int32_t source) {
    const ZWEdge* e = m_map ? m_map->GetEdge(edge) : nullptr;
    const ZWRect* other = e && e->rect ? m_map->GetRect(e->neighbourRect) : nullptr;
    ZWEdgeDescView d;
    if (!other || !GetEdgeDescView(*m_map, edge, &d)) return;
    const int32_t destination = other->region;
    const QenTrackedValue* dest = nullptr;
    for (int i = 0; i < m_trackedCount; ++i)
        if (m_tracked[i].key == destination) dest = &m_tracked[i];
    if (!dest) return;
    // The middle of the edge's opening on its rectangle's side, and the side's outward normal.
    const ZWRect& r = *e->rect;
    const bool alongY = e->side == 0 || e->side == 2;
    const float first = alongY ? r.MinY() : r.MinX();
    const float span = alongY ? r.MaxY() - r.MinY() : r.MaxX() - r.MinX();
    const float length = e->length > 0.0f ? e->length : span - e->offset;
    const float mid = first + e->offset + 0.5f * length;
    const float nx = e->side == 0 ? -1.0f : e->side == 2 ? 1.0f : 0.0f;
    const float ny = e->side == 1 ? -1.0f : e->side == 3 ? 1.0f : 0.0f;
    Vec4 at = {alongY ? (e->side == 0 ? r.MinX() : r.MaxX()) : mid, alongY ? mid : (e->side == 1 ? r.MinY() : r.MaxY()),
               r.base - 100.0f, 0.0f};
    if (d.position[0] != 0.0f || d.position[1] != 0.0f) at.x = d.position[0], at.y = d.position[1];
    if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z)) return;
    if (dest->trend == 2) {
        AddSpill(edge, destination, source, at);
        return;
    }
    const Vec4 inside = {at.x - nx * 50.0f, at.y - ny * 50.0f, at.z, 0.0f};
    const Vec4 outside = {at.x + nx * 50.0f, at.y + ny * 50.0f, at.z, 0.0f};
    const float hi = QenOwners::SurfaceHeight(inside), ho = QenOwners::SurfaceHeight(outside);
    if (!(std::fabs(hi - ho) > 50.0f)) return;
    const Vec4& lower = hi < ho ? inside : outside;
    if (m_map->GetRegionAtFocus(MakeVec3(lower.x, lower.y, lower.z)) == destination)
        AddSpill(edge, destination, source, at);
}

void QenSoundSystem::AddSpill(int32_t edgeKey, int32_t destination, int32_t source, const Vec4& position) {
    for (int i = 0; i < m_spillCount; ++i)
        if (m_spills[i].edgeKey == edgeKey) {
            m_spills[i].volume = std::min(m_spills[i].volume + 0.01f, 1.0f);
            return;
        }
    if (m_spillCount >= kWaterSpills || !ResolveWaterSounds()) return;
    QenWaterSpill& s = m_spills[m_spillCount++];
    s = {destination, source, edgeKey, 0, 0, GetAreaZoneScale()};
    Sound3DParams p = {};
    p.position = MakeVec3(position.x, position.y, position.z);
    p.innerRadius = 500.0f;
    p.outerRadius = 2500.0f;
    const float volume = GetCategoryVolume(1) * s.volume;
    s.rumble = StartWaterVoice(kCueSpillRumble, volume, &p, 0, 1);
    s.surf = StartWaterVoice(kCueSurf, volume, &p, 0, 1);
}

void QenSoundSystem::FadeSpills(int32_t source) {
    for (int i = m_spillCount - 1; i >= 0; --i) {
        QenWaterSpill& s = m_spills[i];
        if (s.source != source) continue;
        s.volume = std::max(s.volume - 0.01f, 0.0f);
        if (s.volume <= 0.0f) {
            StopVoiceIf(s.rumble);
            StopVoiceIf(s.surf);
            std::memmove(&m_spills[i], &m_spills[i + 1], sizeof(QenWaterSpill) * size_t(m_spillCount - i - 1));
            --m_spillCount;
        } else {
            const float v = GetCategoryVolume(1) * s.volume;
            if (s.rumble) SetVoiceVolume(s.rumble, v);
            if (s.surf) SetVoiceVolume(s.surf, v);
        }
    }
}
