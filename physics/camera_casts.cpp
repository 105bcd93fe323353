#include "physics/camera_casts.h"

#include <cmath>

#include "physics/body_records.h"
#include "physics/content_bodies.h"
#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "physics/region_collision.h"
#include "platform/physics/phys_phantoms.h"
#include "world/map.h"

DitherHooks g_DitherHooks = {};

namespace {

constexpr uint32_t kAssetDitherAlways = 0x4000000u;
constexpr uint32_t kAssetDitherSecondGroup = 0x4000u;
constexpr uint32_t kAssetDitherFirstGroup = 0x2000u;

bool Marked(const ZWAsset* asset) {
    if (!asset) return false;
    if (asset->flags & kAssetDitherAlways) return true;
    bool second = g_DitherHooks.playerInSecondStateGroup && g_DitherHooks.playerInSecondStateGroup();
    return (asset->flags & (second ? kAssetDitherSecondGroup : kAssetDitherFirstGroup)) != 0;
}

const ZWAsset* AssetOfContent(ZWMap* map, const ZWContent* c) {
    if (!map || !c) return nullptr;
    if (c->assetCache && c->assetCache != &g_ZWEmptyAsset) return c->assetCache;
    return map->GetAssetOfKind((c->attributes & kContentAttrBreakableSet) ? 2 : 5, c->assetRef);
}

int StaticPieceDitherable(ZWMap* map, const PhysRigidBody* body, uint32_t* outId) {
    const auto* user = static_cast<const RegionBodyRecord*>(body->GetUserData());
    if (!user || !map) return 0;
    if (user->sourceKind == kPieceSourceContent) {
        ZWContent* c = map->GetContent(map->FindIndexByUid(kUidContent, user->sourceId));
        if (!c || !Marked(AssetOfContent(map, c))) return 0;
        if (outId) *outId = c->modelInstance;
        return 1;
    }
    if (user->sourceKind == kPieceSourceConnected) {
        ZWConnectedContent* c = map->GetConnectedContent(map->FindIndexByUid(6, user->sourceId));
        if (!c || !Marked(map->GetAssetForObject(c))) return 0;
        if (outId) *outId = 0;  // connected content draws as part of its region
        return 1;
    }
    return 0;
}

int ContentBodyDitherable(ZWMap* map, const PhysRigidBody* body, uint32_t* outId) {
    const PhysicsBodyRecord* r = FindBodyRecordOfRigidBody(body);
    ZWContent* c = map && r && r->kind == kBodyRecordKindContent ? map->GetContent(r->contentIndex) : nullptr;
    const ZWAsset* asset = AssetOfContent(map, c);
    bool ditherable = !c || (c->attributes & kContentAttrBreakableSet) ||
                      (asset && (asset->flags & kAssetPhysicsKindMask) >= 2 && Marked(asset));
    if (ditherable && outId) *outId = r ? r->modelHandle : 0;
    return ditherable ? 1 : 0;
}

Vec3 ToGameDirection(const Vec3& n) { return PhysicsDirectionToGame(n); }

// The best hit that is not ditherable: the camera passes through what it can fade out.
template <class Hit>
struct NearestSolidHit {
    void Offer(const Hit& hit) {
        if (m_has && hit.fraction >= m_best.fraction) return;
        if (!hit.body || IsDitherableBody(hit.body, nullptr, kDitherAll)) return;
        m_best = hit;
        m_has = true;
    }
    float Fraction() const { return m_has ? m_best.fraction : 1.0f; }
    bool m_has = false;
    Hit m_best = {};
};

class SphereDitherCollector : public PhysCastCollector, public NearestSolidHit<PhysCastHit> {
public:
    void AddCastHit(const PhysCastHit& hit) override { Offer(hit); }
    float EarlyOutFraction() const override { return Fraction(); }
};

class RayDitherCollector : public PhysRayCollector, public NearestSolidHit<PhysRayHit> {
public:
    void AddRayHit(const PhysRayHit& hit) override { Offer(hit); }
    float EarlyOutFraction() const override { return Fraction(); }
};

// The world a made caster casts in: the one running now. The cameras outlive a level's end, which takes its world
// down; a caster made on a world gone follows the next one (its sphere joins it), and casts nothing while none runs.
PhysWorld* CasterWorld(CameraCaster* caster) {
    if (!caster || !caster->world) return nullptr;
    PhysWorld* world = GetPhysicsWorld();
    if (!world) return nullptr;
    caster->world = world;
    auto* phantom = static_cast<PhysSimpleShapePhantom*>(caster->phantom);
    if (phantom && !phantom->World()) {
        PhysicsWriteScope write;
        world->AddPhantom(phantom);
    }
    return world;
}

}  // namespace

