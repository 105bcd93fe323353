#include "physics/water/character_water.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "app/core/random.h"
#include "app/core/sync.h"
#include "app/core/world_axes.h"
#include "app/input.h"
#include "physics/physics_characters.h"
#include "physics/physics_step.h"
#include "physics/physics_world.h"
#include "physics/water/water_forces.h"
#include "platform/physics/phys_body.h"
#include "world/map.h"

CharacterWaterServices g_CharacterWaterServices = {};

namespace {

constexpr float kWeightStep = 0.005f;
constexpr float kWeightLow = 0.34f;
constexpr int32_t kVarWaveBlend = 10;
constexpr int32_t kVarVibrationLeft = 80, kVarVibrationRight = 81, kVarVibrationTime = 82;
constexpr int32_t kVarShakeKick[3] = {93, 94, 95};

std::atomic<float> s_rememberedShake{1.0f};
std::atomic<int32_t> s_state114Flag{0};
std::atomic<int32_t> s_droppedImpulses{0};

CriticalSection s_vibrationLock;
struct PendingVibration {
    float left = 0.0f, right = 0.0f, seconds = 0.0f;
    bool pending = false;
} s_vibration;

bool InList(int32_t s, std::initializer_list<int32_t> singles, std::initializer_list<std::pair<int32_t, int32_t>> ranges) {
    for (int32_t v : singles)
        if (s == v) return true;
    for (const auto& r : ranges)
        if (s >= r.first && s <= r.second) return true;
    return false;
}

// The states in which the weight sinks toward 0.34 (unless the water mode is 1).
bool IsLowWeightState(int32_t s) {
    return InList(s, {12, 23, 24, 25, 27, 29, 41, 201, 360, 459, 488, 493, 494},
                  {{8, 10}, {349, 354}, {393, 406}, {473, 481}});
}

float VariableOr0(WaterCharacter& c, int32_t id) {
    float v = 0.0f;
    return c.Variable(id, &v) ? v : 0.0f;
}

Vec3 Scaled(const Vec3& v, float k) { return MakeVec3(v.x * k, v.y * k, v.z * k); }

// The water surface and column at a point (game units, +z up): grid, else the region's still
// water. False with no water.
bool SurfaceAt(const Vec3& point, PhysicsWaterColumn* column) {
    if (!LookUpWaterColumn(point, column, true)) return false;
    return std::isfinite(column->depth) && std::isfinite(column->floor);
}

void ApplyPoint(PhysRigidBody* body, const Vec3& impulse, const Vec3& point) {
    if (!IsFiniteVec(impulse) || !IsFiniteVec(point)) {
        s_droppedImpulses.fetch_add(1);
        return;
    }
    body->Activate();
    body->ApplyPointImpulse(impulse, point);
}

void ApplyLinear(PhysRigidBody* body, const Vec3& impulse) {
    if (!IsFiniteVec(impulse)) {
        s_droppedImpulses.fetch_add(1);
        return;
    }
    body->Activate();
    body->ApplyLinearImpulse(impulse);
}

}  // namespace

void UpdateCharacterWater(WaterCharacter& c, CharacterStepInput& input) {
    const int32_t kind = c.Kind();
    if (c.SkipByte()) return;
    // The water leaves the end boss's kinds alone, but their regions are still found: without them their death's
    // ragdoll request (a short fall off the map) is refused.
    if (kind == 3 || kind == 4 || kind == 11) {
        LocateCharacterRegions(c);
        return;
    }
    const float dt = GetPhysicsSubStepLength();
    UpdateWaterResponseWeight(c);
    SampleCharacterWater(c, input);
    UpdateCharacterWaterPush(c, input);
    UpdateRagdollWaterForces(c, dt, input);
    UpdateCharacterWaterState(c, input);
    ApplySwimImpulses(c, input, dt);
    ApplyBehaviourVibration(c);
    KickBehaviourOnCameraShake(c);
}

