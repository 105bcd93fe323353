#include "models/characters/character_effects.h"

#include <cmath>
#include <cstring>

#include "render/position_tracker.h"

CharacterEffectServices g_CharacterEffectServices = {};

namespace {

CharacterEffects s_effects = {};

struct WetSlot {
    int32_t bone;
    int head;
    float height;
    Vec4 offset;
};
const WetSlot kWetSlotTable[kWetSlots] = {
    {17, 0, 0.5f, {}},  {18, 0, 0.5f, {}},  {15, 0, 0.6f, {}},  {16, 0, 0.66f, {}},
    {5, 0, 0.2f, {}},   {4, 0, 0.2f, {}},   {7, 0, 0.05f, {}},  {8, 0, 0.05f, {}},
    {12, 1, 0.9f, {10, 7, 4, 0}}, {12, 1, 0.9f, {10, 7, -9, 0}}, {12, 1, 0.9f, {10, -6, -3, 0}},
};
constexpr float kWetBaseRate = 5.0f, kWetMaxRate = 10.0f, kWetFullSpeed = 400.0f, kWetSpeedFactor = 0.5f;

bool Valid(EffectHandle h) { return h.index >= 1 && h.index <= 1024 && g_CharacterEffectServices.valid && g_CharacterEffectServices.valid(h); }

void SetFlagOnce(EffectHandle h, uint32_t flag) {
    if (!g_CharacterEffectServices.flags || !g_CharacterEffectServices.setFlags) return;
    const uint32_t f = g_CharacterEffectServices.flags(h);
    if (!(f & flag)) g_CharacterEffectServices.setFlags(h, f | flag);
}

// The start that smoke and blood share: the system must be valid before it takes an entry (a system that did not
// start leaves none behind).
int StartTracked(EffectEntry* list, int32_t& count, int32_t max, const char* name, const ParticleStartRecord& record,
                 float scale, CharacterController* c, int32_t bone, const Vec4& position) {
    if (count >= max || !g_CharacterEffectServices.start) return 0;
    const EffectHandle h = g_CharacterEffectServices.start(name, record, scale);
    if (!Valid(h)) return 0;
    SetFlagOnce(h, kEffectTrackedFlag);
    EffectEntry& e = list[count++];
    e.handle = h;
    e.tracker = g_CharacterEffectServices.track ? g_CharacterEffectServices.track(c, bone, position) : nullptr;
    e.owner = e.tracker ? c : nullptr;
    e.bone = bone;
    if (g_CharacterEffectServices.restartPending && g_CharacterEffectServices.restartPending(h) && !(g_CharacterEffectServices.ended && g_CharacterEffectServices.ended(h)) && g_CharacterEffectServices.restart) g_CharacterEffectServices.restart(h);
    return 1;
}

void FollowTrackers(EffectEntry* list, int32_t& count, bool fade) {
    for (int32_t i = 0; i < count;) {
        EffectEntry& e = list[i];
        if (!Valid(e.handle) || (g_CharacterEffectServices.ended && g_CharacterEffectServices.ended(e.handle))) {
            if (g_CharacterEffectServices.dropTracker) g_CharacterEffectServices.dropTracker(e.tracker);
            std::memmove(&list[i], &list[i + 1], sizeof(EffectEntry) * size_t(count - i - 1));
            --count;
            continue;
        }
        Vec4 p;
        if (e.tracker && e.tracker->GetPosition(p) && g_CharacterEffectServices.setPosition) g_CharacterEffectServices.setPosition(e.handle, p);
        if (fade && g_CharacterEffectServices.rate && g_CharacterEffectServices.setRate) {
            const float r = g_CharacterEffectServices.rate(e.handle);
            if (r > 4.0f) g_CharacterEffectServices.setRate(e.handle, r - 0.26666668f);
        }
        ++i;
    }
}

int Retrack(EffectEntry* list, int32_t count, CharacterController* from, CharacterController* to) {
    int moved = 0;
    for (int32_t i = 0; i < count; ++i) {
        EffectEntry& e = list[i];
        if (!from || e.owner != from || !e.tracker) continue;
        Vec4 p{};
        const bool placed = e.tracker->GetPosition(p) != 0;
        if (g_CharacterEffectServices.dropTracker) g_CharacterEffectServices.dropTracker(e.tracker);
        e.tracker = nullptr;
        e.owner = nullptr;
        if (!to || !placed || !g_CharacterEffectServices.track) continue;
        e.tracker = g_CharacterEffectServices.track(to, e.bone, p);
        if (e.tracker) e.owner = to, ++moved;
    }
    return moved;
}

}  // namespace

int MoveCharacterEffectTrackers(CharacterController* from, CharacterController* to) {
    return Retrack(s_effects.smoke, s_effects.smokeCount, from, to) + Retrack(s_effects.blood, s_effects.bloodCount, from, to);
}

CharacterEffects& GetCharacterEffects() { return s_effects; }

void ResetCharacterEffects(int32_t bodyModel, int32_t headModel, const WetnessRecord* wetness, int mapPresent) {
    s_effects = CharacterEffects{};
    s_effects.bodyModel = bodyModel;
    s_effects.headModel = headModel;
    s_effects.wetness = wetness;
    s_effects.mapPresent = mapPresent;
}