int IsDitherableBody(const PhysRigidBody* body, uint32_t* outId, uint32_t mask) {
    if (!body) return 0;
    ZWMap* map = GetPhysicsOrLiveMap();
    if ((mask & kDitherContentPiece) && body->HasProperty(kBodyKeyRegionStatic)) return StaticPieceDitherable(map, body, outId);
    if ((mask & kDitherContentBody) && body->HasProperty(kBodyKeyContent)) return ContentBodyDitherable(map, body, outId);
    if ((mask & kDitherPlayerBody) && body->HasProperty(kBodyKeyCharacter)) {
        uint32_t id = 0;
        if (!g_DitherHooks.isMarraBody || !g_DitherHooks.isMarraBody(body, &id)) return 0;
        if (outId) *outId = id;
        return 1;
    }
    if ((mask & kDitherRopeBody) && body->HasProperty(kBodyKeyRopeSegment)) {
        uint32_t id = 0;
        if (!g_DitherHooks.ropeLinkModel || !g_DitherHooks.ropeLinkModel(body, &id)) return 0;
        if (outId) *outId = id;
        return 1;
    }
    return 0;
}

void DitherableObjectCollector::AddCdPoint(const PhysCdPoint& point) {
    uint32_t id = 0;
    if (!point.body || !IsDitherableBody(point.body, &id, m_mask)) return;
    for (int i = 0; i < m_count; ++i)
        if (m_ids[i] == id) return;
    if (m_count < kMaxIds) m_ids[m_count++] = id;
}

int MakeCameraCaster(CameraCaster* caster, float radius, uint32_t filterInfo, int ditherMode) {
    PhysWorld* world = GetPhysicsWorld();
    if (!caster || !world || !(radius > 0.0f) || !std::isfinite(radius)) return 0;
    PhysShape* sphere = PhysCreateSphere(radius * 0.01f);
    if (!sphere) return 0;
    PhysSimpleShapePhantom* phantom = PhysSimpleShapePhantom::Create(sphere, PhysIdentityTransform(), filterInfo);
    sphere->Release();
    if (!phantom) return 0;
    {
        PhysicsWriteScope write;
        world->AddPhantom(phantom);
    }
    *caster = {world, phantom, filterInfo, ditherMode};
    return 1;
}

int MakeCameraRayCaster(CameraCaster* caster, uint32_t filterInfo, int ditherMode) {
    PhysWorld* world = GetPhysicsWorld();
    if (!caster || !world) return 0;
    *caster = {world, nullptr, filterInfo, ditherMode};
    return 1;
}

void FreeCameraCaster(CameraCaster* caster) {
    if (!caster || !caster->phantom) return;
    auto* phantom = static_cast<PhysSimpleShapePhantom*>(caster->phantom);
    if (PhysWorld* w = phantom->World()) {
        PhysicsWriteScope write;
        w->RemovePhantom(phantom);
    }
    phantom->Release();
    caster->phantom = nullptr;
}

int SetCameraCasterRadius(CameraCaster* caster, float radius) {
    auto* phantom = caster ? static_cast<PhysSimpleShapePhantom*>(caster->phantom) : nullptr;
    PhysShape* shape = phantom ? phantom->Shape() : nullptr;
    if (!shape || !(radius > 0.0f) || !std::isfinite(radius)) return 0;
    float r = radius * 0.01f;
    if (shape->Radius() == r) return 1;
    PhysicsWriteScope write;
    return shape->SetRadius(r);
}

