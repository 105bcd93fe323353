// How a character's behaviour answers the water it stands or swims in: requests by the depth at
// its root and second tracked bone, the water mode the push and the response weight read, and the
// two bones that shove light bodies aside.
#include <cmath>

#include "app/core/maths.h"
#include "game/game_flow.h"
#include "game/acts.h"
#include "physics/body_records.h"
#include "physics/physics_characters.h"
#include "physics/physics_queries.h"
#include "physics/physics_world.h"
#include "physics/water/body_water_forces.h"
#include "physics/water/character_water.h"
#include "physics/water/water_forces.h"
#include "platform/physics/phys_body.h"
#include "world/map.h"
#include "world/water_surface.h"

namespace {

bool In(int32_t s, std::initializer_list<int32_t> list) {
    for (int32_t v : list)
        if (s == v) return true;
    return false;
}
bool Between(int32_t s, int32_t lo, int32_t hi) { return s >= lo && s <= hi; }

int RegionOfMapPoint(ZWMap* map, const Vec3& p, int* rect) {
    *rect = map ? map->FindRectAtPoint(p, map->m_defaultRangeLow, map->m_defaultRangeHigh) : -1;
    return *rect >= 0 ? map->GetRectRegion(*rect) : -1;
}

// Time in water above x seconds (a character without a live actor fails).
bool InWaterLonger(WaterCharacter& c, float x) { return c.Opaque() && IsCharacterActorAbove(c.Opaque(), x) == 1; }
bool SameRegion(WaterCharacter& c) { return c.Opaque() && IsCharacterStateWordEqual(c.Opaque()) == 1; }
float Var(WaterCharacter& c, int32_t id) {
    float v = 0.0f;
    return c.Variable(id, &v) ? v : 0.0f;
}

}  // namespace

void RequestWaterBehaviour(WaterCharacter& c, int32_t r) {
    const uint32_t f = c.FlagWord(2);
    if (f & 0x20u) return;
    if (!(f & 0x1000000u) && (f & 0x20000000u)) return;
    if (c.IsEnteringState104() || c.State() == 7 || !c.CanStartAction(r) || !c.CanChangeState(r) || c.IsInMachineState(r))
        return;
    c.RequestBehaviour(r);
}

int HasAirAboveWater(WaterCharacter& c, float h) {
    if (!c.InStateGroup2()) return 1;
    ZWMap* map = GetPhysicsOrLiveMap();
    if (!map || !c.Opaque() || !g_WaterSurfaceHooks.surfaceHeight) return 0;
    const Vec4 p4 = GetPrimaryBonePosition(c.Opaque());
    const Vec3 P = MakeVec3(p4.x, p4.y, p4.z);
    const float S = g_WaterSurfaceHooks.surfaceHeight(*map, P);
    if (!std::isfinite(S)) return 0;
    const Vec3 Q = MakeVec3(P.x, P.y, -S);
    int rectQ = -1, rectP = -1;
    const int regionQ = RegionOfMapPoint(map, Q, &rectQ);
    const int regionP = RegionOfMapPoint(map, P, &rectP);
    if (rectQ < 0 || regionQ != regionP) return 0;
    const ZWRect* rect = map->GetRect(rectQ);
    if (!rect || !(rect->top < -S)) return 0;
    const float fraction = CastRayGame(MakeVec3(Q.x, Q.y, -S + 10.0f), MakeVec3(Q.x, Q.y, -S - 100.0f * h), 4);
    return fraction == 1.0f ? 1 : 0;
}

int IsSecondBoneNearRegionWater(WaterCharacter& c) {
    PhysicsActorView actor{};
    void* who = c.Opaque();
    if (!who || !g_PhysicsCharacterHooks.findActor || !g_PhysicsCharacterHooks.findActor(who, &actor)) return 0;
    // The still water of the actor's region (+z up).
    PhysicsWaterColumn column;
    if (!g_PhysicsWater.regionColumn ||
        !g_PhysicsWater.regionColumn(MakeVec3(actor.position.x, actor.position.y, -actor.position.z), &column))
        return 0;
    const float W = column.floor + column.depth;
    const Vec4 B = GetSecondaryBonePosition(who);
    return c.Water().rootDepth > 1.8f && (-B.z) - W < 30.0f ? 1 : 0;
}

