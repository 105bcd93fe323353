#include "anim/anim_file_writer.h"

#include "anim/corecompressedtracknostl.h"
#include "anim/coreskeleton.h"
#include "app/core/byte_io.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

bool BuildSkeletonFromSources(const std::vector<KinBoneSource>& sources, KinCoreSkeleton& skeleton) {
    const int32_t count = int32_t(sources.size());
    if (!skeleton.reserveBones(count)) return false;
    bool ok = true;
    for (int32_t i = 0; i < count; ++i) {
        auto* bone = new (std::nothrow) KinCoreBone;
        if (!bone) return false;
        const KinBoneSource& s = sources[size_t(i)];
        ok = ok && bone->assignName(s.name.c_str()) && s.parent >= -1 && s.parent < count && s.parent != i;
        bone->parent = s.parent;
        bone->translation = s.translation;
        bone->rotation = s.rotation;
        bone->coreSkeleton = &skeleton;
        bone->reserveChildren(0);
        skeleton.appendBone(bone);
    }
    for (int32_t i = 0; ok && i < count; ++i)
        if (sources[size_t(i)].parent >= 0) skeleton.bones[sources[size_t(i)].parent]->addChild(i);
    if (!ok || !skeleton.isConsistent()) {
        skeleton.release();
        return false;
    }
    skeleton.computeBindPose();
    for (int32_t i = 0; i < count; ++i) {
        KinCoreBone* bone = skeleton.bones[i];
        bone->rotationBoneSpace = QuaternionConjugate(bone->rotationAbsolute);
        bone->translationBoneSpace = Vec3Scale(QuaternionRotate(bone->translationAbsolute, bone->rotationBoneSpace), -1.0f);
    }
    return true;
}

namespace {

void Vector(ByteWriter& out, const KinVector& v) {
    out.F32(v.x);
    out.F32(v.y);
    out.F32(v.z);
}

void Quaternion(ByteWriter& out, const KinQuaternion& q) {
    out.F32(q.x);
    out.F32(q.y);
    out.F32(q.z);
    out.F32(q.w);
}

void PlainKeys(ByteWriter& out, const std::vector<TrackKey>& keys) {
    uint8_t key[kPlainKeyBytes];
    for (const TrackKey& k : keys) {
        EncodePlainKey(key, k);
        out.Bytes(key, sizeof(key));
    }
}

void CompressedTrack(ByteWriter& out, const KinTrackSource& track) {
    float lo[3] = {1e20f, 1e20f, 1e20f}, hi[3] = {-1e20f, -1e20f, -1e20f};
    float lastTime = 0.0f;
    for (const TrackKey& k : track.keys) {
        const float c[3] = {k.translation.x, k.translation.y, k.translation.z};
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], c[a]);
            hi[a] = std::max(hi[a], c[a]);
        }
        lastTime = std::max(lastTime, k.time);
    }
    float offset[3] = {0, 0, 0};
    float scale = 1e-6f;
    for (int a = 0; a < 3 && !track.keys.empty(); ++a) {
        offset[a] = (lo[a] + hi[a]) * 0.5f;
        scale = std::max(scale, (hi[a] - lo[a]) * 0.5f);
    }
    // Every code then stays within +-1, where 16-bit codes are exact to 2^-14 of the scale.
    const float timeScale = lastTime > 0.0f ? lastTime : 1.0f;
    out.I32(int32_t(track.keys.size()));
    out.F32(offset[0]);
    out.F32(offset[1]);
    out.F32(offset[2]);
    out.F32(scale);
    out.F32(timeScale);
    for (const TrackKey& k : track.keys) {
        const uint16_t codes[8] = {
            uint16_t(EncodeCompressed16(k.time / timeScale + 0.5f / 16384.0f)),
            EncodeCompressedTranslation(k.translation.z, offset[2], scale),
            EncodeCompressedTranslation(k.translation.y, offset[1], scale),
            EncodeCompressedTranslation(k.translation.x, offset[0], scale),
            EncodeCompressed16(k.rotation.y),
            EncodeCompressed16(k.rotation.x),
            EncodeCompressed16(k.rotation.w),
            EncodeCompressed16(k.rotation.z),
        };
        for (uint16_t c : codes) out.U16(c);
    }
}

void RotationTrack(ByteWriter& out, const KinTrackSource& track, float duration) {
    Vector(out, track.constantTranslation);
    out.I32(int32_t(track.keys.size()));
    for (const TrackKey& k : track.keys) {
        if (track.type == kTrackRotation) {
            out.F32(k.time);
            Quaternion(out, k.rotation);
            continue;
        }
        uint8_t key[kCompressedRotationKeyBytes];
        EncodeCompressedRotationKey(key, duration > 0.0f ? k.time / duration : 0.0f, k.rotation);
        out.Bytes(key, sizeof(key));
    }
}

}  // namespace

void WriteSkeletonFile(const KinCoreSkeleton& skeleton, int32_t version, ByteWriter& out) {
    out.U32(kSkeletonFileMagic);
    out.I32(version);
    out.I32(skeleton.boneCount);
    for (int32_t i = 0; i < skeleton.boneCount; ++i) {
        const KinCoreBone* bone = skeleton.bones[i];
        const uint32_t n = uint32_t(std::strlen(bone->name)) + 1;
        out.I32(int32_t(n));
        out.Bytes(bone->name, n);
        Vector(out, bone->translation);
        Quaternion(out, bone->rotation);
        Vector(out, bone->translationBoneSpace);
        Quaternion(out, bone->rotationBoneSpace);
        out.I32(bone->parent);
        out.I32(bone->childCount);
        for (int32_t c = 0; c < bone->childCount; ++c) out.I32(bone->children[c]);
    }
}

void WriteAnimationFile(const KinAnimationSource& animation, KinAnimationLayout layout, ByteWriter& out) {
    if (layout == kAnimationLayoutTagged) {
        out.U8('C');
        out.U8('A');
        out.U8('F');
        out.Zeros(5);
        out.F32(animation.duration);
        out.I32(int32_t(animation.tracks.size()));
        for (const KinTrackSource& track : animation.tracks) {
            out.I32(track.bone);
            out.I32(int32_t(track.keys.size()));
            for (const TrackKey& k : track.keys) {
                out.F32(k.time);
                const KinVector t = track.type == kTrackRotation || track.type == kTrackCompressedRotation
                                        ? track.constantTranslation
                                        : k.translation;
                Vector(out, t);
                Quaternion(out, k.rotation);
            }
        }
        return;
    }
    char name[kAnimationNameBytes] = {};
    std::memcpy(name, animation.name.data(), std::min(animation.name.size(), animation.boneHashes ? size_t(27) : size_t(31)));
    if (animation.boneHashes) StoreLE32(reinterpret_cast<uint8_t*>(name) + 28, kBoneHashTag);
    out.Bytes(name, sizeof(name));
    out.F32(animation.duration);
    out.I32(int32_t(animation.tracks.size()));
    for (const KinTrackSource& track : animation.tracks) {
        out.I32(track.type);
        out.I32(track.type);
        const bool hashed = animation.boneHashes && track.bone != kRootMotionBone;
        out.I32(hashed ? int32_t(track.boneHash) : track.bone);
        out.I32(track.mode);
        switch (track.type) {
        case kTrackPlain:
            out.I32(int32_t(track.keys.size()));
            PlainKeys(out, track.keys);
            break;
        case kTrackCompressed: CompressedTrack(out, track); break;
        default: RotationTrack(out, track, animation.duration); break;
        }
    }
}
