// The geometry of the behaviour utilities: character axes, bone transforms, rays from the character
// and its bones, probe grids and the clearance test, the stick as a world direction and the choice
// of a body axis.
#include <algorithm>
#include <cmath>

#include "hkAbi/behaviour_variables.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/node_vectors.h"
#include "platform/behaviour/bhv_character.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_output.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_types.h"
#include "platform/physics/phys_world.h"

namespace {

constexpr uint32_t kProbeLayer = 21;
constexpr float kGeometryRadiansToDegrees = 57.29577951308232f;

using hkabi::Add;
using hkabi::Cross;
using hkabi::Dot;
using hkabi::Normalised;
using hkabi::Rotate;
using hkabi::Scale;
using hkabi::Sub;
using hkabi::V4;

BehaviourTransform FromQsTransform(const BhvQsTransform& t) {
    BehaviourTransform out;
    const Vec4 q = BhvQuatNormalize(t.rotation);
    for (int i = 0; i < 3; ++i) out.rows[i] = V4(PhysRotationAxis(q, i));
    out.translation = V4(t.translation.x, t.translation.y, t.translation.z);
    return out;
}

float Variable(const BhvContext& context, int32_t index) { return hkABIBehavUtils::getVariableFloat(index, context); }

Vec4 CameraForward(const BhvContext& context) {
    return V4(Variable(context, kBhvVarCameraX), Variable(context, kBhvVarCameraX + 1),
              Variable(context, kBhvVarCameraX + 2));
}

BhvRagdollInstance* RagdollOf(const BhvContext& context) {
    const BhvCharacter* character = context.character;
    return character && character->ragdollDriver ? character->ragdollDriver->GetRagdoll() : nullptr;
}

const BhvSkeleton* AnimationSkeleton(const BhvContext& context) {
    const BhvCharacterSetup* setup = context.character ? context.character->Setup() : nullptr;
    return setup ? setup->animationSkeleton.Get() : nullptr;
}

// The model-space transform of a bone of the animation skeleton from the output's local pose.
bool ModelSpaceBone(const BhvSkeleton& skeleton, const BhvGeneratorOutput& output, int32_t bone, BhvQsTransform& out) {
    const int32_t count = std::min(skeleton.BoneCount(), output.PoseBoneCount());
    if (bone < 0 || bone >= count || int32_t(skeleton.parentIndices.size()) < count) return false;
    const BhvQsTransform* local = output.Pose();
    out = local[bone];
    // Parents come before their children, so the walk ends within the bone's index.
    for (int32_t b = skeleton.parentIndices[size_t(bone)]; b >= 0; b = skeleton.parentIndices[size_t(b)]) {
        if (b >= bone) return false;
        out = BhvCompose(local[b], out);
        bone = b;
    }
    return true;
}

bool CastFrom(const BhvContext& context, const Vec4& start, const Vec4& end, Vec4& hitPoint, Vec4& hitNormal) {
    hitPoint = hitNormal = V4(0.0f, 0.0f, 0.0f);
    float fraction = 0.0f;
    Vec4 normal{};
    if (!hkABIBehavUtils::castRay(start, kProbeLayer, context.world, end, fraction, normal)) return false;
    hitPoint = Add(start, Scale(Sub(end, start), fraction));
    hitNormal = normal;
    return true;
}

Vec4 WeightedStart(const BhvContext& context, const BhvGeneratorOutput& output, int32_t bone, const float w[3],
                   bool useAnimatedPose) {
    Vec4 forward, right, up;
    hkABIBehavUtils::getWorldAxes(context, output, forward, right, up);
    const Vec4 origin = hkABIBehavUtils::getBonePosition(output, context, bone, useAnimatedPose);
    return Add(origin, Add(Scale(forward, w[0]), Add(Scale(right, w[1]), Scale(up, w[2]))));
}

}  // namespace