void PushBodiesWithBones(WaterCharacter& c) {
    const int32_t st = c.State();
    if (!In(st, {11, 12, 13, 17, 18, 19, 34, 114, 342, 343, 344, 345})) return;
    PhysWorld* world = c.World();
    for (int k = 0; k < 2; ++k) {
        const int32_t bone = c.BonePair(2, k);
        PhysRigidBody* boneBody = bone >= 0 ? c.BoneBody(bone) : nullptr;
        if (!boneBody) continue;
        const Vec3 P = boneBody->GetCenterOfMassWorld();
        const Vec3 V = boneBody->GetLinearVelocity();
        const int n = GetBodyMotionListCount(0);
        for (int i = 0; i < n; ++i) {
            PhysicsBodyRecord* r = GetBodyRecord(GetBodyMotionListEntry(0, i));
            if (!r || r->retiring || !r->body || r->body->HasProperty(122) || r->modelHandle == 0) continue;
            if (g_BodyWaterModels.hidden && g_BodyWaterModels.hidden(r->modelHandle)) continue;
            if (r->body->GetMass() >= 999.0f) continue;
            Vec3 lo, hi;
            if (!g_BodyWaterModels.bounds || !g_BodyWaterModels.bounds(r->modelHandle, &lo, &hi)) continue;
            const Vec3 E = MakeVec3((hi.x - lo.x) * 0.005f, (hi.y - lo.y) * 0.005f, (hi.z - lo.z) * 0.005f);
            const Vec3 centre = r->body->GetCenterOfMassWorld();
            const float reach = Vec3Length(E) + 0.25f;
            if (!(Vec3DistanceSquared(centre, P) < reach * reach)) continue;
            int hit = 0;
            float t = 1.0f;
            Vec4 normal{};
            CastRayClosest(centre, PhysicsCaster{world, 17}, &hit, P, &t, &normal);
            if (!hit) continue;
            const Vec3 tn = MakeVec3(t * normal.x, t * normal.y, t * normal.z);
            const float d = Vec3Length(tn);
            if (!(d < 0.25f)) continue;
            const float k32 = (0.25f - d) * 4.0f * 8.0f;
            const Vec3 J = MakeVec3(V.x * k32, V.y * k32, V.z * k32);
            const Vec3 H = Vec3Add(P, tn);
            if (!IsFiniteVec(J) || !IsFiniteVec(H)) continue;
            r->body->Activate();
            r->body->ApplyPointImpulse(J, H);
        }
    }
}

// Below this depth of water under her root (metres) she stands out of the water.
constexpr float kDryDepth = 0.05f;

