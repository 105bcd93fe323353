// skeleton IN.skel OUT: an animation skeleton file, or a ragdoll file, from a skeleton description.
//
// A description is read line by line; '#' starts a comment, names are "texts", lengths are metres
// in physics space (z up, forward +y, right +x, left bones at -x):
//
//   skeleton "NAME"          the file is an animation skeleton file: the skeleton NAME of the bones
//   ragdoll "NAME"           the file is a ragdoll file: the ragdoll skeleton NAME, its instance, the
//   animation "NAME"           animation skeleton NAME of the bones and the mappers both ways
//   include "FILE"           reads FILE's lines here (a path relative to this file)
//   stature H                the height the bones and bodies below are written for
//   height H                 the character's height: every length is scaled by H / stature
//   bone "NAME" "PARENT"|none X Y Z [QX QY QZ QW]
//                            an animation bone with its reference translation (and rotation) from
//                            its parent, which comes before it
//   mass M                   a ragdoll's total mass (kg), shared out by the bodies' weights
//   body "NAME" "BONE" JOINT RADIUS WEIGHT END
//                            a ragdoll bone and its capsule body, standing where animation bone BONE
//                            stands; its parent is the body of BONE's nearest ancestor that has one
//                            (an earlier body), and constraint (body index - 1) joins it to that
//                            parent. END is where the capsule reaches: an animation bone "END", or an
//                            offset ( X Y Z ) in BONE's frame. JOINT is the first body's `root`, or
//                            `spine`, `neck`, `clavicle`, `shoulder`, `hip`, `wrist`, `ankle` (ragdoll
//                            cones), `elbow`, `knee` (limited hinges bending forward and backward), or a
//                            machine's `turn` (a hinge about the body's own length, a half turn either
//                            way) and `pitch` (a hinge bending up and down, up to 150 degrees either way).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/behaviour/bhv_animation.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/behaviour/bhv_skeleton.h"
#include "platform/physics/phys_filter.h"
#include "tools/qentara-behave/behave_commands.h"
#include "tools/qentara-behave/behave_lexer.h"
#include "tools/qentara-behave/behave_skel.h"
#include "tools/tool_args.h"

namespace {

// The collision layer of ragdoll bodies the data gives; the game sets the group per character.
constexpr int kRagdollLayer = 5;

struct Joint {
    const char* name;
    int32_t type;             // kPhysConstraintRagdoll or kPhysConstraintLimitedHinge; -1 for root
    float cone, twist, plane;  // ragdoll: cone angle, twist +-, plane +-
    float hingeMin, hingeMax;  // hinge: the bend range
    float bendY, bendZ;        // hinge: the model-space direction the bone bends toward; none: about its length
};

const Joint kJoints[] = {
    {"root", -1, 0, 0, 0, 0, 0, 0, 0},
    {"spine", kPhysConstraintRagdoll, 0.35f, 0.25f, 0.3f, 0, 0, 0, 0},
    {"neck", kPhysConstraintRagdoll, 0.6f, 0.5f, 0.5f, 0, 0, 0, 0},
    {"clavicle", kPhysConstraintRagdoll, 0.25f, 0.1f, 0.2f, 0, 0, 0, 0},
    {"shoulder", kPhysConstraintRagdoll, 1.3f, 0.7f, 0.8f, 0, 0, 0, 0},
    {"hip", kPhysConstraintRagdoll, 0.9f, 0.3f, 0.6f, 0, 0, 0, 0},
    {"wrist", kPhysConstraintRagdoll, 0.5f, 0.3f, 0.4f, 0, 0, 0, 0},
    {"ankle", kPhysConstraintRagdoll, 0.35f, 0.2f, 0.3f, 0, 0, 0, 0},
    {"elbow", kPhysConstraintLimitedHinge, 0, 0, 0, -0.05f, 2.4f, 1.0f, 0},
    {"knee", kPhysConstraintLimitedHinge, 0, 0, 0, -0.05f, 2.4f, -1.0f, 0},
    {"turn", kPhysConstraintLimitedHinge, 0, 0, 0, -3.14159265f, 3.14159265f, 0, 0},
    {"pitch", kPhysConstraintLimitedHinge, 0, 0, 0, -2.6f, 2.6f, 0, -1.0f},
};

struct Where {
    std::string file;
    int line = 0;
};

struct BoneLine {
    Where at;
    std::string name, parent;  // parent empty for none
    Vec3 translation = MakeVec3(0, 0, 0);
    Vec4 rotation{0, 0, 0, 1};
};

struct BodyLine {
    Where at;
    std::string name, bone, endBone;  // endBone empty: endOffset
    const Joint* joint = nullptr;
    float radius = 0, weight = 0;
    Vec3 endOffset = MakeVec3(0, 0, 0);
};

struct Description {
    enum Kind { kNone, kSkeleton, kRagdoll } kind = kNone;
    Where kindAt;
    std::string name, animationName;
    float height = 0, stature = 0, mass = 0;
    std::vector<BoneLine> bones;
    std::vector<BodyLine> bodies;
};

class Reader {
public:
    std::string error;
    Description d;