void UpdateWaterResponseWeight(WaterCharacter& c) {
    CharacterWaterState& w = c.Water();
    float& x = w.responseWeight;
    const int32_t s = c.State();
    const auto rise = [&] {
        w.weightLatch = 0;
        if (x <= 0.995f) x += kWeightStep;
    };
    if (s == 7) {
        x = 0.67f;
    } else if (IsLowWeightState(s)) {
        if (w.waterMode == 1) {
            rise();
        } else {
            x = x - kWeightStep > kWeightLow ? x - kWeightStep : std::min(x + kWeightStep, kWeightLow);
        }
    } else if (s == 34 || s == 483) {
        if (!w.weightLatch) {
            w.weightLatchValue = std::max(w.weightLatchValue, x);
            x = w.weightLatchValue;
        }
        w.weightLatch = 1;
        if (x >= 0.505f) x -= kWeightStep;
        w.weightLatchValue = 1.0f - (1.0f - x) * 0.75f;
    } else if (s == 35) {
        x = std::max(x, 1.0f);
    } else if (s == 114) {
        const CharacterStepInput* own = c.OwnInput();
        if (own && (own->waveLatchInput || own->waveInput > 0.0f) && !w.weightLatch) s_state114Flag.store(1);
        const float v = VariableOr0(c, kVarWaveBlend);
        if (!s_state114Flag.load()) {
            x = std::fabs(v - 0.5f) * 2.0f * 0.3f + kWeightLow;
        } else if (v > 0.5f) {
            w.weightLatch = 1;
            s_state114Flag.store(0);
        }
    } else if (s == 482 || s == 485 || s == 486 || s == 487) {
        x = 1.1f;
    } else {
        rise();
    }
}

void SampleCharacterWater(WaterCharacter& c, CharacterStepInput& in) {
    CharacterWaterState& w = c.Water();
    // 1. Root: bone 0's body.
    PhysicsWaterColumn col;
    Vec3 root = MakeVec3(0.0f, 0.0f, 0.0f);
    float S = kCharacterNoWater, d = 0.0f, flowX = 0.0f, flowY = 0.0f;
    if (PhysRigidBody* body = c.BoneBody(0)) root = Scaled(body->GetCenterOfMassWorld(), 100.0f);
    if (SurfaceAt(root, &col)) {
        d = col.depth, S = col.floor + col.depth;
        flowX = std::isfinite(col.flowX) ? col.flowX : 0.0f;
        flowY = std::isfinite(col.flowY) ? col.flowY : 0.0f;
    }
    if (S == kCharacterNoWater) d = 0.0f, in.noWater = 1;
    // 2.
    in.rootImmersion = (S - root.z) / 100.0f;
    in.rootFloorHeight = (d - (S - root.z)) / 100.0f;
    in.rootDepth = d / 100.0f;
    in.rootSurface = S / 100.0f;
    in.rootFlow[0] = flowX, in.rootFlow[1] = flowY, in.rootFlow[2] = 0.0f, in.rootFlow[3] = 0.0f;
    w.rootImmersion = in.rootImmersion, w.rootFloorHeight = in.rootFloorHeight;
    w.rootDepth = in.rootDepth, w.rootSurface = in.rootSurface;
    // 3. The second tracked bone; without water its depth and surface count as 0.
    float S2 = 0.0f, d2 = 0.0f, z2 = 0.0f;
    const int32_t second = c.TrackedBone(1);
    if (PhysRigidBody* body = second >= 0 ? c.BoneBody(second) : nullptr) {
        const Vec3 p = Scaled(body->GetCenterOfMassWorld(), 100.0f);
        z2 = p.z;
        if (SurfaceAt(p, &col)) d2 = col.depth, S2 = col.floor + col.depth;
    }
    in.secondBoneImmersion = (S2 - z2) / 100.0f;
    w.secondBoneImmersion = in.secondBoneImmersion;
    in.secondBoneDepth = d2 / 100.0f;
    // 4. The bone mask (bit i mod 32), ORed into what the input holds.
    int32_t skipped[4] = {-1, -1, -1, -1};
    if (c.FlagWord(2) & 0x300u)
        skipped[0] = c.BonePair(0, 0), skipped[1] = c.BonePair(0, 1), skipped[2] = c.BonePair(2, 0),
        skipped[3] = c.BonePair(2, 1);
    const int32_t bones = c.RagdollBoneCount();
    uint32_t mask = in.submergedBones;
    for (int32_t i = 0; i < bones; ++i) {
        if (std::find(std::begin(skipped), std::end(skipped), i) != std::end(skipped)) continue;
        PhysRigidBody* body = c.BoneBody(i);
        if (!body) continue;
        const Vec3 p = Scaled(body->GetCenterOfMassWorld(), 100.0f);
        if (!SurfaceAt(p, &col)) continue;
        if (col.floor + col.depth - p.z > 0.0f) mask |= 1u << (uint32_t(i) & 31u);
    }
    in.submergedBones = mask;
    // 5.
    w.submergedBones = mask;
    if (mask == 0) in.secondBoneDepth = 0.0f;
    // What the character controller's drivers read, in its own names.
    in.waterAbovePelvis = in.rootImmersion;
    in.waterBelowPelvis = in.rootFloorHeight;
    in.waterDepth = in.rootDepth;
    in.waterSurfaceHeight = in.rootSurface;
    in.waterDepthImmersed = in.secondBoneDepth;
    in.waterAboveHead = in.secondBoneImmersion;
    // 6.
    LocateCharacterRegions(c);
}

