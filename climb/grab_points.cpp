// The grab-point pool, the placement of one grab point and the per-step driver.
#include "climb/grab_points.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "app/core/world_axes.h"
#include "character/character_controller.h"
#include "character/character_loader.h"
#include "game/game_flow.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"
#include "world/map.h"
#include "world/map_records.h"

int (*g_GrabViewpointRegions)(ZWMap* map, int32_t* out, int max) = nullptr;
int (*g_GrabCharacterCount)() = nullptr;
CharacterController* (*g_GrabCharacterAt)(int i) = nullptr;

namespace {

GrabBodySlot s_slots[kGrabPoolSize];
PhysWorld* s_poolWorld = nullptr;

// The slots in use by their first id, each list in slot order (the order a search of the pool meets
// them in), and the free slots (a body and not in use) as bits: a point finds its slot, and a new
// point the first free one, without a search of the whole pool.
std::unordered_map<int32_t, std::vector<int>> s_inUseById0;
constexpr int kFreeWords = (kGrabPoolSize + 63) / 64;
uint64_t s_free[kFreeWords] = {};
int s_freeCount = 0;

void SetFree(int i, bool free) {
    const uint64_t bit = uint64_t(1) << (i % 64);
    const bool was = (s_free[i / 64] & bit) != 0;
    if (free) s_free[i / 64] |= bit;
    else s_free[i / 64] &= ~bit;
    s_freeCount += int(free) - int(was);
}

int FirstFreeSlot() {
    if (s_freeCount == 0) return -1;
    for (int w = 0; w < kFreeWords; ++w)
        if (s_free[w]) return w * 64 + __builtin_ctzll(s_free[w]);
    return -1;
}

// The last id looked up and its list (null for none): a source's points come in runs of one id. The
// map's nodes stay where they are when it grows, so the pointer holds until its node is erased.
int32_t s_lastId0 = -1;
std::vector<int>* s_lastList = nullptr;
bool s_lastValid = false;

// Slots in use counted by a hash of their first id: most ids asked for hold no slot, and a zero count says so
// without a look at the map.
constexpr int kIdBuckets = 4096;
uint16_t s_inUseByBucket[kIdBuckets] = {};
uint32_t IdBucket(int32_t id0) { return (uint32_t(id0) * 0x9E3779B1u) >> 20; }

// The slots in use by all four ids, for points that carry a second id: a table of the keys held (linear
// probing, twice the pool's size and more) naming the first slot of each, and each slot the next one with
// its key, in slot order (the order a search of the id's slots meets them in).
struct FullIdEntry {
    int32_t id[4];
    int first = -1;  // -1: empty
};
constexpr int kFullIdTable = 512;
static_assert(kFullIdTable >= 2 * kGrabPoolSize && (kFullIdTable & (kFullIdTable - 1)) == 0);
FullIdEntry s_byFullId[kFullIdTable];
int s_nextSameIds[kGrabPoolSize];

uint32_t FullIdHash(int32_t a, int32_t b, int32_t c, int32_t d) {
    uint32_t h = uint32_t(a) * 0x9E3779B1u;
    h = (h ^ uint32_t(b)) * 0x85EBCA6Bu;
    h = (h ^ uint32_t(c)) * 0xC2B2AE35u;
    h = (h ^ uint32_t(d)) * 0x27D4EB2Fu;
    return (h ^ (h >> 15)) & (kFullIdTable - 1);
}

// The entry holding the ids, or the empty one where they would go.
FullIdEntry& FullIdEntryFor(int32_t a, int32_t b, int32_t c, int32_t d) {
    for (uint32_t at = FullIdHash(a, b, c, d);; at = (at + 1) & (kFullIdTable - 1)) {
        FullIdEntry& e = s_byFullId[at];
        if (e.first < 0 || (e.id[0] == a && e.id[1] == b && e.id[2] == c && e.id[3] == d)) return e;
    }
}

void ListFullIds(int i) {
    const GrabBodySlot& slot = s_slots[i];
    FullIdEntry& e = FullIdEntryFor(slot.id0, slot.id1, slot.id2, slot.id3);
    if (e.first < 0) {
        e.id[0] = slot.id0, e.id[1] = slot.id1, e.id[2] = slot.id2, e.id[3] = slot.id3;
        e.first = i, s_nextSameIds[i] = -1;
        return;
    }
    int* link = &e.first;
    while (*link >= 0 && *link < i) link = &s_nextSameIds[*link];
    s_nextSameIds[i] = *link;
    *link = i;
}

void UnlistFullIds(int i) {
    const GrabBodySlot& slot = s_slots[i];
    FullIdEntry& e = FullIdEntryFor(slot.id0, slot.id1, slot.id2, slot.id3);
    int* link = &e.first;
    while (*link >= 0 && *link != i) link = &s_nextSameIds[*link];
    if (*link < 0) return;
    *link = s_nextSameIds[i];
    if (e.first >= 0) return;
    // The entry is empty now: later entries of its run move back so that no search stops short of them.
    uint32_t hole = uint32_t(&e - s_byFullId);
    for (uint32_t at = (hole + 1) & (kFullIdTable - 1); s_byFullId[at].first >= 0; at = (at + 1) & (kFullIdTable - 1)) {
        const FullIdEntry& m = s_byFullId[at];
        const uint32_t home = FullIdHash(m.id[0], m.id[1], m.id[2], m.id[3]);
        // m may fill the hole when its home is not within (hole, at].
        if (((at - home) & (kFullIdTable - 1)) >= ((at - hole) & (kFullIdTable - 1))) {
            s_byFullId[hole] = m;
            s_byFullId[at].first = -1;
            hole = at;
        }
    }
}

void ListInUse(int i) {
    std::vector<int>& list = s_inUseById0[s_slots[i].id0];
    list.insert(std::lower_bound(list.begin(), list.end(), i), i);
    ++s_inUseByBucket[IdBucket(s_slots[i].id0)];
    ListFullIds(i);
    if (s_lastValid && s_lastId0 == s_slots[i].id0) s_lastList = &list;
}

void UnlistInUse(int i) {
    auto it = s_inUseById0.find(s_slots[i].id0);
    if (it == s_inUseById0.end()) return;
    std::vector<int>& list = it->second;
    auto at = std::lower_bound(list.begin(), list.end(), i);
    if (at != list.end() && *at == i) {
        list.erase(at);
        --s_inUseByBucket[IdBucket(s_slots[i].id0)];
        UnlistFullIds(i);
    }
    if (list.empty()) {
        if (s_lastList == &list) s_lastValid = false;
        s_inUseById0.erase(it);
    }
}

const std::vector<int>* InUseWithId0(int32_t id0) {
    if (s_lastValid && s_lastId0 == id0) return s_lastList;
    s_lastId0 = id0, s_lastValid = true;
    if (s_inUseByBucket[IdBucket(id0)] == 0) return s_lastList = nullptr;
    auto it = s_inUseById0.find(id0);
    s_lastList = it == s_inUseById0.end() ? nullptr : &it->second;
    return s_lastList;
}
GrabPointStats s_stats;
uint32_t s_stepCount = 0;

struct GrabVolume {
    Vec3 centre, half;
    int32_t owner;
};
std::vector<GrabVolume> s_volumes;

constexpr float kGrabTwist = 0.001f;  // radians about the grab normal

Vec4 TwistAbout(const Vec3& n) {
    const float len = std::sqrt(Vec3Dot(n, n));
    const float s = std::sin(kGrabTwist * 0.5f) / len;
    return Vec4{n.x * s, n.y * s, n.z * s, std::cos(kGrabTwist * 0.5f)};
}

void SetBodyRotation(PhysRigidBody* body, const Vec4& rotation) {
    PhysTransform t = body->GetTransform();
    t.rotation = rotation;
    body->SetTransform(t);
}

void AddPropertyOnce(PhysRigidBody* body, uint32_t key, PhysPropertyValue value = PhysPropertyValue(1)) {
    if (body && !body->HasProperty(key)) body->AddProperty(key, value);
}

void RemovePropertyIfPresent(PhysRigidBody* body, uint32_t key) {
    if (body && body->HasProperty(key)) body->RemoveProperty(key);
}

void CopyOwnerProperty140(PhysRigidBody* owner, PhysRigidBody* body) {
    if (!owner) return;
    if (owner->HasProperty(kGrabKeyCarried)) AddPropertyOnce(body, kGrabKeyCarried);
    else RemovePropertyIfPresent(body, kGrabKeyCarried);
}

// The script mode is the challenge room's: the chapter to start is its practice (40) or the challenge (41).
bool IsScriptModeSet() { return GameOptions.chapterToStart == 40 || GameOptions.chapterToStart == 41; }
float MovementThreshold() { return IsScriptModeSet() ? 0.1f : 0.001f; }

PhysRigidBody* CreateGrabBody(PhysWorld* world) {
    PhysShape* shape = PhysCreateBox(MakeVec3(0.0375f, 0.0375f, 0.0375f), 0.01f);
    if (!shape) return nullptr;
    PhysBodyDesc desc;
    desc.shape = shape;
    desc.motion = kPhysMotionFixed;
    desc.filterInfo = 9;
    desc.mass = 5.0f;
    desc.angularDamping = 0.2f;
    PhysRigidBody* body = PhysRigidBody::Create(desc);
    shape->Release();
    if (!body) return nullptr;
    body->AddProperty(kGrabKeyEdge, PhysPropertyValue(1));
    // The pool keeps its own reference as well as the world's, so a slot never names a freed body
    // when the world goes first.
    if (world) world->AddBody(body, 0);
    return body;
}

}  // namespace