int CameraSphereCast(const Vec3& from, CameraCaster* caster, const Vec3& to, float* outFraction, CameraCastHit* outHit) {
    if (outFraction) *outFraction = 1.0f;
    PhysWorld* world = CasterWorld(caster);
    auto* phantom = caster ? static_cast<PhysSimpleShapePhantom*>(caster->phantom) : nullptr;
    if (!world || !phantom) return 0;
    Vec3 a = GameToPhysics(from), b = GameToPhysics(to);
    if (!std::isfinite(a.x + a.y + a.z) || !std::isfinite(b.x + b.y + b.z)) return 0;
    PhysicsWriteScope write;
    phantom->SetPosition(a);
    PhysTransform start = {a, PhysIdentityRotation()};
    PhysCastHit hit = {};
    int has = 0;
    if (caster->ditherMode) {
        SphereDitherCollector c;
        world->LinearCast(phantom->Shape(), start, b, caster->filterInfo, c);
        has = c.m_has, hit = c.m_best;
    } else {
        has = world->LinearCast(phantom->Shape(), start, b, caster->filterInfo, &hit);
    }
    if (!has) return 0;
    if (outFraction) *outFraction = hit.fraction;
    if (outHit) {
        outHit->fraction = hit.fraction;
        outHit->point = PhysicsToGame(hit.position);
        outHit->normal = ToGameDirection(hit.normal);
        outHit->modelHandle = GetModelHandleOfRigidBody(hit.body);
    }
    return 1;
}

void CameraRayCast(const Vec3& from, CameraCaster* caster, int* outHit, const Vec3& to, float* outFraction,
                   Vec3* outNormal) {
    if (outHit) *outHit = 0;
    PhysWorld* world = CasterWorld(caster);
    if (!world) return;
    if (outFraction) *outFraction = 1.0f;
    if (!Vec3IsFiniteNonZero(from) || !Vec3IsFiniteNonZero(to)) return;
    PhysRayInput in = {GameToPhysics(from), GameToPhysics(to), caster->filterInfo};
    PhysicsReadScope read;
    float fraction = 1.0f;
    Vec3 normal = {};
    bool has = false;
    if (caster->ditherMode) {
        RayDitherCollector c;
        world->CastRay(in, c);
        has = c.m_has, fraction = c.m_best.fraction, normal = c.m_best.normal;
    } else {
        PhysClosestRayCollector c;
        world->CastRay(in, c);
        has = c.HasHit();
        if (has) fraction = c.Hit().fraction, normal = c.Hit().normal;
    }
    if (!has) return;
    if (outHit) *outHit = 1;
    if (outFraction) *outFraction = fraction;
    if (outNormal) *outNormal = ToGameDirection(normal);
}

int CollectDitherableObjects(CameraCaster* caster, const Vec3& point, uint32_t mask, uint32_t* ids, int maxIds) {
    PhysWorld* world = CasterWorld(caster);
    auto* phantom = caster ? static_cast<PhysSimpleShapePhantom*>(caster->phantom) : nullptr;
    if (!world || !phantom || !ids || maxIds <= 0) return 0;
    Vec3 at = GameToPhysics(point);
    if (!std::isfinite(at.x + at.y + at.z)) return 0;
    DitherableObjectCollector collector(mask);
    {
        PhysicsReadScope read;
        world->GetClosestPoints(phantom->Shape(), {at, PhysIdentityRotation()}, caster->filterInfo, 0.0f, collector);
    }
    int n = collector.Count() < maxIds ? collector.Count() : maxIds;
    for (int i = 0; i < n; ++i) ids[i] = collector.At(i);
    return n;
}

int InstallCameraCasts() {
    g_CameraCastHooks.makeCaster = MakeCameraCaster;
    g_CameraCastHooks.makeRayCaster = MakeCameraRayCaster;
    g_CameraCastHooks.freeCaster = FreeCameraCaster;
    g_CameraCastHooks.setCasterRadius = SetCameraCasterRadius;
    g_CameraCastHooks.sphereCast = CameraSphereCast;
    g_CameraCastHooks.rayCast = CameraRayCast;
    g_CameraCastHooks.collectDitherable = CollectDitherableObjects;
    return 1;
}
