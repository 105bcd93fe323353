#include "ai/interaction_candidates.h"

#include <cmath>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "camera/sequence/object_keys.h"
#include "character/character_controller.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/spatial/map_ray.h"

namespace {

// The door asset's flag bits the search tests, and the trigger's hacking bit.
constexpr uint32_t kDoorUsable = 0x20u, kDoorFreeWithoutLock = 0x800u, kDoorLockedBits = 0x10u | 0x08u;
constexpr uint32_t kTriggerHackable = 0x08u;
constexpr int32_t kUseKindWindow = 2;
constexpr float kBodyReachSq = 90000.0f, kBodyStillSq = 25.0f, kDoorReachFactor = 500.0f;

float DistanceSq(const Vec3& a, const Vec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// The outward normal of a rectangle's side 0..3 (min x, min y, max x, max y).
Vec3 SideNormal(int32_t side) {
    switch (side & 3) {
    case 0: return MakeVec3(1, 0, 0);
    case 1: return MakeVec3(0, 1, 0);
    case 2: return MakeVec3(-1, 0, 0);
    default: return MakeVec3(0, -1, 0);
    }
}

// The door's box from the edge itself while its asset has no model size yet: the edge's ends on the floor and its
// height (a door's usual 200 where the edge runs to the rectangle's top).
constexpr float kDefaultDoorHeight = 200.0f;
bool EdgeSpanBox(const ZWEdge& e, Vec3 corners[4]) {
    Vec3 low, high;
    if (!e.GetEndpoints(low, high)) return false;
    const float height = e.height != 0.0f ? std::fabs(e.height) : kDefaultDoorHeight;
    corners[0] = MakeVec3(low.x, low.y, low.z - height);
    corners[1] = MakeVec3(high.x, high.y, high.z - height);
    corners[2] = low;
    corners[3] = high;
    return true;
}

void AddTrigger(ZWMap& map, int32_t region, const Vec3& p, InteractionCandidate* list, int32_t& count) {
    const int n = map.GetAreaTriggerCount(region);
    for (int i = 0; i < n; ++i) {
        const AreaTrigger* t = map.GetAreaTrigger(region, i);
        if (!t || !(t->flags & kTriggerHackable) || !t->ContainsPoint(p)) continue;
        // Its index in the current area's trigger list.
        int32_t index = -1;
        const int area = map.GetCurrentArea();
        for (int k = 0; area >= 0 && area < kZWMaxAreas && k < map.m_triggers.count[area]; ++k)
            if (map.m_triggers.At(area, k) == t) index = k;
        InsertInteractionCandidate(count, list, InteractionCandidate{kInteractTrigger, index, 0.0f});
        return;
    }
}

// Whether the door asset of the edge passes the use tests.
bool DoorUsable(ZWMap& map, const ZWEdge& e, const InteractionContext& context) {
    const ZWAsset* asset = map.GetAssetOfKind(2, e.assetRef);
    const ZWDoor* door = map.GetDoor(e.doorRecord);
    if (!asset || !door) return false;
    const uint32_t flags = asset->flags;
    const uint32_t lock = door->accessLevel;
    if (!(flags & kDoorUsable)) return false;
    if (!(flags & kDoorFreeWithoutLock) && (lock == 0 || lock == 2)) return false;
    const uint32_t parts = door->leafCount > 6 ? 6 : door->leafCount;
    if (door->heldMask & ((1u << parts) - 1u)) return false;
    if (lock == 0 && (flags & kDoorLockedBits)) return false;
    if (context.restricted) {
        const int32_t collectable = int32_t(door->doorIds[0]);
        if (collectable == 0 || !context.collectableFound || !context.collectableFound(collectable)) return false;
    }
    return true;
}

void AddDoor(ZWMap& map, int32_t region, const Vec3& p, InteractionCandidate* list, int32_t& count,
             const InteractionContext& context) {
    int32_t best = -1;
    float bestSq = 0.0f, bestReach = 0.0f;
    for (int i = 0; i < map.GetEdgeCount(); ++i) {
        const ZWEdge* e = map.GetEdge(i);
        if (!e || !e->rect || e->assetRef == -1 || e->doorRecord == -1) continue;
        const ZWAsset* asset = map.GetAssetOfKind(2, e->assetRef);
        if (!asset || int32_t(asset->flags & 7u) == kUseKindWindow) continue;
        const bool own = e->rect->region == region;
        const bool neighbour = e->neighbourRect >= 0 && map.GetRectRegion(e->neighbourRect) == region;
        if (!own && !neighbour) continue;
        const Vec3 normal = SideNormal(own ? e->side : (e->side ^ 2));
        Vec3 corners[4];
        if (!map.GetEdgeAssetPlacement(i, corners) && !EdgeSpanBox(*e, corners)) continue;
        Vec3 c = MakeVec3(0, 0, 0);
        for (const Vec3& k : corners) c = Vec3Add(c, Vec3Scale(k, 0.25f));
        const float h = std::sqrt(DistanceSq(c, corners[0]));
        const float d = DistanceSq(p, c);
        const Vec3 towards = Vec3Sub(p, c);
        const bool facing = towards.x * normal.x + towards.y * normal.y + towards.z * normal.z >= 0.0f;
        if ((best < 0 || d < bestSq) && ((own && neighbour) || facing)) {
            best = i, bestSq = d, bestReach = std::sqrt(kDoorReachFactor * h);
        }
    }
    if (best < 0) return;
    const float distance = std::sqrt(bestSq);
    if (distance <= bestReach && DoorUsable(map, *map.GetEdge(best), context))
        InsertInteractionCandidate(count, list, InteractionCandidate{kInteractDoor, best, distance});
}

// The content search: records shown and damageable (flag 0x1 clear, 0x80 set), reached through the map's walls.
constexpr uint32_t kContentCreatedHidden = 0x1u, kContentDamageable = 0x80u;
constexpr uint32_t kItemSightRayFlags = 908u;
constexpr float kItemReach = 150.0f;
constexpr uint32_t kRayHitFloor = 2;
constexpr int32_t kItemClassAmmunition = 2;

void AddItems(ZWMap& map, const CActor& actor, int32_t region, const Vec3& p, InteractionCandidate* list,
              int32_t& count) {
    QenMap* game = dynamic_cast<QenMap*>(&map);
    const int n = map.GetRegionRefCount(region);
    for (int k = 0; k < n; ++k) {
        const int i = map.GetRegionRefEntry(region, k);
        const ZWContent* c = map.GetContent(i);
        if (!c || i == actor.m_iContentLink || (c->flags & kContentCreatedHidden) || !(c->flags & kContentDamageable))
            continue;
        const ModelInstanceHandle model = ModelInstanceHandle(c->modelInstance);
        Vec4 sphere{};
        // Hidden: its model's flag, or taken out of play (a pick-up once taken).
        if (model <= 0 || IsModelInstanceHidden(model) || g_ContentInventories.Hidden(i) ||
            !GetModelInstanceCentre(sphere, model, 1))
            continue;
        const Vec3 q = MakeVec3(c->position.x, c->position.y, c->position.z);
        const Vec3 d = Vec3Sub(q, p);
        const float reach = sphere.w + kItemReach;
        if (Vec3LengthSquared(d) > reach * reach) continue;
        if (d.x * actor.m_vFacing.x + d.y * actor.m_vFacing.y + d.z * actor.m_vFacing.z <= 0.0f) continue;
        // The map's ray meets a floor its thickness above it: one that stops on the floor under the item, within
        // that thickness of the item's height, has reached it.
        ZWMapRay ray{p, q, kItemSightRayFlags};
        ZWMapRayHit hit{};
        const float t = map.CastRay(ray, hit);
        if (t < 1.0f && !(hit.kind == kRayHitFloor && std::fabs(d.z) * (1.0f - t) <= kZWRaySurfaceThickness + 0.5f))
            continue;
        const float length = std::sqrt(Vec3LengthSquared(d));
        const bool ammunition = game && game->GetContentItemClass(i) == kItemClassAmmunition;
        InsertInteractionCandidate(count, list,
                                   InteractionCandidate{ammunition ? kInteractAmmo : kInteractItem, i, length});
    }
}

void AddBody(int32_t region, const Vec3& p, InteractionCandidate* list, int32_t& count) {
    CActorManager* actors = GetActorManager();
    const CActor* best = nullptr;
    float bestSq = kBodyReachSq;
    for (int32_t i = 0; actors && i < actors->LiveCount(); ++i) {
        const CActor* a = actors->LiveActorAt(i);
        if (!a || a->m_iRegion != region || !a->m_pController || !a->GetCharacter() || !a->IsHumanoid()) continue;
        if (a->m_eType == ActorType_Player && PlayerInvulnerable) continue;
        if (a->m_fHealth > 0.0f || a->m_bLooted || a->CountUsableInventory() < 1) continue;
        if (Vec3LengthSquared(a->m_vVelocity) > kBodyStillSq) continue;
        const float d = DistanceSq(p, a->GetPosition());
        if (d < bestSq) best = a, bestSq = d;
    }
    if (best)
        InsertInteractionCandidate(count, list,
                                   InteractionCandidate{kInteractBody, best->m_pController->m_iNpcRecord, std::sqrt(bestSq)});
}

}  // namespace

int CompareInteractionCandidates(const InteractionCandidate& a, const InteractionCandidate& b) {
    return a.distance < b.distance ? -1 : a.distance > b.distance ? 1 : 0;
}

void InsertInteractionCandidate(int32_t& count, InteractionCandidate* list, const InteractionCandidate& c) {
    if (!list || count < 0) return;
    if (count < kMaxInteractionCandidates) {
        int32_t at = count++;
        // Insertion into the sorted run: entries of equal distance keep their order.
        while (at > 0 && CompareInteractionCandidates(list[at - 1], c) > 0) {
            list[at] = list[at - 1];
            --at;
        }
        list[at] = c;
        return;
    }
    int32_t at = -1;
    for (int32_t i = 0; i < kMaxInteractionCandidates && at < 0; ++i)
        if (list[i].distance > c.distance) at = i;
    if (at < 0) return;
    for (int32_t i = kMaxInteractionCandidates - 1; i > at; --i) list[i] = list[i - 1];
    list[at] = c;
}

Vec3 InteractionReferencePoint(const CActor& actor) {
    if (const CharacterController* c = actor.GetCharacter(); c && c->headBone > 0 && c->headBone < c->GetBoneCount())
        return actor.GetBonePosition(c->headBone);
    const Vec3 p = actor.GetPosition();
    return MakeVec3(p.x, p.y, p.z - kActorHeadHeight);
}

void CollectInteractionCandidates(const CActor& actor, InteractionCandidate* list, int32_t& count,
                                  const InteractionContext& context) {
    ZWMap* map = GetLiveMap();
    const int32_t region = actor.m_iRegion;
    if (!map || !list || region < 0 || region >= map->GetRegionCount()) return;
    const Vec3 p = InteractionReferencePoint(actor);
    if (context.hackAvailable) AddTrigger(*map, region, p, list, count);
    AddDoor(*map, region, p, list, count, context);
    if (!context.restricted) AddBody(region, p, list, count);
}

void FindInteractionCandidates(const CActor& actor, InteractionCandidate* list, int32_t& count) {
    ZWMap* map = GetLiveMap();
    const int32_t region = actor.m_iRegion;
    if (!map || !list || region < 0 || region >= map->GetRegionCount()) return;
    AddItems(*map, actor, region, InteractionReferencePoint(actor), list, count);
}
