// Impact, scrape and roll sounds by material pair, the bullet passes the whizz plays, splashes and the per-frame
// upkeep of the impact voices.
#include <cmath>
#include <cstring>

#include <strings.h>

#include "app/core/random.h"
#include "app/engine_frame.h"
#include "audio/engine/audio_engine.h"
#include "audio/game/qen_sound_system.h"
#include "world/map.h"

namespace {

constexpr int kMaxPairRecords = 128;
constexpr float kLightBodyMass = 20.0f;
constexpr float kSilentVolume = 0.05f;
constexpr uint32_t kWhizzTicks = 30;

// a / b, 0 for a zero or non-finite quotient: the divisors are map tuning.
float Ratio(float a, float b) {
    const float q = b != 0.0f ? a / b : 0.0f;
    return std::isfinite(q) ? q : 0.0f;
}

bool Finite(float v) { return std::isfinite(v); }

Sound3DParams Record3D(const Vec4& position, float f, float nearScale, float farScale, float nearFloor, float farFloor) {
    Sound3DParams p = {};
    p.position = MakeVec3(position.x, position.y, position.z);
    float nearD = f * nearScale, farD = f * farScale;
    if (!(nearD >= nearFloor)) nearD = nearFloor;
    if (!(farD >= farFloor)) farD = farFloor;
    p.innerRadius = Finite(nearD) ? nearD : 0.0f;
    p.outerRadius = Finite(farD) ? farD : 0.0f;
    return p;
}

bool IsCartridge(const char* name) {
    return name && (strcasecmp(name, "Bullet Cartridge") == 0 || strcasecmp(name, "Ammo Clip") == 0);
}

}  // namespace

uint32_t QenSoundSystem::PlayCollisionSound(const char* a, const char* b, int kind, Sound3DParams& params,
                                            float volume) {
    if (!m_map || !Finite(volume)) return 0;
    int32_t ida = 0, idb = 0;
    if (!FindSoundMaterial(*m_map, a, &ida) || !FindSoundMaterial(*m_map, b, &idb)) return 0;
    int64_t totals[kMaxPairRecords];
    QenCollisionSoundRecord chosen[kMaxPairRecords];
    int n = 0;
    int64_t total = 0;
    const int count = CollisionSoundRecordCount(*m_map);
    for (int i = 0; i < count && n < kMaxPairRecords; ++i) {
        QenCollisionSoundRecord r;
        if (!GetCollisionSoundRecord(*m_map, i, &r) || r.kind != kind) continue;
        if (!((r.materialA == ida && r.materialB == idb) || (r.materialA == idb && r.materialB == ida))) continue;
        total += r.weight > 0 ? r.weight : 0;
        totals[n] = total;
        chosen[n++] = r;
    }
    if (!n) return 0;
    const QenCollisionSoundRecord& r = chosen[ChooseRunningTotal(totals, n, total)];
    if (Finite(r.minVolume) && volume < r.minVolume) volume = r.minVolume;
    ZWSoundRef ref;
    if (!ResolveSound(*m_map, r.soundId, &ref)) return 0;
    const float gain = GetCategoryVolume(IsSpeechKind(ref.kind) ? 3 : 1) * volume;
    if (ref.flags & kSoundNoAudio) {
        if (ref.kind != kSoundKindUnlisted)
            AddSubtitle(uint32_t(r.soundId), ref.kind == kSoundKindDialogue ? 54u : 38u, ref.name, gain, ref.speaker);
        return 0;
    }
    if (ref.bank <= 0 || ref.bankSound < 0 || !Finite(gain)) return 0;
    const int duck = FindVoiceDuckingCategory(r.soundId);
    const uint32_t handle = PlayVoice(ref.bank, ref.bankSound, gain, &params, 1, duck, 0, 0.0f, 0);
    if (!handle) return 0;
    AddDuckingEntry(duck, 0, handle, gain, IsSpeechKind(ref.kind) ? 3 : 1);
    const Vec4 at = {params.position.x, params.position.y, params.position.z, 0.0f};
    ShowSoundSource(at, gain, params.innerRadius, params.outerRadius);
    if (ref.kind != kSoundKindUnlisted) AddSubtitle(handle, ref.kind == kSoundKindDialogue ? 22u : 6u, ref.name, gain, ref.speaker);
    return handle;
}

