#include "physics/physics_queries.h"

#include <cmath>

#include "game/game_flow.h"
#include "game/game_update.h"
#include "physics/body_records.h"
#include "physics/door_bodies.h"
#include "physics/physics_characters.h"
#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "platform/physics/phys_world.h"
#include "world/map.h"


namespace {

int32_t s_statFrames = 0;
int32_t s_statRefreshes = 0;
int32_t s_storedStatistic = -1;
Vec3 s_bonePositions[kMaxRagdollSamples];
Vec3 s_boneVelocities[kMaxRagdollSamples];
int s_boneSamples = 0;

Vec4 BonePosition(void* character, int which) {
    if (!character || !g_PhysicsCharacterHooks.trackedBoneBody) return Vec4{0, 0, 0, 0};
    PhysRigidBody* body = g_PhysicsCharacterHooks.trackedBoneBody(character, which);
    if (!body) return Vec4{0, 0, 0, 0};
    Vec3 p = PhysicsToGame(body->GetPosition());
    return Vec4{p.x, p.y, p.z, 0.0f};
}

// The closest hit of a ray that does not belong to the ignored body.
class IgnoringCollector : public PhysRayCollector {
public:
    explicit IgnoringCollector(const void* ignore) : m_ignore(ignore) {}
    void AddRayHit(const PhysRayHit& hit) override {
        if (hit.body == m_ignore) return;
        m_closest.AddRayHit(hit);
    }
    float EarlyOutFraction() const override { return m_closest.EarlyOutFraction(); }
    const PhysClosestRayCollector& Closest() const { return m_closest; }

private:
    const void* m_ignore;
    PhysClosestRayCollector m_closest;
};

void CharacterUpkeep(void* character, int* count) {
    const PhysicsCharacterHooks& h = g_PhysicsCharacterHooks;
    if (!character || (h.skipTransforms && h.skipTransforms(character))) return;
    if (h.flipFrameParity) h.flipFrameParity(character);
    if (h.copyTransforms) h.copyTransforms(character);
    ++*count;
}

}  // namespace

void CastRayClosest(const Vec3& from, const PhysicsCaster& caster, int* hit, const Vec3& to, float* fraction,
                    Vec4* normal) {
    if (hit) *hit = 0;
    if (!caster.world) return;
    PhysClosestRayCollector closest;
    {
        PhysicsReadScope read;
        caster.world->CastRay(PhysRayInput{from, to, caster.filterInfo}, closest);
    }
    if (!closest.HasHit()) return;
    if (hit) *hit = 1;
    if (fraction) *fraction = closest.Hit().fraction;
    if (normal) *normal = Vec4{closest.Hit().normal.x, closest.Hit().normal.y, closest.Hit().normal.z, 0.0f};
}

float CastRayGame(const Vec3& target, const Vec3& origin, uint32_t filterInfo) {
    int hit = 0;
    float fraction = 1.0f;
    Vec4 normal;
    CastRayClosest(GameToPhysics(origin), PhysicsCaster{GetPhysicsWorld(), filterInfo}, &hit, GameToPhysics(target),
                   &fraction, &normal);
    return hit ? fraction : 1.0f;
}

void* FindCharacterOfBody(const PhysRigidBody* body) {
    const PhysicsCharacterHooks& h = g_PhysicsCharacterHooks;
    if (!body || !h.ragdollBodies) return nullptr;
    const auto owns = [&](void* character) {
        PhysRigidBody* bodies[64];
        const int n = character ? h.ragdollBodies(character, bodies, 64) : 0;
        for (int i = 0; i < n && i < 64; ++i)
            if (bodies[i] == body) return true;
        return false;
    };
    if (void* player = h.player ? h.player() : nullptr; owns(player)) return player;
    const int rows = h.npcRowCount && h.npcCharacterAt ? h.npcRowCount() : 0;
    for (int row = 0; row < rows; ++row)
        if (void* c = h.npcCharacterAt(row); owns(c)) return c;
    return nullptr;
}

int PhysicsGameRayCast(const Vec3& start, const Vec3& direction, float length, uint32_t filterInfo,
                       const void* ignoreBody, int countAsReader, GameRayHit* out) {
    GameRayHit hit = {};
    hit.start = start;
    hit.objectWords[0] = hit.objectWords[1] = -1;
    hit.bodyPart = -1;
    hit.fraction = 1.0f;
    hit.distance = length;
    Vec3 end = Vec3Add(start, Vec3Scale(direction, length));
    hit.point = end;
    PhysWorld* world = GetPhysicsWorld();
    IgnoringCollector collector(ignoreBody);
    if (world && std::isfinite(length) && length > 0.0f) {
        PhysRayInput ray = {GameToPhysics(start), GameToPhysics(end), filterInfo};
        if (countAsReader) {
            PhysicsReadScope read;
            world->CastRay(ray, collector);
        } else {
            world->CastRay(ray, collector);
        }
    }
    int found = collector.Closest().HasHit() ? 1 : 0;
    if (found) {
        const PhysRayHit& h = collector.Closest().Hit();
        PhysRigidBody* body = h.body;
        hit.fraction = h.fraction;
        hit.distance = h.fraction * length;
        hit.point = Vec3Add(start, Vec3Scale(direction, hit.distance));
        hit.normal = PhysicsDirectionToGame(h.normal);
        hit.object = body;
        if (body->HasProperty(kBodyKeyCharacter)) {
            hit.kind = kGameRayHitCharacter;
            PhysicsActorView actor = {};
            void* character = FindCharacterOfBody(body);
            if (character && g_PhysicsCharacterHooks.findActor && g_PhysicsCharacterHooks.findActor(character, &actor))
                hit.objectWords[0] = actor.characterRecord;
        } else if (body->HasProperty(kBodyKeyRopeSegment)) {
            hit.kind = kGameRayHitRope;
        } else if (body->HasProperty(kBodyKeyContent)) {
            hit.kind = kGameRayHitContent;
            hit.objectWords[0] = GetContentOfRigidBody(body);
            hit.model = GetModelHandleOfRigidBody(body);
        } else if (body->HasProperty(kBodyKeyRegionStatic)) {
            hit.kind = kGameRayHitStatic;
        } else {
            hit.kind = kGameRayHitOtherBody;
        }
    }
    if (out) *out = hit;
    return found;
}