namespace hkABIBehavUtils {

void getModelAxes(const BhvContext& context, Vec4& forward, Vec4& right, Vec4& up) {
    const BhvCharacterSetup* setup = context.character ? context.character->Setup() : nullptr;
    forward = setup ? setup->ModelForwardMS() : V4(0.0f, 1.0f, 0.0f);
    right = setup ? setup->ModelRightMS() : V4(1.0f, 0.0f, 0.0f);
    up = setup ? setup->ModelUpMS() : V4(0.0f, 0.0f, 1.0f);
}

void getWorldAxes(const BhvContext& context, const BhvGeneratorOutput& output, Vec4& forward, Vec4& right, Vec4& up) {
    getModelAxes(context, forward, right, up);
    const Vec4 q = BhvQuatNormalize(getWorldFromModel(context, output).rotation);
    forward = Rotate(q, forward);
    right = Rotate(q, right);
    up = Rotate(q, up);
}

BhvQsTransform getWorldFromModel(const BhvContext& context, const BhvGeneratorOutput& output) {
    // While a graph generates, the output's track holds the step's motion relative to the character.
    return context.character ? BhvCompose(context.character->worldFromModel, output.WorldFromModel())
                             : output.WorldFromModel();
}

BehaviourTransform getBoneTransform(const BhvGeneratorOutput& output, const BhvContext& context, int32_t bone,
                                    bool useAnimatedPose, bool* valid) {
    const BhvQsTransform worldFromModel = getWorldFromModel(context, output);
    if (valid) *valid = true;
    if (bone < 0) return FromQsTransform(worldFromModel);
    if (useAnimatedPose) {
        const BhvSkeleton* skeleton = AnimationSkeleton(context);
        BhvQsTransform model;
        if (skeleton && ModelSpaceBone(*skeleton, output, bone, model))
            return FromQsTransform(BhvCompose(worldFromModel, model));
    } else {
        BhvRagdollInstance* ragdoll = RagdollOf(context);
        const int32_t index = ragdoll ? ragdoll->BodyIndexOfBone(bone) : -1;
        if (PhysRigidBody* body = index >= 0 ? ragdoll->RigidBody(index) : nullptr) {
            // The body stands at its centre of mass; the bone's frame is the body's without that offset.
            const PhysTransform t = body->GetTransform();
            BehaviourTransform out;
            for (int i = 0; i < 3; ++i) out.rows[i] = V4(PhysRotationAxis(t.rotation, i));
            out.translation = V4(Vec3Sub(t.position, PhysRotate(t.rotation, ragdoll->BodyCentreOffset(index))));
            return out;
        }
    }
    if (valid) *valid = false;
    return FromQsTransform(worldFromModel);
}

Vec4 getBonePosition(const BhvGeneratorOutput& output, const BhvContext& context, int32_t bone, bool useAnimatedPose) {
    return getBoneTransform(output, context, bone, useAnimatedPose).translation;
}

void setWorldFromModel(const BhvContext& context, BhvGeneratorOutput& output, const BhvQsTransform& worldFromModel) {
    output.WorldFromModel() =
        context.character ? BhvComposeInverse(context.character->worldFromModel, worldFromModel) : worldFromModel;
}

int32_t animationBoneCount(const BhvContext& context, const BhvGeneratorOutput& output) {
    const BhvSkeleton* skeleton = AnimationSkeleton(context);
    if (!skeleton || int32_t(skeleton->parentIndices.size()) < skeleton->BoneCount()) return 0;
    return std::min(skeleton->BoneCount(), output.PoseBoneCount());
}

int32_t ragdollBoneCount(const BhvContext& context) {
    const BhvRagdollInstance* ragdoll = RagdollOf(context);
    return ragdoll ? ragdoll->BoneCount() : 0;
}

int32_t computeModelPose(const BhvContext& context, const BhvGeneratorOutput& output, BhvQsTransform* out,
                         int32_t capacity) {
    const BhvSkeleton* skeleton = AnimationSkeleton(context);
    const int32_t count = std::min(animationBoneCount(context, output), capacity);
    if (!skeleton || !out || count <= 0) return 0;
    const BhvQsTransform* local = output.Pose();
    for (int32_t b = 0; b < count; ++b) {
        const int32_t parent = skeleton->parentIndices[size_t(b)];
        // A parent stands before its child; any other parent index is taken as a root.
        out[b] = parent >= 0 && parent < b ? BhvCompose(out[parent], local[b]) : local[b];
    }
    return count;
}

PhysRigidBody* getRagdollBody(const BhvContext& context, int32_t bone) {
    BhvRagdollInstance* ragdoll = RagdollOf(context);
    const int32_t index = ragdoll ? ragdoll->BodyIndexOfBone(bone) : -1;
    return index >= 0 ? ragdoll->RigidBody(index) : nullptr;
}

bool heldBodyBeyondAngle(const BhvContext& context, const BhvGeneratorOutput& output, int32_t anchorBone,
                         const PhysRigidBody* held, const Vec4& offset, const Vec4& reference, float maxAngle) {
    const PhysRigidBody* anchor = getRagdollBody(context, anchorBone);
    if (!anchor || !held) return false;
    const Vec4 r = BhvQuatNormalize(getWorldFromModel(context, output).rotation);
    const Vec4 v = Normalised(Sub(hkabi::V4(held->GetCenterOfMassWorld()),
                                  Add(hkabi::V4(anchor->GetCenterOfMassWorld()), Rotate(r, offset))));
    return hkabi::ClampedAcos(Dot(v, Rotate(r, reference))) > maxAngle;
}

void getBoneRotation(const BhvGeneratorOutput& output, const BhvContext& context, int32_t bone, bool useAnimatedPose,
                     Vec4 rows[3]) {
    const BehaviourTransform t = getBoneTransform(output, context, bone, useAnimatedPose);
    for (int i = 0; i < 3; ++i) rows[i] = t.rows[i];
}

Vec4 getWorldUp(const BhvContext& context) {
    if (context.world) {
        const Vec3 g = context.world->GetGravity();
        const Vec4 up = Normalised(V4(-g.x, -g.y, -g.z));
        if (Dot(up, up) > 0.0f) return up;
    }
    const BhvProjectData* project = context.character ? context.character->projectData.Get() : nullptr;
    return project ? project->worldUpWS : V4(0.0f, 0.0f, 1.0f);
}

bool castRayFromCharacter(const BhvContext& context, const BhvGeneratorOutput& output, const Vec4& direction,
                          const float weights[3], bool useAnimatedPose, Vec4& hitPoint, Vec4& hitNormal) {
    const Vec4 start = WeightedStart(context, output, -1, weights, useAnimatedPose);
    return CastFrom(context, start, Add(start, direction), hitPoint, hitNormal);
}

bool castRayFromBone(int32_t bone, const BhvContext& context, const BhvGeneratorOutput& output, const Vec4& end,
                     const float weights[3], bool useAnimatedPose, Vec4& hitPoint, Vec4& hitNormal) {
    return CastFrom(context, WeightedStart(context, output, bone, weights, useAnimatedPose), end, hitPoint, hitNormal);
}

bool castRayAlongAxes(const Vec4& direction, const BhvContext& context, const BhvGeneratorOutput& output,
                      const Vec4& base, const float startWeights[3], int32_t bone, bool useAnimatedPose,
                      const float endWeights[3], Vec4& hitPoint, Vec4& hitNormal) {
    const Vec4 up = getWorldUp(context);
    const Vec4 end = Add(base, Add(Scale(direction, endWeights[0]),
                                   Add(Scale(Cross(up, direction), endWeights[1]), Scale(up, endWeights[2]))));
    return castRayFromBone(bone, context, output, end, startWeights, useAnimatedPose, hitPoint, hitNormal);
}

void buildProbeGrid(const Vec4& first, const Vec4& last, int32_t steps, const Vec4& offset, ProbeGrid& grid) {
    grid.points.clear();
    grid.ends.clear();
    if (steps < 1) return;
    const float xStep = std::fabs(last.x - first.x) / 2.0f;
    const float yStep = std::fabs(last.y - first.y) / float(steps);
    const int32_t columns = xStep < 0.001f ? 0 : 2;
    const int32_t rows = yStep < 0.001f ? 0 : steps;
    for (int32_t i = 0; i <= columns; ++i)
        for (int32_t j = 0; j <= rows; ++j) {
            const Vec4 point = V4(first.x + float(i) * xStep, first.y + float(j) * yStep, first.z);
            grid.points.push_back(point);
            grid.ends.push_back(Add(point, offset));
        }
}

bool probeGrid(int32_t steps, const Vec4& firstCorner, const Vec4& secondCorner, PhysWorld* world, uint32_t layer,
               const Vec4& position, const Vec4& direction, const Vec4& offset, bool allHit) {
    thread_local ProbeGrid grid;  // reused: the probes of a step allocate nothing once warm
    buildProbeGrid(secondCorner, firstCorner, steps, offset, grid);
    if (grid.points.empty() || grid.points.size() != grid.ends.size()) return false;
    const Vec4 up = V4(0.0f, 0.0f, 1.0f);
    const Vec4 side = Cross(up, direction);
    auto place = [&](const Vec4& p) {
        return Add(position, Add(Scale(side, p.x), Add(Scale(direction, -p.y), Scale(up, p.z))));
    };
    for (size_t k = 0; k < grid.points.size(); ++k) {
        float fraction = 0.0f;
        Vec4 normal{};
        const bool hit = castRay(place(grid.points[k]), layer, world, place(grid.ends[k]), fraction, normal);
        if (hit && !allHit) return true;
        if (!hit && allHit) return false;
    }
    return allHit;
}

bool isSpaceClear(float topHeight, PhysWorld* world, const Vec4& position, const Vec4& direction, float baseHeight) {
    return !probeGrid(2, V4(0.25f, -0.25f, baseHeight), V4(-0.25f, -0.75f, baseHeight), world, kProbeLayer, position,
                      direction, V4(0.0f, 0.0f, topHeight - baseHeight), false);
}

Vec4 rotateStickDirection(const Vec4& cameraForward, float a, float b) {
    if (!((Dot(cameraForward, cameraForward) > 0.0f && a != 0.0f) || b != 0.0f)) return V4(1.0f, 0.0f, 0.0f);
    const Vec4 right = V4(cameraForward.y, -cameraForward.x, 0.0f);  // C x (0, 0, 1)
    return Normalised(Add(Scale(cameraForward, a), Scale(right, b)));
}

Vec4 getStickDirection(const BhvContext& context) {
    return rotateStickDirection(CameraForward(context), Variable(context, kBhvVarStickX),
                                Variable(context, kBhvVarStickY));
}

Vec4 getStickWorldDirection(const BhvContext& context, const BhvGeneratorOutput& output) {
    (void)output;
    const float a = Variable(context, kBhvVarStickX), b = Variable(context, kBhvVarStickY);
    if (a == 0.0f && b == 0.0f) return V4(1.0f, 0.0f, 0.0f);
    const Vec4 c = CameraForward(context);
    return Normalised(Add(Scale(c, a), Scale(V4(c.y, -c.x, 0.0f), b)));
}

float getStickAngle(const BhvContext& context) {
    if (!hasVariable(kBhvVarStickX, context) || !hasVariable(kBhvVarStickY, context)) return 0.0f;
    const float f = Variable(context, kBhvVarStickX), s = Variable(context, kBhvVarStickY);
    const float r = std::sqrt(f * f + s * s);
    if (!(r > 0.0f)) return 0.0f;
    const float base = std::acos(std::fmax(-1.0f, std::fmin(1.0f, -s / r))) * kGeometryRadiansToDegrees - 90.0f;
    if (f / r < 0.0f) return base < 0.0f ? -180.0f - base : 180.0f - base;
    return base;
}

Vec4 pickAxisInPlane(const Vec4& normal, const PhysRigidBody* body) {
    const Vec4 q = body ? body->GetRotation() : PhysIdentityRotation();
    const Vec4 first = V4(PhysRotationAxis(q, 0));
    const Vec4* best = nullptr;
    Vec4 candidates[6];
    for (int i = 0; i < 3; ++i) {
        const Vec4 row = V4(PhysRotationAxis(q, i));
        candidates[2 * i] = row;
        candidates[2 * i + 1] = Scale(row, -1.0f);
    }
    for (const Vec4& v : candidates)
        if (std::fabs(Dot(v, normal)) < 0.001f && (!best || v.z > best->z)) best = &v;
    return best ? *best : first;
}

Vec4 pickAxisToward(const PhysRigidBody* body, const Vec4& a, const Vec4& b, Vec4& second) {
    second = b;
    if (!body) return V4(0.0f, 0.0f, 1.0f);
    const Vec4 q = body->GetRotation();
    const Vec4 g = Normalised(Sub(V4(body->GetPosition()), Scale(Add(a, b), 0.5f)));
    const Vec4 h = Cross(Normalised(Sub(a, b)), V4(0.0f, 0.0f, 1.0f));
    Vec4 best = V4(PhysRotationAxis(q, 0));
    float bestDot = -1e23f;
    for (int i = 0; i < 3; ++i)
        for (float sign : {1.0f, -1.0f}) {
            const Vec4 v = Scale(V4(PhysRotationAxis(q, i)), sign);
            if (v.z > g.z && Dot(v, h) > 0.0f && Dot(v, g) > bestDot) {
                bestDot = Dot(v, g);
                best = v;
            }
        }
    return best;
}

}  // namespace hkABIBehavUtils