void CreateGrabBodyPool(PhysWorld* world) {
    DestroyGrabBodyPool();
    ++s_stepCount;
    s_poolWorld = world;
    for (int i = 0; i < kGrabPoolSize; ++i) {
        s_slots[i] = GrabBodySlot{};
        s_slots[i].body = CreateGrabBody(world);
        ResetGrabSlot(i);
    }
    s_volumes.clear();
}

namespace {

void ClearGrabSlotIndex() {
    s_inUseById0.clear();
    s_lastValid = false;
    for (uint64_t& w : s_free) w = 0;
    s_freeCount = 0;
    for (uint16_t& n : s_inUseByBucket) n = 0;
    for (FullIdEntry& e : s_byFullId) e.first = -1;
}

}  // namespace

void DestroyGrabBodyPool() {
    for (GrabBodySlot& slot : s_slots) {
        if (slot.body) {
            if (PhysWorld* w = slot.body->World()) w->RemoveBody(slot.body);
            slot.body->Release();
        }
        slot = GrabBodySlot{};
    }
    ClearGrabSlotIndex();
    ResetGrabSourceLists();
    s_poolWorld = nullptr;
    ++s_stepCount;
}

GrabBodySlot* GetGrabSlot(int i) { return i >= 0 && i < kGrabPoolSize ? &s_slots[i] : nullptr; }