void LocateCharacterRegions(WaterCharacter& c) {
    int32_t* ids = c.RegionIds();
    if (!ids) return;
    ZWMap* map = GetPhysicsMap();
    const auto regionAt = [map](bool has, const Vec3& physics) {
        if (!map || !has || !IsFiniteVec(physics)) return -1;
        const int rect = map->FindRectAtPoint(PhysicsToGame(physics), map->m_defaultRangeLow, map->m_defaultRangeHigh);
        const int region = rect >= 0 ? map->GetRectRegion(rect) : -1;
        return region >= 0 ? region : -1;
    };
    const auto bonePoint = [&c](int32_t bone, Vec3* out) {
        PhysRigidBody* body = bone >= 0 ? c.BoneBody(bone) : nullptr;
        if (body) *out = body->GetCenterOfMassWorld();
        return body != nullptr;
    };
    Vec3 p = MakeVec3(0.0f, 0.0f, 0.0f);
    bool has = bonePoint(c.TrackedBone(0), &p);
    ids[0] = regionAt(has, p);
    has = bonePoint(0, &p);
    ids[1] = regionAt(has, p);
    has = c.ProxyPosition(&p);
    ids[2] = regionAt(has, p);
    const Vec3 world = c.WorldPosition();
    ids[3] = regionAt(true, world);
    const Vec3 f = c.ForwardAxis();
    ids[4] = regionAt(true, MakeVec3(world.x + f.x, world.y + f.y, world.z + f.z));
}

bool CanBeSweptByWater(WaterCharacter& c, const CharacterStepInput& in) {
    const int32_t s = c.State();
    return !in.noWaterPush && !c.InFixedStateList(true, true, true) && c.PushTuning().sweepable &&
           !(s >= 139 && s <= 151);
}