    bool ReadFile(const std::string& path, int depth, const Where& from) {
        if (depth > kSkelMaxIncludeDepth) return Fail(from, "includes nested deeper than 8");
        std::vector<uint8_t> bytes;
        std::string cause;
        if (!BehaveReadFile(path.c_str(), kSkelMaxBytes, bytes, cause))
            return from.line ? Fail(from, cause) : (error = cause, false);
        std::vector<BehaveToken> tokens;
        if (!BehaveTokenize(reinterpret_cast<const char*>(bytes.data()), bytes.size(), path.c_str(), tokens, error))
            return false;
        for (size_t i = 0; tokens[i].kind != BehaveToken::kEnd;) {
            size_t end = i;
            while (tokens[end].kind != BehaveToken::kEnd && tokens[end].line == tokens[i].line) ++end;
            std::vector<BehaveToken> line(tokens.begin() + long(i), tokens.begin() + long(end));
            if (!Line(path, line, depth)) return false;
            i = end;
        }
        return true;
    }

private:
    bool Fail(const Where& at, const std::string& cause) {
        if (error.empty()) error = BehaveWhere(at.file.c_str(), at.line, cause);
        return false;
    }
    static bool Number(const BehaveToken& t, float& out) {
        if (t.kind != BehaveToken::kWord || t.text.empty()) return false;
        char* end = nullptr;
        const float v = std::strtof(t.text.c_str(), &end);
        if (*end != '\0' || !std::isfinite(v)) return false;
        out = v;
        return true;
    }
    static bool Text(const BehaveToken& t) { return t.kind == BehaveToken::kText && !t.text.empty(); }

    bool Line(const std::string& path, const std::vector<BehaveToken>& t, int depth) {
        const Where at{path, t[0].line};
        if (t[0].kind != BehaveToken::kWord) return Fail(at, "a line must start with a keyword");
        const std::string& key = t[0].text;
        const size_t n = t.size();
        if (key == "skeleton" || key == "ragdoll") {
            if (n != 2 || !Text(t[1])) return Fail(at, key + " wants \"NAME\"");
            if (d.kind != Description::kNone) return Fail(at, "the file's kind is given twice");
            d.kind = key == "skeleton" ? Description::kSkeleton : Description::kRagdoll;
            d.kindAt = at;
            d.name = t[1].text;
            return true;
        }
        if (key == "animation") {
            if (n != 2 || !Text(t[1])) return Fail(at, "animation wants \"NAME\"");
            d.animationName = t[1].text;
            return true;
        }
        if (key == "include") {
            if (n != 2 || !Text(t[1])) return Fail(at, "include wants \"FILE\"");
            const size_t slash = path.rfind('/');
            const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
            const std::string file = t[1].text[0] == '/' ? t[1].text : folder + t[1].text;
            return ReadFile(file, depth + 1, at);
        }
        if (key == "stature" || key == "height" || key == "mass") {
            float v = 0;
            if (n != 2 || !Number(t[1], v) || v <= 0) return Fail(at, key + " wants a number above 0");
            (key == "stature" ? d.stature : key == "height" ? d.height : d.mass) = v;
            return true;
        }
        if (key == "bone") {
            BoneLine b;
            b.at = at;
            if ((n != 6 && n != 10) || !Text(t[1]) || (!Text(t[2]) && !(t[2].kind == BehaveToken::kWord && t[2].text == "none")))
                return Fail(at, "bone wants \"NAME\" \"PARENT\"|none X Y Z [QX QY QZ QW]");
            b.name = t[1].text;
            if (t[2].kind == BehaveToken::kText) b.parent = t[2].text;
            float v[7] = {0, 0, 0, 0, 0, 0, 1};
            for (size_t i = 3; i < n; ++i)
                if (!Number(t[i], v[i - 3])) return Fail(at, "bone wants numbers after its parent");
            b.translation = MakeVec3(v[0], v[1], v[2]);
            b.rotation = BhvQuatNormalize(Vec4{v[3], v[4], v[5], v[6]});
            if (d.bones.size() >= size_t(kSkelMaxBones)) return Fail(at, "more than 256 bones");
            d.bones.push_back(b);
            return true;
        }
        if (key == "body") {
            BodyLine b;
            b.at = at;
            static const char* kUsage = "body wants \"NAME\" \"BONE\" JOINT RADIUS WEIGHT \"END\"|( X Y Z )";
            if (n < 7 || !Text(t[1]) || !Text(t[2]) || t[3].kind != BehaveToken::kWord) return Fail(at, kUsage);
            b.name = t[1].text;
            b.bone = t[2].text;
            for (const Joint& j : kJoints)
                if (t[3].text == j.name) b.joint = &j;
            if (!b.joint) return Fail(at, "'" + t[3].text + "' is not a joint");
            if (!Number(t[4], b.radius) || b.radius <= 0 || !Number(t[5], b.weight) || b.weight <= 0)
                return Fail(at, "a body's radius and weight are numbers above 0");
            if (n == 7 && Text(t[6])) {
                b.endBone = t[6].text;
            } else if (n == 11 && t[6].kind == BehaveToken::kOpen && t[6].bracket == '(' &&
                       t[10].kind == BehaveToken::kClose && t[10].bracket == ')') {
                float v[3];
                for (int i = 0; i < 3; ++i)
                    if (!Number(t[size_t(7 + i)], v[i])) return Fail(at, kUsage);
                b.endOffset = MakeVec3(v[0], v[1], v[2]);
            } else {
                return Fail(at, kUsage);
            }
            if (d.bodies.size() >= size_t(kSkelMaxBones)) return Fail(at, "more than 256 bodies");
            d.bodies.push_back(b);
            return true;
        }
        return Fail(at, "'" + key + "' is not a keyword of a skeleton description");
    }
};

Vec4 ToVec4(const Vec3& v) { return Vec4{v.x, v.y, v.z, 0.0f}; }
class Builder {
public:
    Builder(const Description& d, const char* path) : m_d(d), m_path(path) {}
    std::string error;

