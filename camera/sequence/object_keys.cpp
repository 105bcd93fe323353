// The keys of Door/Wall, Content, Particle, Water and Script tracks: door openings, locks, scans,
// visibility and destruction; content visibility with its bodies, physics state and inventory
// slots and texture overrides; particle systems moved and along splines; water sources; scripts
// started, stopped and given values.
#include <cmath>
#include <cstring>

#include "camera/sequence/family_handlers.h"
#include "camera/sequence/key_payload.h"
#include "camera/sequence/object_keys.h"
#include "camera/sequence/sequence_game_services.h"
#include "camera/sequence/sequence_keys.h"
#include "models/instances/model_parts.h"
#include "render/lighting/particles/psys_game.h"
#include "world/graphs/graph_routines.h"
#include "world/map.h"
#include "world/regions/door_motion.h"
#include "world/uid_table.h"

using namespace keydata;

ContentInventories g_ContentInventories;

void InterpolateOrientation(const Vec3 from[2], const Vec3 to[2], Vec3 out[2], float fraction) {
    const Vec3 forward = Vec3Lerp(from[0], to[0], fraction);
    const Vec3 up = Vec3Lerp(from[1], to[1], fraction);
    if (!(Vec3LengthSquared(forward) > 1e-12f)) {
        out[0] = from[0], out[1] = from[1];
        return;
    }
    const Vec3 f = Vec3Normalise(forward);
    const Vec3 square = Vec3Sub(up, Vec3Scale(f, Vec3Dot(up, f)));
    if (!(Vec3LengthSquared(square) > 1e-12f)) {
        out[0] = from[0], out[1] = from[1];
        return;
    }
    out[0] = f;
    out[1] = Vec3Normalise(square);
}

bool ContentInventories::Hidden(int content) const {
    for (int h : hidden)
        if (h == content) return true;
    return false;
}

float GetEdgeWetness(ZWMap* map, int edge) {
    const ZWEdge* e = map && edge >= 0 && edge < map->GetEdgeCount() ? map->GetEdge(edge) : nullptr;
    return e ? e->wetness : 0.0f;
}
void SetEdgeWetness(ZWMap* map, int edge, float wetness) {
    ZWEdge* e = map && edge >= 0 && edge < map->GetEdgeCount() ? map->GetEdge(edge) : nullptr;
    if (e) e->wetness = wetness;
}

int ContentInventoryCount(ZWMap* map, int content) {
    const ZWContent* c = map ? map->GetContent(content) : nullptr;
    return c ? c->inventoryCount : 0;
}

void ResetContentKeyState(ZWMap* map) {
    g_ContentInventories.Clear();
    if (!map) return;
    for (int i = 0; i < map->GetContentCount(); ++i)
        if (ZWContent* c = map->GetContent(i)) c->inventoryCount = 0;
    for (int i = 0; i < map->GetEdgeCount(); ++i)
        if (ZWEdge* e = map->GetEdge(i)) e->wetness = 0.0f;
}

namespace {
// The record's hidden bit, in its flag word (the world's region models and the body maker read it) and in its
// attribute word (the links and the actors read it). The held and thrown bits stay with their owners: an actor marks
// its weapon held before it brings it into play.
constexpr uint32_t kOutOfPlayFlag = 0x4u;
}  // namespace

void HideContentItem(ZWMap* map, int content, int, int) {
    if (!g_ContentInventories.Hidden(content)) g_ContentInventories.hidden.push_back(content);
    if (ZWContent* c = map ? map->GetContent(content) : nullptr) {
        c->flags |= kOutOfPlayFlag;
        c->attributes |= kOutOfPlayFlag;
        if (c->modelInstance) SetModelInstanceHidden(ModelInstanceHandle(c->modelInstance), 1);
    }
    if (g_SequenceGameServices.disableContentCollision) g_SequenceGameServices.disableContentCollision(map, content);
}
void ShowContentItem(ZWMap* map, int content, int) {
    auto& h = g_ContentInventories.hidden;
    for (size_t i = 0; i < h.size(); ++i)
        if (h[i] == content) h.erase(h.begin() + long(i)), --i;
    if (ZWContent* c = map ? map->GetContent(content) : nullptr) {
        c->flags &= ~kOutOfPlayFlag;
        c->attributes &= ~kOutOfPlayFlag;
        if (c->modelInstance) SetModelInstanceHidden(ModelInstanceHandle(c->modelInstance), 0);
    }
    if (g_SequenceGameServices.ensureContentBody) g_SequenceGameServices.ensureContentBody(map, content);
}