void ResetGrabSlot(int i) {
    GrabBodySlot* slot = GetGrabSlot(i);
    if (!slot) return;
    if (slot->inUse) UnlistInUse(i);
    SetFree(i, slot->body != nullptr);
    slot->inUse = slot->touched = false;
    if (slot->body) {
        slot->body->ClearProperties();
        // A recycled slot must not name a body that may have been freed since.
        slot->body->SetUserData(nullptr);
    }
    slot->owner = nullptr;
    slot->id0 = slot->id1 = slot->id2 = slot->id3 = -1;
}

void ClearGrabTouchedFlags() {
    for (GrabBodySlot& slot : s_slots) slot.touched = false;
    ++s_stepCount;
}

uint32_t GrabStepCount() { return s_stepCount; }

void ReleaseUntouchedGrabSlots() {
    for (int i = 0; i < kGrabPoolSize; ++i) {
        GrabBodySlot& slot = s_slots[i];
        if (!slot.body || !slot.inUse || slot.touched) continue;
        slot.body->SetPosition(MakeVec3(0, 0, 0));
        ResetGrabSlot(i);
    }
}

int ReleaseGrabSlotsOf(const PhysRigidBody* owner) {
    if (!owner) return 0;
    int n = 0;
    for (int i = 0; i < kGrabPoolSize; ++i) {
        GrabBodySlot& slot = s_slots[i];
        if (!slot.inUse || slot.owner != owner) continue;
        if (slot.body) slot.body->SetPosition(MakeVec3(0, 0, 0));
        ResetGrabSlot(i);
        ++n;
    }
    return n;
}