    bool Build(BhvRef<BhvRootLevelContainer>& root) {
        if (m_d.kind == Description::kNone) return Fail(Where{}, "neither skeleton nor ragdoll is given");
        if (m_d.height > 0 && m_d.stature <= 0) return Fail(m_d.kindAt, "height wants the stature the bones are written for");
        m_scale = m_d.height > 0 ? m_d.height / m_d.stature : 1.0f;
        if (m_d.bones.empty()) return Fail(m_d.kindAt, "no bones");
        BhvRef<BhvSkeleton> animation = BhvMake<BhvSkeleton>();
        animation->name = m_d.kind == Description::kSkeleton ? m_d.name : m_d.animationName;
        for (const BoneLine& b : m_d.bones) {
            if (animation->FindBone(b.name.c_str()) >= 0) return Fail(b.at, "bone \"" + b.name + "\" is given twice");
            int16_t parent = -1;
            if (!b.parent.empty() && (parent = animation->FindBone(b.parent.c_str())) < 0)
                return Fail(b.at, "the parent \"" + b.parent + "\" is not an earlier bone");
            BhvQsTransform local;
            local.translation = ToVec4(Vec3Scale(b.translation, m_scale));
            local.rotation = b.rotation;
            animation->boneNames.push_back(b.name);
            animation->parentIndices.push_back(parent);
            animation->referencePose.push_back(local);
        }
        root = BhvMake<BhvRootLevelContainer>();
        if (m_d.kind == Description::kSkeleton) {
            if (!m_d.bodies.empty()) return Fail(m_d.bodies[0].at, "a skeleton file has no bodies");
            root->Add(kSkelSkeletonName, animation.Get());
            return true;
        }
        if (m_d.animationName.empty()) return Fail(m_d.kindAt, "a ragdoll wants the name of its animation skeleton");
        return Ragdoll(*root, animation);
    }

private:
    bool Fail(const Where& at, const std::string& cause) {
        if (error.empty()) error = at.line ? BehaveWhere(at.file.c_str(), at.line, cause) : m_path + ": " + cause;
        return false;
    }