void UpdateCharacterWaterPush(WaterCharacter& c, const CharacterStepInput& in) {
    // The slice drag weight and the deep lift gain are 0: the slices add lift only.
    constexpr float kSliceDragWeight = 0.0f;
    constexpr float kFixedStep = 0.033333335f;
    CharacterWaterState& w = c.Water();
    const int32_t st = c.State();
    if (c.RagdollOn() || st == 7) return;
    const bool player = c.Kind() == 0;
    float scale = 1.0f;
    bool flag348 = false;
    WaterCharacterRecord record;
    if (!player && c.Record(&record)) {
        scale = record.waterScale == 0.0f ? 1.0f : record.waterScale < 0.0f ? 0.0f : record.waterScale;
        flag348 = st == 348 && record.state348Flag == 1;
    }
    if (c.RagdollStartedWord() == 0 && c.DriveMode() == 2) return;
    const CharacterStepInput* own = c.OwnInput();
    if (own && own->noWaterPush && !(c.FlagWord(0) & 0x300u)) {
        w.push = Vec4{};
        return;
    }
    if (st >= 76 && st <= 79) return;
    const bool group2 = c.InStateGroup2();
    const bool deep = in.rootImmersion > 0.8f || group2 || c.InFixedStateList(true, true, true);
    const bool inWater = deep || in.rootImmersion > -0.65f;
    w.push = Vec4{};
    const bool swept = CanBeSweptByWater(c, in);
    const WaterPushTuning tuning = c.PushTuning();
    // The body axis, from the first tracked bone (B) to the second (A).
    const auto bonePosition = [&c](int32_t bone) {
        PhysRigidBody* body = bone >= 0 ? c.BoneBody(bone) : nullptr;
        return body ? body->GetCenterOfMassWorld() : MakeVec3(0.0f, 0.0f, 0.0f);
    };
    const Vec3 A = bonePosition(c.TrackedBone(1));
    Vec3 B = bonePosition(c.TrackedBone(0));
    if ((c.FlagWord(1) & 0x4u) && !c.IsInStates104Or116()) B.z = c.WorldPosition().z + 1.2f;
    const Vec3 axis = Scaled(Vec3Sub(A, B), 100.0f);
    const Vec3 u = Scaled(axis, 1.0f / Vec3Length(axis));
    // The jets at five points along the body.
    const int pair = c.BonePair(0, 0) < 0 ? 1 : 0;
    const Vec3 P3 = Scaled(Vec3Add(bonePosition(c.BonePair(pair, 0)), bonePosition(c.BonePair(pair, 1))), 0.5f);
    const Vec3 points[5] = {A, B, P3, Scaled(Vec3Add(A, B), 0.5f), Scaled(Vec3Add(P3, B), 0.5f)};
    Vec3 jet = MakeVec3(0.0f, 0.0f, 0.0f);
    for (const Vec3& p : points) {
        Vec4 j{};
        if (SampleJetPush(p, &j)) jet = Vec3Add(jet, MakeVec3(j.x, j.y, j.z));
    }
    jet = Scaled(jet, 0.2f);
    Vec3 F = jet;
    float fraction = 0.0f;
    Vec3 Q = MakeVec3(0.0f, 0.0f, 0.0f), V = MakeVec3(0.0f, 0.0f, 0.0f);
    if (inWater) {
        if (!c.ProxyVelocity(&V)) V = MakeVec3(0.0f, 0.0f, 0.0f);
        float L = player ? Vec3Length(Vec3Sub(A, B)) * 100.0f : 79.0f;
        float T = player ? 90.0f : 92.7f;
        const bool half = group2 || c.InFixedStateList(true, false, false);
        const float k1 = half ? 0.5f : 1.0f, k2 = half ? 1.0f : 2.0f;
        Q = Vec3Add(Scaled(B, 100.0f), Scaled(u, 0.5f * (L - k1 * T)));
        PhysicsWaterColumn col;
        const bool found = IsFiniteVec(Q) && LookUpWaterColumn(Q, &col, true);
        float step = k2;
        if (w.waterMode == 2) step = 1e10f, T = 0.0f;
        const float lean = group2 && w.waterMode == 1 ? -11.1111116f * tuning.swimLean : 0.0f;
        const float angle = std::acos(std::clamp(u.z, -1.0f, 1.0f)) * 57.295776f;
        const float z0 = angle / 90.0f * 32.5f + 15.0f;
        Vec3 lift = MakeVec3(0.0f, 0.0f, 0.0f), drag = MakeVec3(0.0f, 0.0f, 0.0f);
        int slices = 0, wet = 0;
        // At most a few hundred slices: a non-finite or huge body length gives none.
        if (std::isfinite(L) && L < 1000.0f) {
            for (float n = -k1 * T; n <= L; n += step) {
                Vec4 b{}, d{};
                if (found)
                    SampleSliceWaterForce(col.depth, col.floor, col.flowX, col.flowY, B.z * 100.0f + n + lean - z0, V,
                                          &b, &d);
                lift = Vec3Add(lift, MakeVec3(b.x, b.y, b.z));
                drag = Vec3Add(drag, MakeVec3(d.x * kSliceDragWeight, d.y * kSliceDragWeight, d.z * kSliceDragWeight));
                ++slices;
                if (b.x * b.x + b.y * b.y + b.z * b.z > 0.0f) ++wet;
            }
        }
        if (slices > 0) {
            fraction = float(wet) / float(slices);
            w.wetFraction = fraction;
            const float R = w.responseWeight * fraction;
            F = Vec3Add(jet, Vec3Add(Scaled(lift, R / float(slices) * kFixedStep),
                                     Scaled(drag, 5.0f * fraction / float(slices) * kFixedStep)));
        }
        F.z = std::min(F.z, 60.0f);
    }
    // Horizontal shaping.
    const float pd = tuning.pushDamping;
    if (pd > 0.0f && pd <= 5.0f) {
        const float k = 1.0f - (5.0f - pd) * 0.2f * 0.5f;
        F.x *= k, F.y *= k;
    } else if ((F.x != 0.0f || F.y != 0.0f || F.z != 0.0f) && swept) {
        const float g = tuning.paddleGain;
        const float k = g > 0.1f && g < 1.5f ? g * 2.0f / 3.0f : g >= 1.5f && g < 2.0f ? 4.0f : 1.0f;
        F.x *= k, F.y *= k;
    }
    const float horizontal2 = F.x * F.x + F.y * F.y;
    c.SetActorWaterPush(horizontal2);
    // Toppling: the root above the water with a strong push at the legs.
    const float horizontal = std::sqrt(horizontal2);
    const float moment =
        in.rootImmersion < 0.0f ? horizontal * (std::fabs(tuning.swimLean) + 1.0f) * -in.rootImmersion : 0.0f;
    if (swept && moment > 50.0f * scale) {
        if (!player) {
            c.NotifyKnockDown();
            const int32_t* ids = c.RegionIds();
            const bool offMap = tuning.knockResistanceFloor < 8.0f && ids && (ids[0] == -1 || ids[1] == -1);
            if (st != 7 && c.CanStartAction(9) && c.Kind() != 11 && !offMap && c.CanChangeState(9))
                c.RequestBehaviour(c.InCover() ? (c.CoverBonesAlongForward() ? 613 : 612) : 9);
        }
    } else if (horizontal > 125.0f) {
        F.x *= 125.0f / horizontal, F.y *= 125.0f / horizontal;
    }
    // Vertical.
    F.z = deep ? F.z - 6.19f : 0.0f;
    if (flag348 && fraction > 0.95f) F.z = 0.0f;
    if (player && (st == 201 || (st == 10 && own && own->reducePushInState10))) {
        F.x *= 1.0f - tuning.pushReduction, F.y *= 1.0f - tuning.pushReduction;
    }
    if (F.x != 0.0f || F.y != 0.0f || F.z != 0.0f) {
        if (IsFiniteVec(F)) {
            w.push = Vec4{F.x, F.y, F.z, 0.0f};
        } else {
            s_droppedImpulses.fetch_add(1);
        }
    }
    if (fraction > 0.95f) {
        Vec4 g{};
        if (SampleFlowDrag(Q, V, &g) && IsFiniteVec(MakeVec3(g.x, g.y, g.z)))
            w.push = Vec4{w.push.x + g.x, w.push.y + g.y, w.push.z + g.z, 0.0f};
    }
    // Gate: the second pair's bones under water, a water manipulation or a jet.
    const auto submerged = [&in](int32_t bone) { return bone >= 0 && ((in.submergedBones >> (uint32_t(bone) & 31u)) & 1u); };
    const bool active = (submerged(c.BonePair(1, 0)) && submerged(c.BonePair(1, 1))) || st == 104 || st == 116 ||
                        Vec3LengthSquared(jet) > 0.1f;
    bool drop = c.InCover() || !active || st == 48;
    if (st == 45) {
        float a = 0.0f, b = 0.0f;
        const bool lowA = !c.Variable(155, &a) || a < 0.01f, lowB = !c.Variable(3, &b) || b < 0.01f;
        drop = drop || (lowA && lowB);
    }
    if (!player && !group2) drop = true;
    if (drop) w.push = Vec4{};
    w.pushCopy = w.push;
}