namespace {

ZWEdgeDesc* TrackDoor(ZWMap* map, const ZWSequenceTrack* t) {
    if (!map || t->target < 0) return nullptr;
    return map->GetEdgeDesc(map->GetEdge(t->target));
}

void DoorSetPosition(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* key, float time) {
    ZWEdgeDesc* door = TrackDoor(map, t);
    if (!door) return;
    const uint32_t e = keydata::Event(event);
    const int leaf = I(key, 8);
    if (e == kKeyStart) {
        const int at = leaf == -1 ? 0 : leaf;
        if (at >= 0 && at < 6) SetF(key, 4, door->opening[at]);
    }
    if ((e != kKeyUpdate && e != kKeyEnd) || NoTime(time) || leaf < -1 || leaf >= 6) return;
    float value = F(key, 0);
    if (e == kKeyUpdate && KeyLength(key) != 0.0f) {
        const float s = ClampedSmooth(key, time);
        value = (1.0f - s) * F(key, 4) + s * value;
    }
    if (!std::isfinite(value)) return;
    value = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
    map->SetDoorTarget(int(door - map->GetDoor(0)), leaf, value);
    for (int k = 0; k < 6; ++k)
        if (leaf == -1 || leaf == k) door->opening[k] = value;
    ZWDoorSetFlags(*door, kZWDoorPlacementPending);
}
void DoorSetLocked(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* key, float time) {
    ZWEdgeDesc* door = TrackDoor(map, t);
    if (!door || keydata::Event(event) != kKeyStart || NoTime(time)) return;
    if (I(key, 0)) ZWDoorSetFlags(*door, kZWDoorLocked);
    else ZWDoorClearFlags(*door, kZWDoorLocked);
}
void DoorShowHide(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* key, float time) {
    if (keydata::Event(event) != kKeyStart || NoTime(time) || !map || t->target < 0 || !g_SequenceGameServices.setModelHidden) return;
    const ZWEdge* edge = map->GetEdge(t->target);
    if (!edge) return;
    const int hide = I(key, 0) != 0;
    if (edge->modelInstance) g_SequenceGameServices.setModelHidden(edge->modelInstance, hide);
    if (ZWEdgeDesc* door = map->GetEdgeDesc(edge))
        for (int k = 0; k < int(door->leafCount) && k < 6; ++k)
            if (!(door->heldMask & (1u << k)))
                if (const uint32_t model = ZWDoorLeafModel(*map, *door, k)) g_SequenceGameServices.setModelHidden(model, hide);
}
void DoorTriggerScan(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey*, float time) {
    ZWEdgeDesc* door = TrackDoor(map, t);
    if (door && keydata::Event(event) == kKeyStart && !NoTime(time)) ZWDoorStoreState(*door, 2);
}
// Start captures the edge's wetness; Start and Update then blend from it to the target.
void DoorSetWet(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* key, float time) {
    const uint32_t e = keydata::Event(event);
    if ((e != kKeyStart && e != kKeyUpdate) || NoTime(time) || !map || t->target < 0) return;
    if (!map->GetEdge(t->target)) return;
    if (e == kKeyStart) SetF(key, 4, GetEdgeWetness(map, t->target));
    const float s = SmoothStepInRange(Span(key), time);
    const float w = (1.0f - s) * F(key, 4) + s * F(key, 0);
    if (std::isfinite(w)) SetEdgeWetness(map, t->target, w);
}
void DoorDestroy(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* key, float time) {
    ZWEdgeDesc* door = TrackDoor(map, t);
    if (!door || keydata::Event(event) != kKeyStart || NoTime(time) || !g_SequenceGameServices.pushContentParts) return;
    Vec3 dir;
    EulerDegreesToAxes(&dir, nullptr, F(key, 0), F(key, 4), nullptr);
    const Vec3 impulse = Vec3Scale(dir, F(key, 8));
    if (std::isfinite(impulse.x) && std::isfinite(impulse.y) && std::isfinite(impulse.z))
        g_SequenceGameServices.pushContentParts(map, t->target, impulse);
}

constexpr uint32_t kContentHiddenFlag = 0x4;

bool ContentExists(ZWMap* map, int i) { return map && i >= 0 && map->GetContent(i) != nullptr; }

// The item's model hidden (payload flag non-zero) or shown, and its hidden flag 0x4 with it.
void ObjectKeyShowHide(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* key, float time) {
    if (keydata::Event(event) != kKeyStart || NoTime(time) || !ContentExists(map, t->target)) return;
    ZWContent* c = map->GetContent(t->target);
    const bool hide = I(key, 0) != 0;
    if (c->modelInstance && g_SequenceGameServices.setModelHidden) g_SequenceGameServices.setModelHidden(c->modelInstance, hide);
    c->flags = hide ? c->flags | kContentHiddenFlag : c->flags & ~kContentHiddenFlag;
}
void ContentShowHide(uint32_t event, ZWMap* map, ZWSequence* s, ZWSequenceTrack* t, ZWSequenceKey* key, float time) {
    ObjectKeyShowHide(event, map, s, t, key, time);
    if (keydata::Event(event) != kKeyStart || NoTime(time) || !ContentExists(map, t->target)) return;
    if (I(key, 0) == 0) {
        if (g_SequenceGameServices.ensureContentBody) g_SequenceGameServices.ensureContentBody(map, t->target);
    } else if (g_SequenceGameServices.disableContentCollision) {
        g_SequenceGameServices.disableContentCollision(map, t->target);
    }
}
// Whatever its time: a stop pass that starts the key still switches the item.
void ContentSetDynamic(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* key, float) {
    if (keydata::Event(event) != kKeyStart || !ContentExists(map, t->target)) return;
    if (g_SequenceGameServices.setContentPhysicsState)
        g_SequenceGameServices.setContentPhysicsState(map, t->target, I(key, 0) ? 2 : 1);
}
void Inventory(uint32_t event, ZWMap* map, ZWSequenceTrack* t, ZWSequenceKey* key, float time, bool fill) {
    const uint32_t e = keydata::Event(event);
    if (e == kKeyPrepare) {
        const uint32_t uid = uint32_t(I(key, 0));
        SetI(key, 4, map && uid != 0 && uid != 0xFFFFFFFFu ? map->FindIndexByUid(kUidContent, uid) : -1);
        return;
    }
    const int item = I(key, 4);
    if (e != kKeyStart || NoTime(time) || !ContentExists(map, t->target) || !ContentExists(map, item)) return;
    ZWContent* holder = map->GetContent(t->target);
    if (!holder) return;
    int at = -1;
    for (int i = 0; i < holder->inventoryCount; ++i)
        if (holder->inventory[i] == item) at = i;
    if (fill) {
        if (at >= 0 || holder->inventoryCount >= kInventorySlots) return;
        holder->inventory[holder->inventoryCount++] = int16_t(item);
        HideContentItem(map, item, 0, 1);
        return;
    }
    if (at < 0) return;
    for (int i = at; i + 1 < holder->inventoryCount; ++i) holder->inventory[i] = holder->inventory[i + 1];
    --holder->inventoryCount;
    ShowContentItem(map, item, 0);
}
void FillSlot(uint32_t e, ZWMap* m, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* k, float time) {
    Inventory(e, m, t, k, time, true);
}
void EmptySlot(uint32_t e, ZWMap* m, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* k, float time) {
    Inventory(e, m, t, k, time, false);
}
// Payload: the model part, the texture's asset reference.
void ObjectKeyOverrideTexture(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* key, float time) {
    if (keydata::Event(event) != kKeyStart || NoTime(time) || !map || t->target < 0) return;
    const ZWContent* c = map->GetContent(t->target);
    const ModelInstanceHandle h = c ? ModelInstanceHandle(c->modelInstance) : 0;
    const int32_t part = I(key, 0);
    if (h && part >= 0 && part < GetModelInstancePartCount(h))
        SetModelInstancePartTexture(h, part, map->ResolveAssetRef(I(key, 4)));
}
// Payload: the target wetness, the start captured from the item at the key's start.
void ObjectKeySetWet(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* key, float time) {
    const uint32_t e = keydata::Event(event);
    if ((e != kKeyStart && e != kKeyUpdate) || NoTime(time) || !map || t->target < 0) return;
    ZWContent* c = map->GetContent(t->target);
    if (!c) return;
    if (e == kKeyStart) SetF(key, 4, c->wetness);
    const float s = SmoothStepInRange(Span(key), time);
    const float w = (1.0f - s) * F(key, 4) + s * F(key, 0);
    if (std::isfinite(w)) c->wetness = w;
}

void ParticleMoveOnSpline(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* key, float time) {
    const uint32_t e = keydata::Event(event);
    if ((e != kKeyStart && e != kKeyUpdate) || NoTime(time) || !map || t->target < 0) return;
    ZWParticleSystemInstance* p = map->m_particleSystems.At(map->GetCurrentArea(), t->target);
    const uint32_t uid = uint32_t(I(key, 0));
    const int index = uid != 0 && uid != 0xFFFFFFFFu ? map->FindIndexByUid(kUidSpline, uid) : -1;
    const ZWSpline* spline = index >= 0 ? map->m_splines.At(map->GetCurrentArea(), index) : nullptr;
    if (!p || !spline) return;
    const float fraction = KeyLength(key) != 0.0f ? time / KeyLength(key) : 0.0f;
    Vec3 point;
    spline->GetPointAtFraction(fraction, point);
    p->position = Vec4{point.x, point.y, point.z, point.w};
    if (g_SequenceGameServices.moveParticleLight) g_SequenceGameServices.moveParticleLight(p, point);
}
void ParticleKeyTriggerBurst(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey*, float time) {
    if (keydata::Event(event) != kKeyStart || NoTime(time) || !map || t->target < 0) return;
    if (const ZWParticleSystemInstance* p = map->m_particleSystems.At(map->GetCurrentArea(), t->target)) ParticleBurst(*p);
}
// Payload: target position, start position (captured at the start), flag byte, ease-in and ease-out
// weights (used with flag 0x4; else flags 0x1 and 0x2 zero the ease-in and the ease-out).
void ParticleKeyMove(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* key, float time) {
    const uint32_t e = keydata::Event(event);
    if ((e != kKeyStart && e != kKeyUpdate) || NoTime(time) || !map || t->target < 0) return;
    ZWParticleSystemInstance* p = map->m_particleSystems.At(map->GetCurrentArea(), t->target);
    if (!p) return;
    if (e == kKeyStart) SetV(key, 16, MakeVec3(p->position.x, p->position.y, p->position.z), p->position.w);
    const uint8_t flags = key->data[32];
    const float in = flags & 0x4 ? F(key, 36) : flags & 0x1 ? 0.0f : 1.0f;
    const float out = flags & 0x4 ? F(key, 40) : flags & 0x2 ? 0.0f : 1.0f;
    const float f = EasedKeyFraction(Span(key), in, out, time);
    const Vec3 at = Vec3Lerp(V(key, 16), V(key, 0), f);
    if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z)) return;  // map data
    p->position = Vec4{at.x, at.y, at.z, 0.0f};
    if (g_SequenceGameServices.moveParticleLight) g_SequenceGameServices.moveParticleLight(p, at);
}

