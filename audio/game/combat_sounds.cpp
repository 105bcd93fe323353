// Combat and environment sounds: bullets hitting surfaces, characters and water, fires, water sheets and
// waterfalls on map content, ragdolls in flowing water, and the fear effect's 3D sounds and ambient bed.
#include <cmath>
#include <cstring>

#include <strings.h>

#include "audio/engine/audio_engine.h"
#include "audio/game/game_sound_map.h"
#include "audio/game/qen_sound_system.h"
#include "audio/soundsystem/sound_map_view.h"
#include "models/instances/model_parts.h"
#include "world/map.h"
#include "world/uid_table.h"

namespace {

constexpr float kBulletInner = 500.0f, kBulletOuter = 5000.0f;
constexpr float kBulletPullBack = 25.0f;
constexpr float kFireInner = 200.0f, kFireOuter = 2000.0f;
constexpr float kSheetSpacing2 = 160000.0f;  // 400 units
constexpr float kFearOn = 0.2f, kFearScale = 0.7f, kFearVolume = 0.7f;
constexpr int32_t kPyraTypeA = 11, kPyraTypeB = 14;

bool Playing(uint32_t voice) { return voice && !IsVoiceStopped(voice); }

// A water content of the pipe's sheet falls as a waterfall; its asset's file name says so, letter case folded.
bool IsSheetPipe(ZWMap& map, const ZWContent& c) {
    char name[kZWNameLength];
    return ContentAssetBaseName(map, c, name, sizeof name) && strcasecmp(name, "Wall_Sheet_Pipe") == 0;
}

}  // namespace

const char* BulletImpactSetName(int32_t ammunition) {
    switch (ammunition) {
    case 1: return "Sub Sonic";
    case 2: return "Armour Piercing";
    case 3: return "Rapid Fire";
    case 4: return "High Explosive";
    case 5: return "Nano Tech";
    case 6: return "Shotgun Shell";
    case 7:
    case 8: return "Sticky Bullet";
    default: return "Bullet";
    }
}

const char* QenSoundSystem::BulletSet(int32_t ammunition) const {
    const char* set = BulletImpactSetName(ammunition);
    int32_t id = 0;
    return m_map && FindSoundMaterial(*m_map, set, &id) ? set : "Bullet";
}

uint32_t QenSoundSystem::PlayImpactSet(const char* set, const char* surface, Sound3DParams& params, float volume) {
    m_lastImpactSet = set;
    return set && surface ? PlayCollisionSound(set, surface, 0, params, volume) : 0;
}

// The hit's surface: a character's bone nearest to the point, else the material the hit names.
const char* QenSoundSystem::BulletHitSurface(const QenBulletHit& hit, const Vec4& at, char* text, int size) {
    if (hit.actor != -1) {
        const int bone = hit.bone >= 0 ? hit.bone : GetNearestBone(hit.actor, at.x, at.y, at.z);
        GetBoneSurfaceName(hit.actor, bone, text, size);
        return text[0] ? text : nullptr;
    }
    return m_map ? SoundMaterialName(*m_map, hit.material) : nullptr;
}

// The robot antagonist (actor types 11 and 14) answers a bullet with its own cue; any other hit goes on (1) once
// the record passed the 3D rules.
int QenSoundSystem::BulletRecord(int32_t actor, Sound3DParams& p, uint32_t* voice) {
    const int32_t type = actor != -1 ? QenOwners::Type(QenOwners::FindActorById(actor)) : -1;
    if (type == kPyraTypeA || type == kPyraTypeB) {
        m_lastImpactSet = "Pyra Bullet Impact";
        const int32_t v = PlayCue("Pyra Bullet Impact", 1, 1, &p, 1.0f, 0, 1, 1, 0);
        *voice = v > 0 ? uint32_t(v) : 0;
        return 0;
    }
    int changed = 0, culled = 0;
    Compute3DParams(p, &changed, &culled, 0, 0, nullptr, 0);
    return culled ? 0 : 1;
}