int32_t CountGrabSlotsInUse() {
    int32_t n = 0;
    for (const GrabBodySlot& slot : s_slots) n += slot.inUse ? 1 : 0;
    return n;
}

Vec3 GrabBodyNormal(const PhysRigidBody* body) {
    if (!body) return MakeVec3(0, 0, 0);
    Vec4 q = body->GetRotation();
    if (q.w < 0.0f) q = Vec4{-q.x, -q.y, -q.z, -q.w};
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    if (len <= 0.0f) return MakeVec3(0, 0, 0);
    return MakeVec3(q.x / len, q.y / len, q.z / len);
}

GrabReach GrabReachOf(const GrabCharacter& c) {
    GrabReach r;
    r.outer = Vec3Add(c.position, MakeVec3(0, 0, 1));
    const auto add = [&r](const Vec3& centre, float radius) {
        r.centres[r.count] = centre, r.radii2[r.count] = radius * radius, r.radii[r.count++] = radius;
    };
    for (int h = 0; h < 2; ++h)
        if (c.hasHand[h]) add(c.hands[h], 1.0f);
    const Vec3 q1 = Vec3Add(Vec3Add(c.position, Vec3Scale(c.forward, 0.5f)), c.up);
    float radius = 2.0f;
    if (c.movementFlags & 0x300u) radius = 4.0f;
    else if (c.weaponState == 0 && c.stance == 2) radius = 3.0f;
    add(q1, radius);
    add(Vec3Add(q1, c.up), radius);
    for (int i = 0; i < r.count; ++i) {
        const float room = 5.0f - 0.01f - r.radii[i];
        if (room > 0.0f && GrabDistance2(r.centres[i], r.outer) < room * room) r.insideOuter |= 1u << i;
    }
    return r;
}

bool IsGrabPointInReach(const GrabCharacter& c, const Vec3& p) { return IsInGrabReach(GrabReachOf(c), p); }

bool AreGrabPointsOutOfReach(const GrabCharacter& c, const Vec3& a, const Vec3& b, const Vec3& m, float within) {
    // Every such point lies within the farther end's distance from m, plus `within`, of m.
    const float ends = std::sqrt(std::fmax(Vec3Dot(Vec3Sub(a, m), Vec3Sub(a, m)), Vec3Dot(Vec3Sub(b, m), Vec3Sub(b, m))));
    return ClassifyGrabBall(GrabReachOf(c), m, ends + std::fmax(within, 0.0f)) == kGrabBallOut;
}

int FindGrabSlotAtPoint(const Vec3& position, const Vec3& normal, int32_t id0) {
    const std::vector<int>* list = InUseWithId0(id0);
    if (!list) return -1;
    for (int i : *list) {
        const GrabBodySlot& slot = s_slots[i];
        if (!slot.body) continue;
        const Vec3 d = Vec3Sub(slot.body->GetPosition(), position);
        if (Vec3Dot(d, d) > 1e-6f) continue;
        if (Vec3Dot(GrabBodyNormal(slot.body), normal) > 0.999f) return i;
    }
    return -1;
}