uint32_t QenSoundSystem::PlayImpactSound(const char* a, const char* b, float speed, float mass, const Vec4& position,
                                         float* volumeOut) {
    if (volumeOut) *volumeOut = 0.0f;
    if (!m_map || m_listenerRegion == -1 || m_impactCount >= kImpactVoices) return 0;
    int slot = -1;
    for (int i = 0; i < kImpactVoices && slot < 0; ++i)
        if (!m_impactVoices[i]) slot = i;
    if (slot < 0) return 0;
    float s[kCollisionSoundSettings];
    GetCollisionSoundSettings(*m_map, s);
    const float e = speed * speed * (mass * 0.5f) * s[kImpactEnergyScale];
    float volume = Ratio(e, s[kImpactVolumeDivisor]);
    if (volume > 1.0f) volume = 1.0f;
    float f = Ratio(e, s[kImpactDistanceDivisor]);
    if (mass < kLightBodyMass && f > 1.0f) f = 1.0f;
    Sound3DParams p =
        Record3D(position, f, s[kImpactNearScale], s[kImpactFarScale], s[kImpactNearFloor], s[kImpactFarFloor]);
    int changed = 0, culled = 0;
    Compute3DParams(p, &changed, &culled, 0, 0, nullptr, 1);
    if (culled) return 0;
    if ((p.effectFlags & kFearFilter2) && (IsCartridge(a) || IsCartridge(b))) return 0;
    if (!(volume >= kSilentVolume)) return 0;
    const uint32_t voice = PlayCollisionSound(a, b, 0, p, volume);
    if (voice) {
        m_impactVoices[slot] = voice;
        ++m_impactCount;
        if (volumeOut) *volumeOut = volume;
    }
    return voice;
}

uint32_t QenSoundSystem::PlayScrapeSound(const char* a, const char* b, float relativeSpeed, const Vec4& position,
                                         float mass, float friction) {
    if (!m_map || m_listenerRegion == -1) return 0;
    float s[kCollisionSoundSettings];
    GetCollisionSoundSettings(*m_map, s);
    float volume = Ratio(mass * friction, s[kScrapeVolumeDivisor]);
    if (volume > 1.0f) volume = 1.0f;
    const float f = Ratio(relativeSpeed * mass * friction, s[kScrapeDistanceDivisor]);
    Sound3DParams p =
        Record3D(position, f, s[kScrapeNearScale], s[kScrapeFarScale], s[kScrapeNearFloor], s[kScrapeFarFloor]);
    int changed = 0, culled = 0;
    Compute3DParams(p, &changed, &culled, 0, 0, nullptr, 1);
    if (culled || !Finite(volume)) return 0;
    return PlayCollisionSound(a, b, 1, p, volume);
}

uint32_t QenSoundSystem::PlayRollSound(const char* a, const char* b, float mass, const Vec4& position,
                                       float angularSpeed, float friction) {
    if (!m_map || m_listenerRegion == -1 || !(angularSpeed >= 1.0f)) return 0;
    float s[kCollisionSoundSettings];
    GetCollisionSoundSettings(*m_map, s);
    float volume = s[kRollVolumeScale] * friction;
    if (volume > 1.0f) volume = 1.0f;
    float f = angularSpeed * mass * friction * s[kRollDistanceScale];
    if (!Finite(f)) f = 0.0f;
    Sound3DParams p = Record3D(position, f, s[kRollNearScale], s[kRollFarScale], s[kRollNearFloor], s[kRollFarFloor]);
    int changed = 0, culled = 0;
    Compute3DParams(p, &changed, &culled, 0, 0, nullptr, 1);
    if (culled || !Finite(volume)) return 0;
    return PlayCollisionSound(a, b, 2, p, volume);
}