void ClampRagdollWaterVelocity(Vec3& v) {
    const float h2 = v.x * v.x + v.y * v.y;
    if (h2 > 4.0f) {
        const float k = 2.0f / std::sqrt(h2);
        v.x *= k, v.y *= k;
    }
    if (std::fabs(v.z) > 1.1f) v.z = v.z > 0.0f ? 1.1f : -1.1f;
}

void UpdateRagdollWaterForces(WaterCharacter& c, float dt, const CharacterStepInput& in) {
    const int32_t state = c.State();
    const bool hanging = state == 188 || state == 191;
    const bool ragdoll = c.RagdollOn();
    if (!ragdoll && state != 7 && !hanging) return;
    const int32_t n = c.RagdollBoneCount();
    if (n <= 0) return;
    CharacterWaterState& w = c.Water();
    WaterCharacterRecord record;
    const bool hasRecord = c.Record(&record);
    // The mask holds 32 bones; a larger skeleton is compared on its first 32.
    bool allSubmerged = false;
    if (hasRecord && record.allBonesFlag == 1) {
        const uint32_t lowBits = n >= 32 ? 0xffffffffu : (1u << uint32_t(n)) - 1u;
        allSubmerged = in.submergedBones == lowBits;
    }
    const int32_t limbs[4] = {c.BonePair(0, 0), c.BonePair(0, 1), c.BonePair(1, 0), c.BonePair(1, 1)};
    int32_t weightCount = 0;
    const float* weights = c.BoneWaterWeights(&weightCount);
    const bool player = c.Kind() == 0;
    const bool liveKind1 = c.Kind() == 1 && (ragdoll || state == 7) && c.ActorLife() == 0;
    // The record the attachments' content forces are keyed by, asked once for all the bones.
    const int32_t characterId = g_CharacterWaterServices.applyContentForces ? c.CharacterId() : -1;
    for (int32_t i = 0; i < n; ++i) {
        const bool limb = std::find(std::begin(limbs), std::end(limbs), i) != std::end(limbs);
        if (hanging && !limb) continue;
        PhysRigidBody* body = c.BoneBody(i);
        if (!body) continue;
        const Vec3 M = body->GetCenterOfMassWorld();
        const Vec3 P = MakeVec3(M.x * 100.0f, M.y * 100.0f, M.z * 100.0f - 45.0f);
        // Weights index by bone within their table; bone 0's outside it, 1 without a table.
        float wi = 1.0f;
        if (weights && weightCount > 0) wi = weights[i < weightCount ? i : 0];
        Vec3 v = body->GetLinearVelocity();
        ClampRagdollWaterVelocity(v);
        Vec4 d{}, b{};
        SampleBodyWaterForce(P, Scaled(v, 100.0f), &d, &b);
        if (liveKind1) b.z *= 0.85f;
        if (in.rootImmersion > 0.45f && b.z == 0.0f)
            SampleBodyWaterForce(MakeVec3(P.x, P.y, P.z + 45.0f), Scaled(v, 100.0f), &d, &b);
        const Vec3 lift = allSubmerged ? MakeVec3(0.0f, 0.0f, 965.0f)
                                       : MakeVec3(b.x * w.responseWeight, b.y * w.responseWeight, b.z * w.responseWeight);
        const float g = std::max(1.0f, wi);
        const float dragScale = 0.1f * g * (hasRecord ? record.ragdollDragScale : 1.0f);
        const Vec3 D = MakeVec3(d.x * dragScale, d.y * dragScale, d.z * dragScale);
        const Vec3 B = Scaled(lift, 0.01f * g);
        Vec3 H = MakeVec3(0.1f * (D.x + B.x) * dt, 0.1f * (D.y + B.y) * dt, (D.z + B.z) * dt);
        const float hxy = std::sqrt(H.x * H.x + H.y * H.y);
        if (hxy > 2.5f) H.x *= 2.5f / hxy, H.y *= 2.5f / hxy;
        // Pushes at the centre of mass: blasts, water powers, jets.
        Vec3 T = MakeVec3(0.0f, 0.0f, 0.0f);
        if (g_PhysicsBlasts.sampleAtPoint) {
            const Vec3 blast = g_PhysicsBlasts.sampleAtPoint(M, 1u, 1);
            T = Vec3Add(T, player ? Scaled(blast, 0.8f) : blast);
        }
        if (g_PhysicsWater.applyWaterPower) {
            Vec3 power = MakeVec3(0.0f, 0.0f, 0.0f);
            g_PhysicsWater.applyWaterPower(M, dt, c.AiRow(), 1, i, &power);
            T = Vec3Add(T, power);
        }
        Vec4 jet{};
        if (SampleJetPush(M, &jet)) T = Vec3Add(T, MakeVec3(jet.x, jet.y, jet.z));
        if (g_CharacterWaterServices.applyContentForces) {
            Vec4 none{};
            g_CharacterWaterServices.applyContentForces(&none, c.Opaque(), characterId, i, body);
        }
        if ((H.x != 0.0f || H.y != 0.0f || H.z != 0.0f)) {
            if (!IsFiniteVec(H)) {
                s_droppedImpulses.fetch_add(1);
            } else if (limb && hanging) {
                Vec4& S = w.limbPush;
                S.x = std::clamp(0.75f * 0.05f * H.x + 0.95f * S.x, -2.0f, 2.0f);
                S.y = std::clamp(0.75f * 0.05f * H.y + 0.95f * S.y, -2.0f, 2.0f);
                S.z = std::clamp(0.75f * 0.05f * H.z + 0.95f * S.z, -2.0f, 2.0f);
                if (S.x * S.x + S.y * S.y + S.z * S.z > 1e-6f)
                    c.QueueBonePush(i, MakeVec3(S.x, S.y, S.z), Scaled(P, 0.01f), 0.01f, 0.3f);
            } else {
                ApplyPoint(body, H, Scaled(P, 0.01f));
            }
        }
        // The external push, shared over the bones; none along an axis the body already races along.
        Vec3 E = Scaled(T, dt / (float(n) * wi));
        if (IsFiniteVec(E) && (E.x != 0.0f || E.y != 0.0f || E.z != 0.0f)) {
            const Vec3 bv = body->GetLinearVelocity();
            if (E.x * bv.x > 0.0f && std::fabs(bv.x) > 15.0f) E.x = 0.0f;
            if (E.y * bv.y > 0.0f && std::fabs(bv.y) > 15.0f) E.y = 0.0f;
            if (E.z * bv.z > 0.0f && std::fabs(bv.z) > 15.0f) E.z = 0.0f;
            // Nor past that speed from rest: a blast's share on a limb of a few hundred grams is hundreds of metres
            // a second, which the step carries through the room's walls before a contact or a sweep holds it.
            const float mass = body->GetMass();
            if (mass > 0.0f) E = Scaled(E, OutsidePushScale(Scaled(E, 1.0f / mass), bv));
            ApplyLinear(body, E);
        }
    }
}