    bool Ragdoll(BhvRootLevelContainer& root, const BhvRef<BhvSkeleton>& animation) {
        if (m_d.mass <= 0) return Fail(m_d.kindAt, "a ragdoll wants its mass");
        if (m_d.bodies.size() < 2) return Fail(m_d.kindAt, "a ragdoll wants two bodies or more");
        const BhvPose pose(animation.Get());
        const std::vector<BhvQsTransform>& model = pose.ModelPose();
        float weights = 0;
        for (const BodyLine& b : m_d.bodies) weights += b.weight;

        BhvRef<BhvSkeleton> skeleton = BhvMake<BhvSkeleton>();
        skeleton->name = m_d.name;
        BhvRef<BhvRagdollInstance> ragdoll = BhvMake<BhvRagdollInstance>();
        ragdoll->skeleton = skeleton;
        std::vector<int16_t> bodyOfBone(size_t(animation->BoneCount()), -1), animationBone;
        for (size_t i = 0; i < m_d.bodies.size(); ++i) {
            const BodyLine& b = m_d.bodies[i];
            const int16_t bone = animation->FindBone(b.bone.c_str());
            if (bone < 0) return Fail(b.at, "\"" + b.bone + "\" is not a bone");
            if (bodyOfBone[size_t(bone)] >= 0) return Fail(b.at, "bone \"" + b.bone + "\" has a body already");
            if (skeleton->FindBone(b.name.c_str()) >= 0) return Fail(b.at, "body \"" + b.name + "\" is given twice");
            if ((i == 0) != (b.joint->type < 0)) return Fail(b.at, "the first body, and only it, has the root joint");
            int16_t parent = -1;
            for (int16_t a = animation->parentIndices[size_t(bone)]; a >= 0 && parent < 0; a = animation->parentIndices[size_t(a)])
                parent = bodyOfBone[size_t(a)];
            if (i > 0 && parent < 0) return Fail(b.at, "no ancestor of \"" + b.bone + "\" has an earlier body");
            bodyOfBone[size_t(bone)] = int16_t(i);
            animationBone.push_back(bone);

            // The ragdoll bone stands where its animation bone stands.
            const BhvQsTransform& at = model[size_t(bone)];
            const BhvQsTransform local = parent < 0 ? at : BhvComposeInverse(model[size_t(animationBone[size_t(parent)])], at);
            skeleton->boneNames.push_back(b.name);
            skeleton->parentIndices.push_back(parent);
            skeleton->referencePose.push_back(local);
            ragdoll->boneToRigidBodyMap.push_back(int32_t(i));

            Vec3 end = Vec3Scale(b.endOffset, m_scale);
            if (!b.endBone.empty()) {
                const int16_t e = animation->FindBone(b.endBone.c_str());
                if (e < 0) return Fail(b.at, "\"" + b.endBone + "\" is not a bone");
                end = Vec3FromVec4(BhvComposeInverse(at, model[size_t(e)]).translation);
            }
            const float length = Vec3Length(end);
            if (length < 1e-3f) return Fail(b.at, "the body of \"" + b.bone + "\" has no length");
            const Vec3 along = Vec3Scale(end, 1.0f / length);
            const float radius = b.radius * m_scale;
            const float inset = std::fmin(radius, length * 0.25f);
            BhvRagdollBody body;
            body.shapeType = kBhvRagdollShapeCapsule;
            body.vertexA = ToVec4(Vec3Scale(along, inset));
            body.vertexB = ToVec4(Vec3Sub(end, Vec3Scale(along, inset)));
            body.radius = radius;
            body.mass = m_d.mass * b.weight / weights;
            body.friction = 0.8f;
            body.angularDamping = 0.2f;
            // Swept collision: a limp limb thrown at the floor (a knock-down leaves key-framing at several metres a
            // second) must not pass through it between two steps.
            body.quality = kPhysQualityCritical;
            body.collisionFilterInfo = int32_t(PhysGroupFilter::CalcFilterInfo(kRagdollLayer, 1));
            ragdoll->bodies.push_back(body);
            if (parent >= 0) {
                BhvRagdollConstraint c;
                if (!MakeConstraint(*b.joint, local, at, along, c))
                    return Fail(b.at, "the " + std::string(b.joint->name) + " of \"" + b.bone +
                                          "\" bends toward its own length: the hinge has no axis");
                ragdoll->constraints.push_back(c);
            }
        }
        BhvRef<BhvSkeletonMapper> toRagdoll = BhvMake<BhvSkeletonMapper>();
        toRagdoll->skeletonA = animation;
        toRagdoll->skeletonB = skeleton;
        BhvRef<BhvSkeletonMapper> toAnimation = BhvMake<BhvSkeletonMapper>();
        toAnimation->skeletonA = skeleton;
        toAnimation->skeletonB = animation;
        for (size_t i = 0; i < animationBone.size(); ++i) {
            toRagdoll->AddPair(animationBone[i], int16_t(i));
            toAnimation->AddPair(int16_t(i), animationBone[i]);
        }
        root.Add(kSkelRagdollInstanceName, ragdoll.Get());
        root.Add(kSkelRagdollSkeletonName, skeleton.Get());
        root.Add(kSkelAnimationSkeletonName, animation.Get());
        root.Add(kSkelAnimationToRagdollName, toRagdoll.Get());
        root.Add(kSkelRagdollToAnimationName, toAnimation.Get());
        return true;
    }