bool PlaceGrabPoint(const Vec3& position, const GrabPointRequest& r) {
    const GrabCharacter* c = r.character;
    if (!c || !(r.reach ? IsInGrabReach(*r.reach, position) : IsGrabPointInReach(*c, position))) return true;
    const float threshold = MovementThreshold();
    const bool hasNormal = Vec3Dot(r.normal, r.normal) > 0.0f;
    if (r.id1 == -1) {
        const int i = FindGrabSlotAtPoint(position, r.normal, r.id0);
        if (i >= 0) {
            s_slots[i].touched = true;
            return true;
        }
    } else {
        if (r.owner) AddPropertyOnce(r.owner, kGrabKeyOwnerPlaced);
        const int first = r.id0 >= 0 && InUseWithId0(r.id0) ? FullIdEntryFor(r.id0, r.id1, r.id2, r.id3).first : -1;
        for (int i = first; i >= 0; i = s_nextSameIds[i]) {
            GrabBodySlot& slot = s_slots[i];
            if (!slot.body || !slot.body->HasProperty(kGrabKeyEdge)) continue;
            const Vec3 v = Vec3Scale(Vec3Sub(position, slot.body->GetPosition()), 30.0f);
            const float s = Vec3Dot(v, v);
            if (s > threshold) AddPropertyOnce(slot.body, kGrabKeyMoving, PhysPropertyValue::Float(s));
            else RemovePropertyIfPresent(slot.body, kGrabKeyMoving);
            // A point placed again where its body stands (its box at rest) leaves Bullet as the two sets
            // would with one broad-phase update.
            if (!hasNormal || !slot.body->RepeatTransform(PhysTransform{position, TwistAbout(r.normal)})) {
                slot.body->SetPosition(position);
                if (hasNormal) SetBodyRotation(slot.body, TwistAbout(r.normal));
            }
            CopyOwnerProperty140(r.owner, slot.body);
            slot.touched = true;
            return true;
        }
    }
    if (c->traversalFlags & 4u) return true;
    // Every slot of the pool may be handed out.
    const int free = FirstFreeSlot();
    if (free < 0) {
        ++s_stats.dropped;
        return false;
    }
    GrabBodySlot& slot = s_slots[free];
    PhysRigidBody* body = slot.body;
    slot.inUse = true;
    body->SetPosition(position);
    AddPropertyOnce(body, uint32_t(r.key));
    if (r.key != kGrabKeyRung) AddPropertyOnce(body, kGrabKeyPoint);
    if (r.flag106) AddPropertyOnce(body, kGrabKeyFlag106);
    SetBodyRotation(body, hasNormal ? TwistAbout(r.normal) : Vec4{0, 0, 0, 1});
    slot.id0 = r.id0, slot.id1 = r.id1, slot.id2 = r.id2, slot.id3 = r.id3;
    SetFree(free, false);
    ListInUse(free);
    slot.touched = true;
    ++s_stats.placed;
    for (uint32_t k = 0; k < r.extraKeyCount && r.extraKeys; ++k)
        if (r.extraKeys[k] != 0) AddPropertyOnce(body, uint32_t(r.extraKeys[k]));
    if (r.id0 != -1 && r.owner) {
        slot.owner = r.owner;
        // The owner link is an address: it lives in the pointer-sized user data, never in a property.
        body->SetUserData(r.owner);
        const Vec3 lv = r.owner->GetLinearVelocity();
        const float s = Vec3Dot(lv, lv);
        if (s > threshold) AddPropertyOnce(body, kGrabKeyMoving, PhysPropertyValue::Float(s));
        if (c->inStates104Or116) {
            r.owner->Activate();
            r.owner->SetLinearVelocity(MakeVec3(0, 0, 0));
            r.owner->SetAngularVelocity(MakeVec3(0, 0, 0));
        }
        CopyOwnerProperty140(r.owner, body);
    }
    if (r.width > 0.0f) AddPropertyOnce(body, kGrabKeyWidth, PhysPropertyValue::Float(r.width));
    if (r.depth > 0.0f) AddPropertyOnce(body, kGrabKeyDepth, PhysPropertyValue::Float(r.depth));
    if (r.slope > -1e10f && std::fabs(r.slope) > 0.0871557f) AddPropertyOnce(body, kGrabKeySlope);
    if (r.id1 != -1) AddPropertyOnce(body, kGrabKeyId1, PhysPropertyValue(uint64_t(uint32_t(r.id1))));
    if (r.id2 != -1) AddPropertyOnce(body, kGrabKeyId2, PhysPropertyValue(uint64_t(uint32_t(r.id2))));
    return true;
}