void ApplySwimImpulses(WaterCharacter& c, const CharacterStepInput& in, float dt) {
    if (c.IsInStates104Or116()) return;
    const float a = in.drive[0], b = in.drive[1], cc = in.drive[3];
    const float k = 150.0f * dt;
    PhysRigidBody* swim = c.SwimBody();
    if (c.State() == 104 && swim && (std::fabs(a) > 0.0f || std::fabs(b) > 0.0f || in.surfaceSwim)) {
        const Vec3 D = MakeVec3(in.wantedDirection[0], in.wantedDirection[1], 0.0f);
        const Vec3 S = MakeVec3(D.y, -D.x, 0.0f);
        const Vec3 R = c.RightAxis();
        const float rd = Vec3Dot(R, D);
        const Vec3 F = in.surfaceSwim ? Scaled(Vec3Add(Scaled(D, a), Scaled(R, rd)), k)
                                      : Scaled(Vec3Add(Scaled(D, a), Scaled(S, b)), k);
        ApplyLinear(swim, F);
        if (in.surfaceSwim) {
            const float g = std::max({std::fabs(b), std::fabs(cc), std::fabs(rd)});
            ApplyLinear(swim, Scaled(c.ForwardAxis(), k * g));
        }
    }
    LevelSwimBody(c, in, dt);
}