uint32_t QenSoundSystem::PlayBulletImpact(int32_t ammunition, const QenBulletHit& hit, int32_t actor,
                                          const Vec4& position) {
    m_lastImpactSet = nullptr;
    if (!m_map || m_listenerRegion == -1 || SoundMaterialCount(*m_map) == 0) return 0;
    char text[kSurfaceNameChars] = {};
    QenBulletHit h = hit;
    h.actor = actor;
    const char* surface = BulletHitSurface(h, position, text, sizeof text);
    Sound3DParams p = PointParams(position, kBulletInner, kBulletOuter);
    uint32_t voice = 0;
    if (!BulletRecord(actor, p, &voice)) return voice;
    return PlayImpactSet(BulletSet(ammunition), surface, p, 1.0f);
}

uint32_t QenSoundSystem::PlayBulletHit(const QenBulletHit& hit) {
    m_lastImpactSet = nullptr;
    if (!m_map || m_listenerRegion == -1 || SoundMaterialCount(*m_map) == 0) return 0;
    Vec4 at = hit.point;
    const float len = std::sqrt(hit.direction.x * hit.direction.x + hit.direction.y * hit.direction.y +
                                hit.direction.z * hit.direction.z);
    if (len > 0.0f && std::isfinite(len)) {
        const float k = kBulletPullBack / len;
        at.x -= hit.direction.x * k, at.y -= hit.direction.y * k, at.z -= hit.direction.z * k;
    }
    const char* surface = SoundMaterialName(*m_map, hit.material);
    Sound3DParams p = PointParams(at, kBulletInner, kBulletOuter);
    uint32_t voice = 0;
    if (!BulletRecord(hit.actor, p, &voice)) return voice;
    if (m_underWater) {
        Sound3DParams q = p;
        if (const uint32_t v = PlayImpactSet("Underwater Bullet", surface, q, 1.0f)) return v;
    }
    return PlayImpactSet(BulletSet(hit.ammunition), surface, p, 1.0f);
}

uint32_t QenSoundSystem::PlayBulletWaterImpact(const Vec4& velocity, const Vec4& position) {
    if (!m_map || m_underWater) return 0;
    Sound3DParams p = PointParams(position, 0.0f, 0.0f);
    p.velocity = MakeVec3(velocity.x, velocity.y, velocity.z);
    const int32_t v = PlayCue("Bullet Impact Water", 1, 1, &p, GetAreaZoneScale(), 0, 0, 0, 0);
    return v > 0 ? uint32_t(v) : 0;
}

// --- Fires ----------------------------------------------------------------------------------------------------

void QenSoundSystem::ApplyFireQueues() {
    if (!m_locks[4].TryEnter()) return;
    for (int k = 0; k < m_fireFlagCount; ++k) {
        const QenFireFlagChange& c = m_fireFlags[k];
        for (int i = 0; i < m_fireCount; ++i) {
            QenFireEmitter& f = m_fires[i];
            if (f.key != c.key) continue;
            if (f.voice) PauseVoice(f.voice, c.silenced ? 1 : 0);
            f.flags = c.silenced ? (f.flags | 0x2u) : (f.flags & ~0x2u);
        }
    }
    for (int k = 0; k < m_fireMoveCount; ++k) {
        const QenFireMove& m = m_fireMoves[k];
        for (int i = 0; i < m_fireCount; ++i) {
            QenFireEmitter& f = m_fires[i];
            if (f.key != m.key) continue;
            f.position = m.position;
            if (m.radius > 0.0f && std::fabs(m.radius - f.radius) >= 300.0f) f.radius = m.radius;
        }
    }
    m_fireFlagCount = m_fireMoveCount = 0;
    m_locks[4].Leave();
}