    // The joint of a body (B) to its parent (A): local is B's frame in A's, model B's model frame,
    // along B's bone direction in its own frame. False when a hinge's bend direction lies along the
    // body, which leaves the hinge no axis.
    bool MakeConstraint(const Joint& j, const BhvQsTransform& local, const BhvQsTransform& model, const Vec3& along,
                        BhvRagdollConstraint& c) const {
        c = BhvRagdollConstraint{};
        c.type = j.type;
        c.pivotA = local.translation;
        c.pivotA.w = 0.0f;
        c.pivotB = Vec4{0, 0, 0, 0};
        c.maxFrictionTorque = 1.0f;  // a limp ragdoll settles instead of creeping
        const Vec4 toBone = BhvQuatConjugate(model.rotation);
        // A direction across the body: the model's y, or its z for a body lying along y.
        const auto across = [&] {
            Vec3 reference = BhvQuatRotate(toBone, MakeVec3(0, 1, 0));
            if (std::fabs(Vec3Dot(reference, along)) > 0.9f) reference = BhvQuatRotate(toBone, MakeVec3(0, 0, 1));
            return Vec3Normalise(Vec3Sub(reference, Vec3Scale(along, Vec3Dot(reference, along))));
        };
        Vec3 axis, perpendicular;
        if (j.type == kPhysConstraintLimitedHinge) {
            if (j.bendY == 0.0f && j.bendZ == 0.0f) {
                axis = along;
                perpendicular = across();
            } else {
                const Vec3 cross = Vec3Cross(along, BhvQuatRotate(toBone, MakeVec3(0, j.bendY, j.bendZ)));
                if (Vec3Length(cross) < 0.1f) return false;
                axis = Vec3Normalise(cross);
                perpendicular = along;
            }
            c.minLimit = j.hingeMin;
            c.maxLimit = j.hingeMax;
        } else {
            axis = along;
            perpendicular = across();
            c.minLimit = -j.twist;
            c.maxLimit = j.twist;
            c.coneAngle = j.cone;
            c.planeMin = -j.plane;
            c.planeMax = j.plane;
        }
        c.axisB = ToVec4(axis);
        c.perpendicularB = ToVec4(perpendicular);
        c.axisA = ToVec4(BhvQuatRotate(local.rotation, axis));
        c.perpendicularA = ToVec4(BhvQuatRotate(local.rotation, perpendicular));
        return true;
    }

    const Description& m_d;
    std::string m_path;
    float m_scale = 1.0f;
};

}  // namespace

BhvSkeleton* SkelAnimationSkeleton(const BhvRootLevelContainer& root) {
    for (const char* name : {kSkelAnimationSkeletonName, kSkelSkeletonName})
        if (auto* s = dynamic_cast<BhvSkeleton*>(root.FindObjectByName(name))) return s;
    return nullptr;
}

int SkelRead(const char* path, BhvRef<BhvRootLevelContainer>& out, std::string& error) {
    out.Reset();
    Reader reader;
    if (!reader.ReadFile(path, 0, Where{})) { error = reader.error; return 0; }
    Builder builder(reader.d, path);
    BhvRef<BhvRootLevelContainer> root;
    if (!builder.Build(root)) { error = builder.error; return 0; }
    out = root;
    return 1;
}

int SkelBuild(const char* path, std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    BhvRef<BhvRootLevelContainer> root;
    if (!SkelRead(path, root, error)) return 0;
    if (!BhvWriteRootContainer(*root, bytes)) { error = std::string(path) + ": cannot be written (see above)"; return 0; }
    return 1;
}

int BehaveSkeleton(int argc, char** argv) {
    if (argc != 2) return ToolArgs{"qentara-behave"}.Fail("skeleton wants IN.skel OUT");
    std::vector<uint8_t> bytes;
    std::string error;
    if (!SkelBuild(argv[0], bytes, error) || !BehaveWriteFile(argv[1], bytes.data(), bytes.size(), error)) {
        std::fprintf(stderr, "qentara-behave: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