Vec4 GetPrimaryBonePosition(void* character) { return BonePosition(character, 0); }
Vec4 GetSecondaryBonePosition(void* character) { return BonePosition(character, 1); }

void* GetDoorObjectOfRigidBody(const PhysRigidBody* body) {
    PhysicsBodyRecord* r = FindBodyRecordOfRigidBody(body);
    return r ? DoorOfPartRecord(r) : nullptr;
}

uint32_t GetDoorAssetOfRigidBody(const PhysRigidBody* body) {
    const ZWEdgeDesc* door = static_cast<const ZWEdgeDesc*>(GetDoorObjectOfRigidBody(body));
    ZWMap* map = GetPhysicsMap() ? GetPhysicsMap() : GetLiveMap();
    const ZWEdge* edge = map && door ? map->GetEdge(door->edge) : nullptr;
    return edge ? uint32_t(edge->assetRef) : 0;
}

uint32_t GetModelHandleOfHit(const void* hitRecord) {
    if (!hitRecord) return 0;
    return GetModelHandleOfRigidBody(*static_cast<PhysRigidBody* const*>(hitRecord));
}

int HasBodyProperty147(const PhysRigidBody* body) { return body && body->GetProperty(147).bits != 0 ? 1 : 0; }

int IsCharacterActorAbove(void* character, float value) {
    if (!character || !g_PhysicsCharacterHooks.timeInWater) return 0;
    float t = g_PhysicsCharacterHooks.timeInWater(character);
    return t >= 0.0f && t > value ? 1 : 0;
}

int IsCharacterStateWordEqual(void* controller) {
    int32_t first = -1, fourth = -2;
    if (!controller || !g_PhysicsCharacterHooks.regionIds || !g_PhysicsCharacterHooks.regionIds(controller, &first, &fourth))
        return 0;
    return first == fourth ? 1 : 0;
}

void UpdatePhysicsTransforms() {
    const PhysicsCharacterHooks& h = g_PhysicsCharacterHooks;
    int updated = 0;
    if (!GameFlags.editorPlayPause) {
        CharacterUpkeep(h.player ? h.player() : nullptr, &updated);
        int rows = h.npcRowCount ? h.npcRowCount() : 0;
        for (int row = 0; row < rows && h.npcCharacterAt; ++row) CharacterUpkeep(h.npcCharacterAt(row), &updated);
    }
    SyncBodyRecords();
    if (GameStateNumber == kStateInit || GameStateNumber == kStateZeptClosed || !GetPhysicsWorld()) return;
    if (++s_statFrames > 50) {
        s_statFrames = 0;
        int32_t words[6];
        s_storedStatistic = GetPhysicsMemoryStatistic(words);
        ++s_statRefreshes;
    }
}

int32_t GetPhysicsStatisticRefreshes() { return s_statRefreshes; }
int32_t GetStoredPhysicsStatistic() { return s_storedStatistic; }

void ResetPhysicsTransformCounters() {
    s_statFrames = 0;
    s_statRefreshes = 0;
    s_storedStatistic = -1;
}

void SamplePlayerBonesForWater() {
    const PhysicsCharacterHooks& h = g_PhysicsCharacterHooks;
    void* player = h.player ? h.player() : nullptr;
    s_boneSamples = 0;
    if (!player || !h.ragdollBodies) return;
    PhysRigidBody* bodies[kMaxRagdollSamples] = {};
    int n = h.ragdollBodies(player, bodies, kMaxRagdollSamples);
    // A ragdoll of more bodies than the tables hold is sampled up to their size.
    if (n > kMaxRagdollSamples) n = kMaxRagdollSamples;
    for (int i = 0; i < n; ++i) {
        if (!bodies[i]) continue;
        Vec3 c = bodies[i]->GetCenterOfMassWorld(), v = bodies[i]->GetLinearVelocity();
        s_bonePositions[i] = MakeVec3(c.x * 100.0f, c.y * 100.0f, c.z * 100.0f);
        s_boneVelocities[i] = MakeVec3(v.x * 100.0f, v.y * 100.0f, v.z * 100.0f);
        s_boneSamples = i + 1;
        if (g_PhysicsStepHooks.waterBoneHook) g_PhysicsStepHooks.waterBoneHook(s_bonePositions[i], s_boneVelocities[i], player);
    }
}

int GetPlayerBoneSampleCount() { return s_boneSamples; }

Vec3 GetPlayerBoneSamplePosition(int i) {
    return i >= 0 && i < s_boneSamples ? s_bonePositions[i] : MakeVec3(0, 0, 0);
}