void UpdateCharacterWaterState(WaterCharacter& c, CharacterStepInput& in) {
    const uint32_t flags = c.FlagWord(2);
    const int32_t kind = c.Kind();
    if ((flags & 0x40u) || In(kind, {2, 3, 4, 6, 7, 11})) return;
    CharacterWaterState& w = c.Water();
    in.airAboveWater = uint8_t(HasAirAboveWater(c, 0.7f));
    const int32_t st = c.State();
    if (ChapterSelectValue != 0 && WorldFreezeFlag) {
        if (In(st, {8, 10, 11, 12, 201, 360, 454, 459, 482, 485, 486, 487, 488}) || Between(st, 393, 396) ||
            Between(st, 473, 480)) {
            RequestWaterBehaviour(c, 0);
            w.waterMode = 0;
        }
        return;
    }
    if (c.DriveMode() != 0) return;
    const auto basic = [&c](int32_t r) { RequestWaterBehaviour(c, r); };
    const auto full = [&c](int32_t r) { c.CanRequest(r); };
    const auto mode = [&w](int32_t m) { w.waterMode = m; };
    const float imm = in.rootImmersion, depth = in.rootDepth, second = in.secondBoneImmersion;
    const float floorHeight = in.rootFloorHeight;
    const bool liveActor = c.ActorLife() >= 0;
    if (In(st, {0, 346, 439})) {
        if (depth > 0.0f) {
            if (imm >= 2.0f) basic(10), mode(2);
            else if (imm >= 0.7f) basic(10), mode(1);
            else if (imm >= 0.5f) basic(39);
        }
        if (depth < kDryDepth) mode(0);  // out of the water (climbed out by the hands): she treads no longer
    } else if (In(st, {1, 2, 3, 356})) {
        if (depth > 0.0f) {
            if (imm >= 0.7f) {
                if (liveActor && !c.IsInMachineState(0) && (depth > 2.0f || InWaterLonger(c, 1.5f))) mode(2), basic(10);
            } else if (imm >= 0.5f && in.actionInput12) {
                basic(10);
            }
        }
    } else if (st == 8) {
        if (depth > 0.0f) {
            if (second > 0.0f) {
                const int air = HasAirAboveWater(c, 0.6f);
                const bool go = (air == 0 && w.waterMode != 2) || (air == 1 && second > 0.6f && InWaterLonger(c, 1.0f));
                if (go) {
                    if (kind != 1) basic(194);
                    mode(2);
                }
            } else if (imm < 0.4f && (depth < 1.2f || (flags & 0x80u))) {
                basic(0), mode(0);
            }
        }
    } else if (st == 10) {
        if (kind == 1 && imm < 0.4f) {
            if (depth < 1.2f || in.leaveWaterInput) full(0), mode(0);
        } else if (kind == 0 && depth < 1.0f) {
            full(557);
        } else if (second < -0.1f) {
            if (floorHeight <= 1.5f) {
                full(0), mode(0);
            } else {
                if (kind == 0) full(10);
                mode(1);
            }
        }
        if (in.submergedBones == 0) full(0), mode(0);
    } else if (In(st, {11, 454, 488})) {
        if (depth > 0.0f) {
            if (imm < 0.0f && floorHeight <= 1.5f) {
                if (depth < 1.0f) {
                    if (SameRegion(c)) basic(0);
                    else full(557);
                } else {
                    full(0);
                }
                mode(0);
            }
            if (in.submergedBones == 0) {
                full(depth < 1.0f && SameRegion(c) ? 557 : 0), mode(0);
            } else if (c.IsFootingAhead(in)) {
                full(0), mode(0);
            } else if (second > 0.6f && InWaterLonger(c, 1.0f)) {
                full(78), mode(2);
            }
        }
    } else if (In(st, {12, 201, 360})) {
        if (Var(c, 9) > 0.2f && c.IsFootingAhead(in)) {
            full(SameRegion(c) ? 0 : 557), mode(0);
        } else if (kind == 1) {
            if (imm < 0.4f && (depth < 1.2f || (flags & 0x80u))) full(SameRegion(c) ? 0 : 9), mode(0);
        } else if (kind == 0) {
            if (depth < 1.0f) full(SameRegion(c) ? 557 : 9), mode(0);
            else if (imm < 0.0f) full(10), mode(1);
        }
    } else if (st == 35) {
        if (depth > 0.0f) {
            w.responseWeight = 1.0f;
            if (second <= 0.0f && w.waterMode != 1) mode(1);
        }
    } else if (st == 334) {
        Vec3 v = MakeVec3(0.0f, 0.0f, 0.0f);
        const bool hasProxy = c.ProxyVelocity(&v);
        if (depth > 1.0f && second >= 0.2f && hasProxy && v.z > -7.5f) full(10), mode(2);
    } else if (st == 336 || st == 339) {
        if (imm > 1.0f && depth > 0.0f) full(393), mode(2);
    } else if (Between(st, 393, 396) || st == 459 || Between(st, 473, 480)) {
        if (kind == 0 && second >= -0.3f && depth < 1.0f) full(9), mode(0);
    } else if (Between(st, 20, 27) || In(st, {32, 33, 45, 324, 437, 482, 485, 486, 487})) {
        // nothing
    } else {
        // Out of the water in a state of no water handler of its own (climbed out by the hands onto a ledge): no
        // water under her, she treads and swims no longer. (Her bones' water mask is not sampled where no water
        // lies, so it cannot tell; the depth under a dry floor reads a few hundredths of a millimetre.)
        if (depth < kDryDepth) mode(0);
        const bool group2 = c.InStateGroup2();
        if (kind == 0 && c.WaterPowersFlag()) {
            if (InWaterLonger(c, 2.0f) && second >= 0.1f && st != 7 && !c.InFixedStateList(true, true, true)) full(10);
        } else if (kind == 1) {
            if (!group2 && !c.RagdollOn() && imm >= 0.7f && depth > 0.0f &&
                (InWaterLonger(c, 2.0f) || second > 0.6f || (InWaterLonger(c, 0.1f) && IsSecondBoneNearRegionWater(c))) &&
                !c.InCover())
                full(10);
        } else {
            if (!c.InFixedStateList(true, false, false) && !c.InStateGroup5() && !group2 && !c.RagdollOn() &&
                imm >= 0.7f && depth > 0.0f && (!c.InCover() || kind != 0))
                full(10);
        }
    }
    PushBodiesWithBones(c);
}
