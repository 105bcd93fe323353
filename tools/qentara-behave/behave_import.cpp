// BVH motions retargeted onto the biped. Each mapped bone takes its joint's model-space rotation
// relative to the joint's rest (a BVH rest pose has no rotations), turned into the biped's axes and
// applied over the bone's own rest rotation; an unmapped bone follows its parent. The hips' height
// is scaled by the ratio of the two rest leg lengths, and the hips' ground position and heading
// become the clip's extracted motion.
#include <algorithm>
#include <cmath>

#include "tools/qentara-anim/assimp_import.h"
#include "tools/qentara-behave/behave_anim.h"

namespace {

Vec4 Point(const Vec3& v) { return Vec4{v.x, v.y, v.z, 0.0f}; }
Vec4 YawRotation(float radians) { return BhvQuatFromAxisAngle(MakeVec3(0.0f, 0.0f, 1.0f), radians); }

// A track's value at a time: the keys around it mixed, the end keys held beyond them.
BhvQsTransform SampleKeys(const KinTrackSource& track, float time) {
    const std::vector<TrackKey>& keys = track.keys;
    auto next = std::upper_bound(keys.begin(), keys.end(), time,
                                 [](float t, const TrackKey& k) { return t < k.time; });
    const TrackKey& a = next == keys.begin() ? *next : *(next - 1);
    const TrackKey& b = next == keys.end() ? *(next - 1) : *next;
    const float span = b.time - a.time;
    const float f = span > 0.0f ? std::clamp((time - a.time) / span, 0.0f, 1.0f) : 0.0f;
    BhvQsTransform out;
    out.translation = Point(Vec3Lerp(a.translation, b.translation, f));
    // The import keeps the conjugate of the file's rotation; the behaviour runtime rotates as the file does.
    out.rotation = BhvQuatConjugate(QuaternionSlerp(a.rotation, b.rotation, f));
    return out;
}

// The file's axes (y up; the facing found from the hips) turned into the biped's (x right,
// y forward, z up), and its lengths scaled.
struct AxisChange {
    Vec3 right, forward, up;
    float scale = 1.0f;
    Vec3 Vector(const Vec3& v) const { return MakeVec3(Vec3Dot(right, v), Vec3Dot(forward, v), Vec3Dot(up, v)); }
    Vec3 Position(const Vec3& v) const { return Vec3Scale(Vector(v), scale); }
    Vec4 Rotation(const Vec4& q) const {
        const Vec3 v = Vector(Vec3FromVec4(q));
        return Vec4{v.x, v.y, v.z, q.w};
    }
};

struct Retarget {
    std::vector<int> jointOfBone;  // per biped bone: the BVH joint driving it, or -1
    int16_t pelvis = -1;
};

}  // namespace