void QenSoundSystem::UpdateImpactVoices() {
    for (uint32_t& v : m_impactVoices) {
        if (!v || !IsVoiceStopped(v)) continue;
        v = 0;
        if (m_impactCount > 0) --m_impactCount;
    }
}

void QenSoundSystem::ClearImpactVoices() {
    std::memset(m_impactVoices, 0, sizeof m_impactVoices);
    m_impactCount = 0;
    ScopedLock lock(m_locks[5]);
    std::memset(m_bulletPasses, 0, sizeof m_bulletPasses);
}

// --- Bullet passes ---------------------------------------------------------------------------------------------

void QenSoundSystem::RegisterBulletPass(int32_t ammunition, const Vec4& point, const Vec4& direction) {
    const Vec3 l = m_listener.position;
    Vec3 u = MakeVec3(l.x - point.x, l.y - point.y, l.z - point.z);
    const float d = Vec3Length(u);
    if (!(d > 0.0f)) return;
    u = Vec3Scale(u, 1.0f / d);
    const Vec3 w = Vec3Scale(u, -1.0f);
    const float approach = u.x * direction.x + u.y * direction.y + u.z * direction.z;
    const Vec3 front = m_listener.front;
    const float ahead = w.x * front.x + w.y * front.y + w.z * front.z;
    if (!(approach > 0.0f) || !(ahead > 0.0f)) return;
    const float level = approach - (1.0f - ahead);
    if (!(level > 0.0f)) return;
    ScopedLock lock(m_locks[5]);
    for (QenBulletPass& b : m_bulletPasses) {
        if (b.time) continue;
        uint32_t now = GameTickCount.load();
        b = {level, now ? now : 1u, ammunition};
        return;
    }
}

void QenSoundSystem::UpdateBulletWhizz() {
    if (!m_locks[5].TryEnter()) return;
    const uint32_t now = GameTickCount.load();
    for (QenBulletPass& b : m_bulletPasses) {
        if (!b.time) continue;
        // An entry too old to be heard is freed too: kept, sixteen of them would silence the whizz for the level.
        if (now < b.time + kWhizzTicks) {
            Sound3DParams p = {};
            const char* cue = m_underWater ? "Underwater Bullet" : b.ammunition == 6 ? "Shotgun Bullet Wizzby" : "Bullet Wizzby";
            PlayCue(cue, m_underWater ? 0 : 1, 1, m_underWater ? nullptr : &p, b.level, 0, 1, 0, 0);
            m_lastWhizz = cue;
        }
        b.time = 0;
    }
    m_locks[5].Leave();
}

// --- Splashes --------------------------------------------------------------------------------------------------

void QenSoundSystem::PlaySplash(float speed, float mass, const Vec4& position) {
    if (!m_map || m_underWater) return;
    float s[kCollisionSoundSettings];
    GetCollisionSoundSettings(*m_map, s);
    const float e = speed * speed * mass * 0.5f * s[kImpactEnergyScale];
    float v = Ratio(e, s[kImpactVolumeDivisor]);
    if (v > 1.0f) v = 1.0f;
    const float f = Ratio(e, s[kImpactDistanceDivisor]);
    Sound3DParams p =
        Record3D(position, f, s[kImpactNearScale], s[kImpactFarScale], s[kImpactNearFloor], s[kImpactFarFloor]);
    int changed = 0, culled = 0;
    Compute3DParams(p, &changed, &culled, 0, 0, nullptr, 0);
    if (culled) return;
    const char* cue = v >= kSilentVolume ? "Default Splash" : "Small Splash";
    m_lastSplash = cue;
    m_lastSplashVolume = v * GetAreaZoneScale();
    PlayCue(cue, 1, 1, &p, m_lastSplashVolume, 0, 0, 0, 0);
}