bool IsGrabPoolClosedTo(int32_t id0) { return s_freeCount == 0 && !InUseWithId0(id0); }

void DropGrabPoints(const GrabPointRequest& r, int n) {
    if (n <= 0 || !r.character) return;
    if (r.id1 != -1 && r.owner) AddPropertyOnce(r.owner, kGrabKeyOwnerPlaced);
    if (!(r.character->traversalFlags & 4u)) s_stats.dropped += n;
}

namespace {

int FindRegionUnderCharacter(const GrabCharacter& c, ZWMap* map) {
    Vec3 probe = PhysicsToGame(c.position);
    probe.z -= (c.traversalFlags & 4u) ? 62.5f : 25.0f;
    const int rect = map->FindRectAtPoint(probe, map->m_defaultRangeLow, map->m_defaultRangeHigh);
    if (rect < 0) return -1;
    const int region = map->GetRectRegion(rect);
    if (region < 0) return -1;
    const int triggers = map->GetAreaTriggerCount(region);
    for (int i = 0; i < triggers; ++i) {
        const AreaTrigger* t = map->GetAreaTrigger(region, i);
        if (t && (t->flags & 0x8000u) && t->ContainsPoint(probe)) {
            if ((c.stateFlags & 0x200u) && c.noGrabZone) *c.noGrabZone = 1;
            return -1;
        }
    }
    return region;
}

}  // namespace

void FindGrabRegions(const GrabCharacter& c, ZWMap* map, int32_t regions[kGrabMaxRegions]) {
    for (int i = 0; i < kGrabMaxRegions; ++i) regions[i] = -1;
    if (!map || !g_GrabViewpointRegions) return;
    int32_t seen[8];
    if (g_GrabViewpointRegions(map, seen, 1) < 1) return;
    const int under = FindRegionUnderCharacter(c, map);
    if (under < 0) return;
    regions[0] = under;
    const int seenCount = g_GrabViewpointRegions(map, seen, 8);
    if (seenCount <= 0) return;
    const Vec3 game = PhysicsToGame(c.position);
    const Vec3 side = MakeVec3(c.right.x, c.right.y, -c.right.z), ahead = MakeVec3(c.forward.x, c.forward.y, -c.forward.z);
    const Vec3 probes[4] = {Vec3Add(game, Vec3Scale(side, 500.0f)), Vec3Sub(game, Vec3Scale(side, 500.0f)), Vec3Add(game, Vec3Scale(ahead, 500.0f)),
                            Vec3Sub(game, Vec3Scale(ahead, 500.0f))};
    int n = 1;
    for (const Vec3& p : probes) {
        if (n >= kGrabMaxRegions) break;
        const int r = map->GetRegionAtFocus(p);
        if (r == -1) continue;
        bool listed = false, visible = false;
        for (int i = 0; i < n; ++i) listed |= regions[i] == r;
        for (int i = 0; i < seenCount && i < 8; ++i) visible |= seen[i] == r;
        if (!listed && visible) regions[n++] = r;
    }
}

void ProcessGrabCharacter(ZWMap* map, const GrabCharacter& c) {
    if (c.grabSenseFlags == 0) return;
    if (c.behaviourState == 104 && c.gripTime > 1.0f && c.gripSlotsSet) return;
    int32_t regions[kGrabMaxRegions];
    FindGrabRegions(c, map, regions);
    ProcessGrabRegions(map, regions, c);
    AddGrabPointsInRegions(regions, map, c);
}