void LevelSwimBody(WaterCharacter& c, const CharacterStepInput& in, float dt) {
    PhysRigidBody* swim = c.SwimBody();
    if (c.IsInStates104Or116() || !swim) return;
    const float m = swim->GetMass();
    const float s = dt * 30.0f;
    const auto bonePosition = [&c](int32_t bone) {
        PhysRigidBody* body = bone >= 0 ? c.BoneBody(bone) : nullptr;
        return body ? body->GetCenterOfMassWorld() : MakeVec3(0.0f, 0.0f, 0.0f);
    };
    const Vec3 P1 = bonePosition(c.BonePair(2, 0)), P2 = bonePosition(c.BonePair(2, 1));
    const Vec3 M = Scaled(Vec3Add(P1, P2), 0.5f);
    const Vec3 A = c.SwimBodyAxis();
    const float theta = std::fabs(A.z) >= 1.0f ? (A.z > 0.0f ? 1.5707964f : -1.5707964f) : std::asin(A.z);
    const float target = in.surfaceSwim ? c.SurfaceTiltOffset() : 0.5f;
    const float gain = in.surfaceSwim ? 1.875f : 0.25f;
    const float F1 = (theta - target) * gain * m * s;
    const Vec3 T = swim->GetPosition();
    ApplyPoint(swim, MakeVec3(0.0f, 0.0f, -F1), MakeVec3(2.0f * T.x - M.x, 2.0f * T.y - M.y, 2.0f * T.z - M.z));
    if (!c.LevellingOff()) {
        const Vec3 B = bonePosition(c.TrackedBone(1));
        const float F2 = (B.z - M.z) * gain * m * s;
        ApplyPoint(swim, MakeVec3(0.0f, 0.0f, F2), M);
    }
}