// Water sources: the radius and head height in the record's two runtime words after the scale, the
// enable bit in its state word, the velocity in its vector.
ZWWaterSource* Source(ZWMap* map, const ZWSequenceTrack* t) {
    return map && t->target >= 0 ? map->m_waterSources.At(map->GetCurrentArea(), t->target) : nullptr;
}
float& SourceFloat(ZWWaterSource* w, int i) { return *reinterpret_cast<float*>(&w->fileValues3[i]); }
void WaterEnable(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* key, float time) {
    ZWWaterSource* w = Source(map, t);
    if (!w || keydata::Event(event) != kKeyStart || NoTime(time)) return;
    if (I(key, 0)) w->word |= 2u;
    else w->word &= ~2u;
}
template <int Field>
void WaterScalar(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* key, float time) {
    ZWWaterSource* w = Source(map, t);
    const uint32_t e = keydata::Event(event);
    if (!w || NoTime(time)) return;
    if (e == kKeyStart) SetF(key, 4, SourceFloat(w, Field));
    if (e != kKeyUpdate) return;
    const float s = SmoothStepInRange(Span(key), time);
    SourceFloat(w, Field) = (1.0f - s) * F(key, 4) + s * F(key, 0);
}
void WaterVelocity(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack* t, ZWSequenceKey* key, float time) {
    ZWWaterSource* w = Source(map, t);
    const uint32_t e = keydata::Event(event);
    if (!w || NoTime(time)) return;
    if (e == kKeyStart) SetV(key, 16, MakeVec3(w->vector.x, w->vector.y, w->vector.z));
    if (e != kKeyUpdate) return;
    const float s = SmoothStepInRange(Span(key), time);
    const Vec3 v = Vec3Add(Vec3Scale(V(key, 16), 1.0f - s), Vec3Scale(V(key, 0), s));
    w->vector = Vec4{v.x, v.y, v.z, 0.0f};
}