bool ImportBvhAnimation(const char* path, float from, float to, const std::vector<JointPair>& joints,
                        const BhvSkeleton& skeleton, BhvAnimation& out, std::string& error) {
    if (!skeleton.IsValid() || skeleton.BoneCount() == 0) {
        error = "the skeleton is not valid";
        return false;
    }
    AnimImportOptions options;
    if (to > from) options.endSeconds = to + 0.1f;
    std::vector<KinBoneSource> source;
    KinAnimationSource motion;
    if (!ImportAnimationFile(path, options, source, motion, error)) return false;
    if (to <= from || to > motion.duration) to = motion.duration;
    if (!(from >= 0.0f) || from >= to) {
        error = std::string(path) + ": the time range " + std::to_string(from) + "-" + std::to_string(to) +
                " s is outside the motion of " + std::to_string(motion.duration) + " s";
        return false;
    }
    const size_t jointCount = source.size();
    std::vector<const KinTrackSource*> tracks(jointCount, nullptr);
    for (const KinTrackSource& t : motion.tracks)
        if (t.bone >= 0 && size_t(t.bone) < jointCount && !t.keys.empty()) tracks[size_t(t.bone)] = &t;

    // The table naming the most joints of the file (the first of equals); in it the first pair
    // found in the file wins for each bone.
    const auto jointIndex = [&](const std::string& name) {
        for (size_t j = 0; j < jointCount; ++j)
            if (source[j].name == name) return int(j);
        return -1;
    };
    std::string table;
    int best = 0;
    for (const JointPair& pair : joints) {
        if (pair.table == table) continue;
        int found = 0;
        for (const JointPair& other : joints)
            if (other.table == pair.table && jointIndex(other.joint) >= 0) ++found;
        if (found > best) {
            best = found;
            table = pair.table;
        }
    }
    const int32_t bones = skeleton.BoneCount();
    Retarget map;
    map.jointOfBone.assign(size_t(bones), -1);
    for (const JointPair& pair : joints) {
        if (pair.table != table) continue;
        const int16_t bone = skeleton.FindBone(pair.bone.c_str());
        if (bone < 0 || map.jointOfBone[size_t(bone)] >= 0) continue;
        map.jointOfBone[size_t(bone)] = jointIndex(pair.joint);
    }
    const auto jointOf = [&](const char* bone) {
        const int16_t b = skeleton.FindBone(bone);
        return b < 0 ? -1 : map.jointOfBone[size_t(b)];
    };
    map.pelvis = skeleton.FindBone("Bip01 Pelvis");
    const int hips = map.pelvis < 0 ? -1 : map.jointOfBone[size_t(map.pelvis)];
    const int leftHip = jointOf("Bip01 L Thigh"), rightHip = jointOf("Bip01 R Thigh");
    const int leftFoot = jointOf("Bip01 L Foot");
    if (hips < 0 || leftHip < 0 || rightHip < 0 || leftFoot < 0) {
        error = std::string(path) + ": the joint table maps no joint of the file onto the pelvis, thighs or feet";
        return false;
    }

    // Rest positions of the joints: their offsets, without rotation.
    std::vector<Vec3> rest(jointCount);
    for (size_t j = 0; j < jointCount; ++j) {
        const Vec3 offset = source[j].translation;
        rest[j] = source[j].parent < 0 ? offset : Vec3Add(rest[size_t(source[j].parent)], offset);
    }
    AxisChange axes;
    axes.up = MakeVec3(0.0f, 1.0f, 0.0f);
    Vec3 left = Vec3Sub(rest[size_t(leftHip)], rest[size_t(rightHip)]);
    left = Vec3Sub(left, Vec3Scale(axes.up, Vec3Dot(left, axes.up)));
    if (Vec3Length(left) < 1e-6f) {
        error = std::string(path) + ": the hips of the rest pose have no width";
        return false;
    }
    axes.right = Vec3Scale(Vec3Normalise(left), -1.0f);
    axes.forward = Vec3Cross(axes.up, axes.right);
    BhvPose restPose(&skeleton);
    const std::vector<BhvQsTransform>& restModel = restPose.ModelPose();
    const float bipedLeg = restModel[size_t(map.pelvis)].translation.z -
                           restModel[size_t(skeleton.FindBone("Bip01 L Foot"))].translation.z;
    const float fileLeg = Vec3Dot(axes.up, Vec3Sub(rest[size_t(hips)], rest[size_t(leftFoot)]));
    if (!(bipedLeg > 0.0f) || !(fileLeg > 0.0f)) {
        error = std::string(path) + ": a rest pose has its feet above its hips";
        return false;
    }
    axes.scale = bipedLeg / fileLeg;

    const int32_t frames = int32_t(std::floor((to - from) * BhvAnimation::kSampleRate + 0.5f)) + 1;
    std::vector<BhvQsTransform> samples(size_t(frames) * size_t(bones));
    out.referenceFrames.assign(size_t(frames), BhvIdentityTransform());
    out.duration = float(frames - 1) / BhvAnimation::kSampleRate;
    std::vector<BhvQsTransform> fileWorld(jointCount);
    std::vector<BhvQsTransform> world(static_cast<size_t>(bones));
    BhvQsTransform firstGround;
    float yaw = 0.0f;
    const Vec3 pelvisFromRoot = Vec3Sub(Vec3FromVec4(restModel[size_t(map.pelvis)].translation), Vec3FromVec4(restModel[0].translation));
    for (int32_t f = 0; f < frames; ++f) {
        const float time = std::min(to, from + float(f) / BhvAnimation::kSampleRate);
        for (size_t j = 0; j < jointCount; ++j) {
            BhvQsTransform local;
            local.translation = Point(source[j].translation);
            if (tracks[j]) local = SampleKeys(*tracks[j], time);
            fileWorld[j] = source[j].parent < 0 ? local : BhvCompose(fileWorld[size_t(source[j].parent)], local);
        }
        // The ground frame: under the hips, turned as they face.
        const Vec4 hipsRotation = axes.Rotation(fileWorld[size_t(hips)].rotation);
        const Vec3 facing = BhvQuatRotate(hipsRotation, MakeVec3(0.0f, 1.0f, 0.0f));
        if (facing.x * facing.x + facing.y * facing.y > 1e-6f) yaw = std::atan2(-facing.x, facing.y);
        const Vec3 hipsAt = axes.Position(Vec3FromVec4(fileWorld[size_t(hips)].translation));
        BhvQsTransform ground;
        ground.translation = Vec4{hipsAt.x, hipsAt.y, 0.0f, 0.0f};
        ground.rotation = YawRotation(yaw);
        if (f == 0) firstGround = ground;
        out.referenceFrames[size_t(f)] = BhvComposeInverse(firstGround, ground);

        BhvQsTransform* pose = &samples[size_t(f) * size_t(bones)];
        for (int32_t b = 0; b < bones; ++b) {
            const int j = map.jointOfBone[size_t(b)];
            const int16_t parent = skeleton.parentIndices[size_t(b)];
            Vec4 rotation;
            if (j >= 0) {
                rotation = BhvQuatMul(axes.Rotation(fileWorld[size_t(j)].rotation), restModel[size_t(b)].rotation);
            } else if (parent < 0) {
                rotation = BhvQuatMul(ground.rotation, restModel[size_t(b)].rotation);
            } else {
                // The parent's turn from its rest carried over.
                const Vec4 turn = BhvQuatMul(world[size_t(parent)].rotation,
                                             BhvQuatConjugate(restModel[size_t(parent)].rotation));
                rotation = BhvQuatMul(turn, restModel[size_t(b)].rotation);
            }
            rotation = BhvQuatNormalize(rotation);
            BhvQsTransform local = skeleton.referencePose[size_t(b)];
            if (parent < 0) {
                // The root stands where the pelvis lands on the hips.
                world[size_t(b)].rotation = rotation;
                world[size_t(b)].translation = Point(Vec3Sub(hipsAt, BhvQuatRotate(ground.rotation, pelvisFromRoot)));
                world[size_t(b)].scale = local.scale;
                local = BhvComposeInverse(ground, world[size_t(b)]);
            } else {
                local.rotation = BhvQuatNormalize(BhvQuatMul(BhvQuatConjugate(world[size_t(parent)].rotation), rotation));
                world[size_t(b)] = BhvCompose(world[size_t(parent)], local);
            }
            // Neighbouring samples on the shorter arc.
            if (f > 0) {
                const Vec4& last = samples[size_t(f - 1) * size_t(bones) + size_t(b)].rotation;
                if (last.x * local.rotation.x + last.y * local.rotation.y + last.z * local.rotation.z +
                        last.w * local.rotation.w < 0.0f)
                    local.rotation = Vec4{-local.rotation.x, -local.rotation.y, -local.rotation.z, -local.rotation.w};
            }
            pose[b] = local;
        }
    }
    out.annotationTracks.clear();
    if (!out.EncodeKeys(samples, frames, bones)) {
        error = std::string(path) + ": the retargeted samples could not be encoded";
        return false;
    }
    return true;
}