void QenSoundSystem::UpdateFires() {
    if (GetState() == kSoundSuspended || !m_locks[3].TryEnter()) return;
    ApplyFireQueues();
    for (int i = m_fireCount - 1; i >= 0; --i) {
        QenFireEmitter& f = m_fires[i];
        if (f.flags & 0x2u) continue;
        const Vec4 at = {f.position.x, f.position.y, f.position.z - f.radius * 0.5f, 0.0f};
        if (!f.voice) {
            float inner = f.radius, outer = f.radius * 10.0f;
            if (outer < kFireOuter) inner = kFireInner, outer = kFireOuter;
            Sound3DParams p = PointParams(at, inner, outer);
            const int32_t v = PlayCue((f.flags & 0x1u) ? "FloatingFireSystem" : "FireSystem", 1, 1, &p, 1.0f, 0, 1, 1, 0);
            f.applied = at, f.inner = inner, f.outer = outer;
            if (v > 0) {
                f.voice = uint32_t(v);
                SetVoicePitch(f.voice, i > 0 ? 1.0f / float(i) : 1.0f);
                SetVoice3D(f.voice, p);
            }
            ShowSoundSource(at, 1.0f, inner, outer);
            continue;
        }
        // A running fire's radii become 200/2000 unless its outer radius is exactly 2000 (so a 300 fire shrinks).
        float inner = f.radius, outer = f.radius * 5.0f;
        if (outer != kFireOuter) inner = kFireInner, outer = kFireOuter;
        Sound3DParams p = PointParams(at, inner, outer);
        int changed = 0, culled = 0;
        Compute3DParams(p, &changed, &culled, 0, 0, nullptr, 0);
        if (culled) {
            StopVoice(f.voice);
            f.voice = 0;
            f.inner = inner, f.outer = outer;
            continue;
        }
        if (IsCategoryChanged(1)) SetVoiceVolume(f.voice, GetCategoryVolume(1));
        const float dx = at.x - f.applied.x, dy = at.y - f.applied.y, dz = at.z - f.applied.z;
        const float half = f.inner * 0.5f;
        if (dx * dx + dy * dy + dz * dz > half * half || inner != f.inner || outer != f.outer) {
            SetVoice3D(f.voice, p);
            f.applied = at, f.inner = inner, f.outer = outer;
        }
        ShowSoundSource(at, 1.0f, inner, outer);
    }
    m_locks[3].Leave();
}

// --- Water sheets ---------------------------------------------------------------------------------------------

void QenSoundSystem::UpdateWaterSheets() {
    if (GetState() == kSoundSuspended || !m_map) return;
    for (int i = 0; i < m_waterEmitterCount; ++i) {
        QenWaterEmitter& e = m_waterEmitters[i];
        const ZWContent* c = m_map->GetContent(m_map->FindIndexByUid(kUidContent, e.uid));
        if (!c) continue;
        bool silent = false;
        if (QenOwners::WaterSimulationSwitch(0)) {
            const float surface = QenOwners::SurfaceHeight(c->position);
            silent = surface == kNoWaterSurface || surface > -c->position.z;
        }
        const bool shown = c->modelInstance >= 1 && !IsModelInstanceHidden(ModelInstanceHandle(c->modelInstance));
        if (!Playing(e.voice)) {
            e.voice = 0;
            if (!shown || silent) continue;
            bool near = false;
            for (int k = 0; k < m_waterEmitterCount && !near; ++k) {
                const QenWaterEmitter& o = m_waterEmitters[k];
                if (k == i || !o.voice) continue;
                const ZWContent* oc = m_map->GetContent(m_map->FindIndexByUid(kUidContent, o.uid));
                if (!oc) continue;
                const float dx = oc->position.x - c->position.x, dy = oc->position.y - c->position.y,
                            dz = oc->position.z - c->position.z;
                near = dx * dx + dy * dy + dz * dz < kSheetSpacing2;
            }
            if (near) continue;
            const bool pipe = IsSheetPipe(*m_map, *c);
            Sound3DParams p = PointParams(c->position, 0.0f, 0.0f);
            const int32_t v = PlayCue(pipe ? "Waterfall" : "Water Sheet", 1, 1, &p, 1.0f, 0, 0, 1, 0);
            if (v > 0) e.voice = uint32_t(v);
        } else if (silent || !shown) {
            StopVoice(e.voice);
            e.voice = 0;
        }
    }
}

// --- Ragdolls in flowing water ----------------------------------------------------------------------------------