int StartCorpseSmoke(CharacterController* c, int32_t bone, const Vec4& position) {
    ParticleStartRecord r;
    BuildProjectileSpawn(r, position, {1, 0, 0, 0}, {0, 1, 0, 0}, {0.1f, 0.1f, 0, 0}, {10, 10, 0, 0}, {}, 30);
    return StartTracked(s_effects.smoke, s_effects.smokeCount, kCorpseSmokeMax, "Corpse_Smoke", r, 100.0f, c, bone,
                        position);
}

int32_t UnderwaterBloodCount(float strength) {
    const int32_t n = int32_t(strength * 14.0f + 0.5f);
    return n < 1 ? 1 : n;
}

int StartUnderwaterBlood(float strength, int32_t modelHandle, int32_t bone, const Vec4& position) {
    if (s_effects.bloodCount >= kUnderwaterBloodMax) return 0;
    // A model instance that no character owns has no ragdoll to follow.
    CharacterController* c = g_CharacterEffectServices.ownerOfModel ? g_CharacterEffectServices.ownerOfModel(modelHandle) : nullptr;
    if (!c) return 0;
    ParticleStartRecord r;
    BuildProjectileSpawn(r, position, {1, 0, 0, 0}, {0, 1, 0, 0}, {0.1f, 0.1f, 0.1f, 0}, {}, {},
                         UnderwaterBloodCount(strength));
    return StartTracked(s_effects.blood, s_effects.bloodCount, kUnderwaterBloodMax, "UW_Blood", r, 100.0f, c, bone,
                        position);
}

int StartPlayerWetEffect(int slot) {
    if (!s_effects.mapPresent || slot < 0 || slot >= kWetSlots || !g_CharacterEffectServices.start) return 0;
    ParticleStartRecord r;
    BuildProjectileSpawn(r, {}, {1, 0, 0, 0}, {0, 1, 0, 0}, {2, 2, 2, 0}, {}, {}, -1);
    const EffectHandle h = g_CharacterEffectServices.start("Marra_Wet", r, 0.0f);
    EffectEntry& e = s_effects.wet[slot];
    e.handle = h;
    if (h.index == 0) return 0;
    SetFlagOnce(h, kEffectWetFlag);
    const WetSlot& w = kWetSlotTable[slot];
    CharacterController* c = g_CharacterEffectServices.ownerOfModel ? g_CharacterEffectServices.ownerOfModel(w.head ? s_effects.headModel : s_effects.bodyModel) : nullptr;
    e.tracker = g_CharacterEffectServices.track ? g_CharacterEffectServices.track(c, w.bone, Vec4{}) : nullptr;
    if (e.tracker) e.tracker->SetOffset(w.offset);
    return 1;
}

float WetSlotWetness(const WetnessRecord* record, int slot) {
    if (!record || slot < 0 || slot >= kWetSlots) return 0.0f;
    const int32_t n = record->count < 0 ? 0 : (record->count > 5 ? 5 : record->count);
    for (int32_t b = n - 1; b >= 0; --b)
        if (1.0f - record->bands[b].level >= kWetSlotTable[slot].height) return record->bands[b].amount;
    return 0.0f;
}

float WetEmissionRate(float speed, float wetness) {
    const float r = kWetBaseRate + (kWetMaxRate - kWetBaseRate) * (kWetSpeedFactor * speed / kWetFullSpeed);
    return (r < kWetMaxRate ? r : kWetMaxRate) * wetness;
}

void UpdateCharacterEffects() {
    for (int slot = 0; slot < kWetSlots; ++slot) {
        EffectEntry& e = s_effects.wet[slot];
        const float wet = WetSlotWetness(s_effects.wetness, slot);
        if (e.handle.index == 0 && wet > 0.0f && !StartPlayerWetEffect(slot)) break;
        if (!Valid(e.handle)) continue;
        if (wet > 0.0f) {
            Vec4 p, v;
            if (e.tracker && e.tracker->GetPosition(p) && g_CharacterEffectServices.setPosition) g_CharacterEffectServices.setPosition(e.handle, p);
            float speed = 0.0f;
            Vec3 d = MakeVec3(0, 0, 1);
            if (e.tracker && e.tracker->GetVelocity(v)) {
                speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
                if (speed > 0.0f) d = MakeVec3(v.x / speed, v.y / speed, v.z / speed);
            }
            if (g_CharacterEffectServices.setEmission) g_CharacterEffectServices.setEmission(e.handle, d, kWetSpeedFactor * speed);
            if (g_CharacterEffectServices.setRate) g_CharacterEffectServices.setRate(e.handle, WetEmissionRate(speed, wet));
        } else {
            if (g_CharacterEffectServices.setRate) g_CharacterEffectServices.setRate(e.handle, 0.0f);
            if (g_CharacterEffectServices.liveParticles && g_CharacterEffectServices.liveParticles(e.handle) > 0) continue;
            if (g_CharacterEffectServices.release) g_CharacterEffectServices.release(e.handle);
            if (g_CharacterEffectServices.dropTracker) g_CharacterEffectServices.dropTracker(e.tracker);
            e = EffectEntry{};
        }
    }
    FollowTrackers(s_effects.blood, s_effects.bloodCount, false);
    FollowTrackers(s_effects.smoke, s_effects.smokeCount, true);
}