// Script keys: byte 0 holds the resolved record's index + 1 (0 none), so the payload carries no
// pointer.
ZWScriptRecord* ScriptOf(ZWMap* map, const ZWSequenceKey* key) {
    const int i = I(key, 0) - 1;
    if (!map || i < 0) return nullptr;
    return map->m_areaHeaders[map->GetCurrentArea()].scriptRecords.At(i);
}
void ScriptPrepare(ZWMap* map, ZWSequenceKey* key) {
    const uint32_t uid = uint32_t(I(key, 16));
    const int i = map && uid != 0 && uid != 0xFFFFFFFFu ? map->FindIndexByUid(kUidScriptRecord, uid) : -1;
    SetI(key, 0, i >= 0 ? i + 1 : 0);
}
void StartScript(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack*, ZWSequenceKey* key, float time) {
    if (keydata::Event(event) == kKeyPrepare) return ScriptPrepare(map, key);
    if (ZWScriptRecord* r = ScriptOf(map, key); r && keydata::Event(event) == kKeyStart && !NoTime(time)) r->runtime[1] &= ~2u;
}
void StopScript(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack*, ZWSequenceKey* key, float time) {
    if (keydata::Event(event) == kKeyPrepare) return ScriptPrepare(map, key);
    if (ZWScriptRecord* r = ScriptOf(map, key); r && keydata::Event(event) == kKeyStart && !NoTime(time)) r->runtime[1] |= 2u;
}
void SetScriptVariable(uint32_t event, ZWMap* map, ZWSequence*, ZWSequenceTrack*, ZWSequenceKey* key, float time) {
    if (keydata::Event(event) == kKeyPrepare) return ScriptPrepare(map, key);
    ZWScriptRecord* r = ScriptOf(map, key);
    if (!r || keydata::Event(event) != kKeyStart || NoTime(time) || !g_SequenceGameServices.setScriptVariable) return;
    char name[65], text[77];
    Text(key, 20, 64, name);
    const int type = I(key, 84);
    float v[4] = {0, 0, 0, 0};
    text[0] = 0;
    int as = type;
    switch (type) {
    case 0: v[0] = float(I(key, 88)); break;
    case 1: v[0] = F(key, 88); break;
    case 2: v[0] = float(I(key, 88)), as = 1; break;
    case 3: v[0] = F(key, 88), v[1] = F(key, 92), v[2] = F(key, 96); break;
    case 4: Text(key, 88, 164 - 88, text); break;
    default: as = -1;
    }
    g_SequenceGameServices.setScriptVariable(r, name, as, v, text);
}

}  // namespace