void QenSoundSystem::UpdateWaterRagdolls() {
    if (!m_map || m_listenerRegion == -1) return;
    if (!QenOwners::WaterSimulationSwitch(0) || !QenOwners::WaterSimulationSwitch(1)) return;
    const int n = QenOwners::LiveCount();
    for (int slot = 0; slot < n; ++slot) {
        CActor* a = QenOwners::LiveActor(slot);
        CharacterController* c = a ? QenOwners::Character(a) : nullptr;
        if (!c || !QenOwners::IsRagdoll(a) || QenOwners::IsDead(a) || QenOwners::IsCountingDown(a)) continue;
        if (!QenOwners::IsInState(c, QenOwners::kRagdollState)) continue;
        Vec4 bone = {};
        if (!QenOwners::BoneGamePosition(c, QenOwners::SoundBone(c), &bone)) continue;
        const int region = m_map->GetRegionAtFocus(MakeVec3(bone.x, bone.y, bone.z));
        if (region < 0 || !QenOwners::IsRegionWaterFlowing(region)) continue;
        const int32_t owner = a == QenOwners::Player() ? m_playerObject : QenOwners::ActorId(a);
        if (GetOwnerCueVoice("Water Ragdoll", owner) != 0) continue;
        MarkUnderWater(owner, 1);
        PlayActorSpeech(owner, "Water Ragdoll", 0, 1, 0, 0);
        m_lastRagdollOwner = owner;
    }
}

// --- Fear -----------------------------------------------------------------------------------------------------

int QenSoundSystem::PlayFearSource(const Vec4& a, const Vec4& b) {
    if (QenOwners::GlobalFearLevel() < kFearOn) return 0;
    // Stopped voices leave the list; an entry whose cue did not start stays, to be tried again at its place.
    int kept = 0;
    for (int i = 0; i < m_fearSourceCount; ++i)
        if (!m_fearSources[i].voice || !IsVoiceStopped(m_fearSources[i].voice)) m_fearSources[kept++] = m_fearSources[i];
    m_fearSourceCount = kept;
    const Vec4 at = {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f, 0.0f};
    QenFearSound* entry = nullptr;
    for (int i = 0; i < m_fearSourceCount && !entry; ++i)
        if (m_fearSources[i].position.x == at.x && m_fearSources[i].position.y == at.y &&
            m_fearSources[i].position.z == at.z)
            entry = &m_fearSources[i];
    if (entry && entry->voice) return 0;
    if (!entry) {
        if (m_fearSourceCount >= kFearSounds) return 0;
        entry = &m_fearSources[m_fearSourceCount++];
        *entry = {0, at};
    }
    Sound3DParams p = PointParams(at, 0.0f, 0.0f);
    const int32_t v = PlayCue("Fear Effect 3D Sounds", 1, 1, &p, kFearVolume, 0, 0, 1, 0);
    entry->voice = v > 0 ? uint32_t(v) : 0;
    return entry->voice ? 1 : 0;
}

void QenSoundSystem::UpdateFearAmbience() {
    const float level = QenOwners::GlobalFearLevel() * kFearScale;
    if (level < kFearOn) {
        if (m_fearAmbience != 0.0f) {
            m_fearAmbience = 0.0f;
            if (Playing(m_fearAmbientVoice)) StopVoice(m_fearAmbientVoice);
            m_fearAmbientVoice = 0;
        }
        return;
    }
    m_fearAmbience = level < 1.0f ? level : 1.0f;
    if (Playing(m_fearAmbientVoice)) {
        SetVoiceVolume(m_fearAmbientVoice, m_fearAmbience * GetPlainCategoryVolume(1));
        return;
    }
    const int32_t v = PlayCue("Fear Effect Ambient", 0, 1, nullptr, m_fearAmbience, 0, 0, 0, 0);
    m_fearAmbientVoice = v > 0 ? uint32_t(v) : 0;
}

void QenSoundSystem::ClearFearSounds() {
    for (int i = 0; i < m_fearSourceCount; ++i)
        if (m_fearSources[i].voice) StopVoice(m_fearSources[i].voice);
    m_fearSourceCount = 0;
    // The bed stops with its level: left playing at level 0, no later update would stop it.
    if (Playing(m_fearAmbientVoice)) StopVoice(m_fearAmbientVoice);
    m_fearAmbientVoice = 0;
    m_fearAmbience = 0.0f;
}