void ApplyBehaviourVibration(WaterCharacter& c) {
    if (c.Kind() != 0) return;
    const float left = VariableOr0(c, kVarVibrationLeft);
    const float right = VariableOr0(c, kVarVibrationRight);
    const float seconds = VariableOr0(c, kVarVibrationTime);
    if (left > 0.0f || right > 0.0f) QueueWaterPadVibration(left, right, seconds);
}

void KickBehaviourOnCameraShake(WaterCharacter& c) {
    if (c.Kind() != 0) return;
    float intensity = 0.0f, elapsed = 0.0f;
    int active = 0;
    if (!g_CharacterWaterServices.cameraShake || !g_CharacterWaterServices.cameraShake(&intensity, &active, &elapsed)) {
        s_rememberedShake.store(1.0f);
        return;
    }
    const float now = active && std::isfinite(intensity) ? intensity : 0.0f;
    const float before = s_rememberedShake.exchange(now);
    const float rise = now - before;
    if (!(now > 0.0f) || !(rise > 0.5f || (active && elapsed == 0.0f))) return;
    const float A = rise > 0.5f ? 150.0f : 100.0f;
    for (int32_t id : kVarShakeKick) {
        const float r = float(RandomInt(32768)) / 32768.0f;
        c.SetVariable(id, (r - 0.5f) * now * A);
    }
}

void QueueWaterPadVibration(float left, float right, float seconds) {
    ScopedLock lock(s_vibrationLock);
    s_vibration = {left, right, seconds, true};
}

int DrainWaterPadVibration() {
    PendingVibration v;
    {
        ScopedLock lock(s_vibrationLock);
        v = s_vibration;
        s_vibration.pending = false;
    }
    if (!v.pending) return 0;
    StartPadVibrationTimed(v.left, v.right, v.seconds);
    return 1;
}

void ResetCharacterWaterShared() {
    s_rememberedShake.store(1.0f);
    s_state114Flag.store(0);
    ScopedLock lock(s_vibrationLock);
    s_vibration = {};
}

float RememberedShakeIntensity() { return s_rememberedShake.load(); }

int32_t CharacterWaterDroppedImpulses() { return s_droppedImpulses.load(); }