void FillGrabCharacter(CharacterController& cc, GrabCharacter& out) {
    out = GrabCharacter{};
    out.controller = &cc;
    out.position = MakeVec3(cc.rootPosition.x, cc.rootPosition.y, cc.rootPosition.z);
    out.forward = MakeVec3(cc.forwardAxis.x, cc.forwardAxis.y, cc.forwardAxis.z);
    out.right = MakeVec3(cc.rightAxis.x, cc.rightAxis.y, cc.rightAxis.z);
    out.up = MakeVec3(cc.upAxisWorld.x, cc.upAxisWorld.y, cc.upAxisWorld.z);
    for (int h = 0; h < 2; ++h) {
        bool has = false;
        const Vec4 p = cc.handBones[h] >= 0 ? cc.GetBoneBodyPosition(cc.handBones[h], &has) : Vec4{};
        out.hasHand[h] = has;
        out.hands[h] = MakeVec3(p.x, p.y, p.z);
    }
    out.grabSenseFlags = cc.grabSenseFlags;
    out.traversalFlags = cc.traversalFlags;
    out.stateFlags = cc.grabStateFlags;
    out.movementFlags = cc.movementFlags;
    out.weaponState = cc.weaponStateWord;
    out.stance = cc.stanceWord;
    out.behaviourState = cc.currentState;
    out.gripTime = cc.bothHandsTime;
    out.gripSlotsSet = cc.manipulationHands[0] >= 0 && cc.manipulationHands[1] >= 0;
    out.inStateGroup2 = cc.IsInStateGroup2() != 0;
    out.inStates104Or116 = cc.IsInStates104Or116() != 0;
    out.noGrabZone = &cc.noGrabZone;
}

void UpdateGrabPoints(ZWMap* map, PhysWorld* world) {
    if (!map || !world) return;
    ClearGrabTouchedFlags();
    CharacterController* list[kGrabMaxCharacters];
    int n = 0;
    if (CharacterController* player = GetPlayerCharacterController()) list[n++] = player;
    const int rows = g_GrabCharacterCount ? g_GrabCharacterCount() : 0;
    for (int i = 0; i < rows && n < kGrabMaxCharacters; ++i) {
        CharacterController* c = g_GrabCharacterAt ? g_GrabCharacterAt(i) : nullptr;
        if (c && c != list[0] && c->actor.live) list[n++] = c;
    }
    for (int i = 0; i < n; ++i) {
        GrabCharacter view;
        FillGrabCharacter(*list[i], view);
        ProcessGrabCharacter(map, view);
    }
    ReleaseUntouchedGrabSlots();
    ++s_stats.steps;
    int32_t held = 0, rungs = 0, edges = 0, hangs = 0;
    for (const GrabBodySlot& slot : s_slots) {
        if (!slot.inUse || !slot.body) continue;
        ++held;
        rungs += slot.body->HasProperty(kGrabKeyRung) ? 1 : 0;
        edges += slot.body->HasProperty(kGrabKeyEdge) ? 1 : 0;
        hangs += slot.body->HasProperty(kGrabKeyHang) ? 1 : 0;
    }
    if (held > s_stats.maxHeld) s_stats.maxHeld = held;
    if (rungs > s_stats.maxRungs) s_stats.maxRungs = rungs;
    if (edges > s_stats.maxEdges) s_stats.maxEdges = edges;
    if (hangs > s_stats.maxHangs) s_stats.maxHangs = hangs;
}

GrabPointStats& GetGrabPointStats() { return s_stats; }
void ResetGrabPointStats() { s_stats = GrabPointStats{}; }

void AddGrabVolume(const Vec3& lo, const Vec3& hi, int32_t ownerKey) {
    s_volumes.push_back({Vec3Scale(Vec3Add(lo, hi), 0.5f), Vec3Scale(Vec3Sub(hi, lo), 0.5f), ownerKey});
}

void RemoveGrabVolumes(int32_t ownerKey) {
    for (size_t i = s_volumes.size(); i-- > 0;)
        if (s_volumes[i].owner == ownerKey) s_volumes.erase(s_volumes.begin() + long(i));
}

void ClearGrabVolumes() { s_volumes.clear(); }
int32_t GrabVolumeCount() { return int32_t(s_volumes.size()); }