void InstallEngineObjectHandlers() {
    RegisterSequenceKeyHandler(kTrackDoor, DoorSetPosition, 0);
    RegisterSequenceKeyHandler(kTrackDoor, DoorSetLocked, 1);
    RegisterSequenceKeyHandler(kTrackDoor, DoorShowHide, 2);
    RegisterSequenceKeyHandler(kTrackDoor, DoorTriggerScan, 3);
    RegisterSequenceKeyHandler(kTrackDoor, DoorSetWet, 5);
    RegisterSequenceKeyHandler(kTrackContent, ObjectKeyShowHide, 6);
    RegisterSequenceKeyHandler(kTrackContent, ObjectKeyOverrideTexture, 11);
    RegisterSequenceKeyHandler(kTrackContent, ObjectKeySetWet, 13);
    RegisterSequenceKeyHandler(kTrackParticle, ParticleKeyTriggerBurst, 1);
    RegisterSequenceKeyHandler(kTrackParticle, ParticleKeyMove, 2);
    RegisterSequenceKeyHandler(kTrackParticle, ParticleMoveOnSpline, 3);
    RegisterSequenceKeyHandler(kTrackScript, StartScript, 0);
    RegisterSequenceKeyHandler(kTrackScript, StopScript, 1);
    RegisterSequenceKeyHandler(kTrackScript, SetScriptVariable, 2);
}

void RegisterGameObjectHandlers() {
    RegisterSequenceKeyHandler(kTrackDoor, DoorDestroy, 4);
    RegisterSequenceKeyHandler(kTrackContent, ContentShowHide, 6);
    RegisterSequenceKeyHandler(kTrackContent, FillSlot, 7);
    RegisterSequenceKeyHandler(kTrackContent, EmptySlot, 8);
    RegisterSequenceKeyHandler(kTrackContent, ContentSetDynamic, 9);
    RegisterSequenceKeyHandler(kTrackWater, WaterEnable, 0);
    RegisterSequenceKeyHandler(kTrackWater, WaterScalar<0>, 1);
    RegisterSequenceKeyHandler(kTrackWater, WaterScalar<1>, 2);
    RegisterSequenceKeyHandler(kTrackWater, WaterVelocity, 3);
}
