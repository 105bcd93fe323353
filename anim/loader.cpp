#include "anim/loader.h"

#include "anim/coremodel.h"
#include "anim/coreskeleton.h"
#include "anim/platformPC.h"

#include <new>

namespace {

constexpr const char* kLoaderSource = "loader";

}  // namespace

KinCoreSkeleton* KinLoader::readSkeletonFile() { return readSkeletonFileAt(kBodySkeletonPath); }

KinCoreSkeleton* KinLoader::readSkeletonFileAt(const char* path) {
    KinPlatformFileReaderPC reader;
    if (!reader.open(path)) {
        KIN_FAIL_TEXT(kKinErrorFileNotFound, kLoaderSource, path);
        return nullptr;
    }
    return readSkeleton(reader, path);
}

KinCoreSkeleton* KinLoader::readSkeleton(KinPlatformFileReader& reader, const char* errorText) {
    uint32_t magic = 0;
    int32_t version = 0, count = 0;
    if (!reader.readWord(magic) || magic != kSkeletonFileMagic || !reader.readInteger(version) ||
        !reader.readInteger(count) || count <= 0 || uint32_t(count) > reader.remaining() / kMinBoneRecordBytes) {
        KIN_FAIL_TEXT(kKinErrorInvalidFormat, kLoaderSource, errorText);
        reader.close();
        return nullptr;
    }
    auto* skeleton = new (std::nothrow) KinCoreSkeleton;
    if (!skeleton || !skeleton->reserveBones(count)) {
        delete skeleton;
        KIN_FAIL_TEXT(kKinErrorMemory, kLoaderSource, errorText);
        reader.close();
        return nullptr;
    }
    int32_t code = 0;
    for (int32_t i = 0; !code && i < count; ++i) {
        if (!reader.isOk()) {
            code = kKinErrorInvalidHandle;
            break;
        }
        char name[kBoneNameBytes];
        KinQuaternion q[2];
        KinVector t[2];
        int32_t parent = 0;
        bool ok = reader.readString(name, kBoneNameBytes);
        for (int k = 0; ok && k < 2; ++k)
            ok = reader.readFloat(t[k].x) && reader.readFloat(t[k].y) && reader.readFloat(t[k].z) &&
                 reader.readQuaternion(q[k]);
        ok = ok && reader.readInteger(parent);
        if (!ok) {
            code = kKinErrorInvalidFormat;
            break;
        }
        auto* bone = new (std::nothrow) KinCoreBone;
        if (!bone) {
            code = kKinErrorMemory;
            break;
        }
        bone->assignName(name);
        bone->translation = MakeVec3(t[0].x, t[0].y, t[0].z);
        bone->rotation = q[0];
        bone->translationBoneSpace = MakeVec3(t[1].x, t[1].y, t[1].z);
        bone->rotationBoneSpace = q[1];
        bone->parent = parent;
        bone->coreSkeleton = skeleton;
        int32_t children = -1;
        ok = reader.readInteger(children) && children >= 0 && uint32_t(children) <= reader.remaining() / 4 &&
             bone->reserveChildren(children);
        for (int32_t c = 0; ok && c < children; ++c) {
            int32_t child = -1;
            ok = reader.readInteger(child) && child >= 0 && bone->addChild(child);
        }
        skeleton->appendBone(bone);
        if (!ok) code = kKinErrorInvalidFormat;
    }
    if (!code && !skeleton->isConsistent()) code = kKinErrorInvalidFormat;
    reader.close();
    if (code) {
        KIN_FAIL_TEXT(code, kLoaderSource, errorText);
        delete skeleton;
        return nullptr;
    }
    skeleton->computeBindPose();
    return skeleton;
}

KinCoreSkeleton* KinLoader::buildSkeletonFromImage(const uint8_t* image, size_t bytes) {
    if (!image || bytes < 12 || LoadLE32(image) != kSkeletonFileMagic) {
        KIN_FAIL(kKinErrorInvalidFormat, kLoaderSource);
        return nullptr;
    }
    auto* skeleton = new (std::nothrow) KinCoreSkeleton;
    if (!skeleton) {
        KIN_FAIL(kKinErrorMemory, kLoaderSource);
        return nullptr;
    }
    if (!skeleton->buildFromImage(image + 8, bytes - 8)) {
        delete skeleton;
        return nullptr;
    }
    return skeleton;
}

bool KinLoader::readAnimationFile(const char* path, KinCoreAnimation& animation) {
    if (animation.firstTrack) {
        KIN_FAIL_TEXT(kKinErrorInvalidHandle, kLoaderSource, path);
        return false;
    }
    KinPlatformFileReaderPC reader;
    if (!reader.open(path)) {
        KIN_FAIL_TEXT(kKinErrorFileNotFound, kLoaderSource, path);
        return false;
    }
    const uint32_t size = reader.size();
    uint8_t* block = new (std::nothrow) uint8_t[kAnimationArenaBytes + size];
    if (!block) {
        KIN_FAIL_TEXT(kKinErrorMemory, kLoaderSource, path);
        return false;
    }
    if (!reader.readBytes(block + kAnimationArenaBytes, size)) {
        delete[] block;
        KIN_FAIL_TEXT(kKinErrorFileReading, kLoaderSource, path);
        return false;
    }
    reader.close();
    if (!animation.buildFromBlock(block, kAnimationArenaBytes + size, true, true)) {
        KIN_FAIL_TEXT(kKinErrorInvalidFormat, kLoaderSource, path);
        return false;
    }
    return true;
}
