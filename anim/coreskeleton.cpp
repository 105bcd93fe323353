#include "anim/coreskeleton.h"

#include "anim/platformPC.h"
#include "app/core/engine_heap.h"
#include "app/core/hash.h"

#include <cstring>
#include <new>

namespace {

constexpr const char* kCoreSkeletonSource = "coreskeleton";

}  // namespace

KinCoreBone::~KinCoreBone() { releaseChildren(); }

bool KinCoreBone::assignName(const char* text) {
    size_t n = std::strlen(text);
    if (n >= sizeof(name)) return false;
    std::memset(name, 0, sizeof(name));
    std::memcpy(name, text, n);
    return true;
}

bool KinCoreBone::reserveChildren(int32_t n) {
    if (n < 0) return false;
    int32_t capacity = n < 4 ? 4 : n;
    int32_t* fresh = static_cast<int32_t*>(EngineHeapAlloc(size_t(capacity) * sizeof(int32_t)));
    if (!fresh) return false;
    EngineHeapFree(children);
    children = fresh;
    childCapacity = capacity;
    childCount = 0;
    return true;
}

bool KinCoreBone::addChild(int32_t index) {
    if (childCount >= childCapacity) {
        int32_t capacity = childCapacity < 4 ? 4 : childCapacity * 2;
        int32_t* grown = static_cast<int32_t*>(EngineHeapAlloc(size_t(capacity) * sizeof(int32_t)));
        if (!grown) return false;
        if (childCount) std::memcpy(grown, children, size_t(childCount) * sizeof(int32_t));
        EngineHeapFree(children);
        children = grown;
        childCapacity = capacity;
    }
    children[childCount++] = index;
    return true;
}

void KinCoreBone::releaseChildren() {
    EngineHeapFree(children);
    children = nullptr;
    childCount = 0;
    childCapacity = 0;
    parent = -1;
}

template <class Visit>
void KinCoreBone::forEachChild(int depth, Visit visit) {
    if (depth >= kMaxBoneDepth) {
        KIN_FAIL(kKinErrorInvalidHandle, kCoreSkeletonSource);
        return;
    }
    for (int32_t i = 0; i < childCount; ++i) {
        KinCoreBone* child = coreSkeleton ? coreSkeleton->boneAt(children[i]) : nullptr;
        if (!child) return;
        visit(child, depth + 1);
    }
}

void KinCoreBone::computeBindPose() { bindPoseAt(0); }

void KinCoreBone::bindPoseAt(int depth) {
    const KinCoreBone* p = parent >= 0 && coreSkeleton ? coreSkeleton->boneAt(parent) : nullptr;
    if (!p) {
        translationAbsolute = translation;
        rotationAbsolute = rotation;
    } else {
        KinVector t = MakeVec3(translation.x * p->scale.x, translation.y * p->scale.y, translation.z * p->scale.z);
        translationAbsolute = Vec3Add(QuaternionRotate(t, p->rotationAbsolute), p->translationAbsolute);
        rotationAbsolute = QuaternionMultiply(rotation, p->rotationAbsolute);
    }
    forEachChild(depth, [](KinCoreBone* child, int d) { child->bindPoseAt(d); });
}

void KinCoreBone::computeAbsoluteFromBoneSpace() { absoluteFromBoneSpaceAt(0); }

void KinCoreBone::absoluteFromBoneSpaceAt(int depth) {
    Matrix4 m;
    Matrix4Identity(m);
    float r[3][3];
    QuaternionToMatrix(rotationBoneSpace, r);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.m[i][j] = r[i][j];
    m.m[3][0] = translationBoneSpace.x;
    m.m[3][1] = translationBoneSpace.y;
    m.m[3][2] = translationBoneSpace.z;
    Matrix4 inverse;
    Matrix4Invert(m, inverse, kMatrixAffine);
    translationAbsolute = MakeVec3(inverse.m[3][0], inverse.m[3][1], inverse.m[3][2]);
    rotationAbsolute = MatrixToQuaternion(inverse);
    if (parent == -1) {
        translation = translationAbsolute;
        rotation = rotationAbsolute;
    }
    forEachChild(depth, [](KinCoreBone* child, int d) { child->absoluteFromBoneSpaceAt(d); });
}

// --- KinCoreSkeleton ------------------------------------------------------------------------

bool KinCoreSkeleton::growBones(int32_t capacity) {
    if (capacity <= boneCapacity) return true;
    KinCoreBone** grown = static_cast<KinCoreBone**>(EngineHeapAlloc(size_t(capacity + 1) * sizeof(KinCoreBone*)));
    if (!grown) return false;
    if (boneCount) std::memcpy(grown, bones, size_t(boneCount) * sizeof(KinCoreBone*));
    EngineHeapFree(bones);
    bones = grown;
    boneCapacity = capacity;
    return true;
}

bool KinCoreSkeleton::reserveBones(int32_t count) {
    if (boneCount != 0 || count <= 0) return false;
    return growBones(count);
}

int32_t KinCoreSkeleton::appendBone(KinCoreBone* bone) {
    if (!bone || boneCount >= boneCapacity) return -1;
    int32_t index = boneCount++;
    bones[index] = bone;
    if (bone->parent == -1 && rootCount < kMaxSkeletonRoots) roots[rootCount++] = index;
    return index;
}

KinCoreBone* KinCoreSkeleton::boneAt(int32_t index) const {
    if (index < 0 || index >= boneCount) {
        KIN_FAIL(kKinErrorInvalidHandle, kCoreSkeletonSource);
        return nullptr;
    }
    return bones[index];
}

int32_t KinCoreSkeleton::boneIndex(const char* name) const {
    for (int32_t i = 0; i < boneCount; ++i)
        if (std::strcmp(bones[i]->name, name) == 0) return i;
    return -1;
}

void KinCoreSkeleton::computeBindPose() {
    for (int32_t r = 0; r < rootCount; ++r) bones[roots[r]]->computeBindPose();
}

bool KinCoreSkeleton::isConsistent() const {
    for (int32_t i = 0; i < boneCount; ++i)
        if (bones[i]->parent < -1 || bones[i]->parent >= boneCount) return false;
    for (int32_t i = 0; i < boneCount; ++i) {
        const KinCoreBone* bone = bones[i];
        for (int32_t c = 0; c < bone->childCount; ++c) {
            int32_t child = bone->children[c];
            if (child < 0 || child >= boneCount || bones[child]->parent != i) return false;
        }
        int depth = 0;
        for (int32_t p = bone->parent; p != -1; p = bones[p]->parent)
            if (++depth > kMaxBoneDepth) return false;
    }
    return true;
}

const uint8_t* KinCoreSkeleton::buildFromImage(const uint8_t* data, size_t bytes) {
    if (boneCount != 0 || !data) return nullptr;
    ByteReader in(data, bytes);
    int32_t count = 0;
    if (!in.I32(count) || count <= 0 || size_t(count) > in.Remaining() / kMinBoneRecordBytes ||
        !reserveBones(count)) {
        KIN_FAIL(count > 0 && size_t(count) <= bytes / kMinBoneRecordBytes ? kKinErrorMemory : kKinErrorInvalidFormat,
                 kCoreSkeletonSource);
        return nullptr;
    }
    bool ok = true;
    for (int32_t i = 0; ok && i < count; ++i) {
        KinCoreBone* bone = new (std::nothrow) KinCoreBone;
        if (!bone) {
            KIN_FAIL(kKinErrorMemory, kCoreSkeletonSource);
            ok = false;
            break;
        }
        bone->coreSkeleton = this;
        int32_t n = -1;
        in.I32(n);
        ok = n >= 0 && n <= kImageBoneNameBytes && in.ReadBytes(bone->name, size_t(n));
        if (ok) {
            bone->name[n] = 0;
            bone->nameHash = HashFileName(bone->name);
            bone->fromImage = 1;
            float f[14];
            for (float& v : f) in.F32(v);
            bone->translation = MakeVec3(f[0], f[1], f[2]);
            bone->rotation = KinQuaternion{f[3], f[4], f[5], f[6]};
            bone->translationBoneSpace = MakeVec3(f[7], f[8], f[9]);
            bone->rotationBoneSpace = KinQuaternion{f[10], f[11], f[12], f[13]};
            int32_t children = -1;
            in.I32(bone->parent);
            in.I32(children);
            ok = !in.Failed() && children >= 0 && size_t(children) <= in.Remaining() / 4 &&
                 bone->reserveChildren(children);
            for (int32_t c = 0; ok && c < children; ++c) {
                int32_t child = -1;
                in.I32(child);
                ok = bone->addChild(child);
            }
        }
        // Appended even when damaged, so that release finds it.
        appendBone(bone);
        if (!ok) KIN_FAIL(kKinErrorInvalidFormat, kCoreSkeletonSource);
    }
    if (ok && !isConsistent()) {
        KIN_FAIL(kKinErrorInvalidFormat, kCoreSkeletonSource);
        ok = false;
    }
    if (!ok) {
        release();
        return nullptr;
    }
    computeBindPose();
    return data + in.Pos();
}

int KinCoreSkeleton::graft(const KinCoreSkeleton& other) {
    if (boneCount > 0) bones[0]->computeAbsoluteFromBoneSpace();
    int32_t match = -1, target = -1;
    for (int32_t i = 0; i < other.boneCount && match < 0; ++i)
        for (int32_t j = 0; j < boneCount; ++j)
            if (std::strcmp(other.bones[i]->name, bones[j]->name) == 0) {
                match = i;
                target = j;
                break;
            }
    if (match < 0) return 0;
    const int32_t added = other.boneCount - 1;
    int32_t* remap = static_cast<int32_t*>(EngineHeapAlloc(size_t(other.boneCount) * sizeof(int32_t)));
    KinCoreBone** fresh = static_cast<KinCoreBone**>(EngineHeapAlloc(size_t(added + 1) * sizeof(KinCoreBone*)));
    bool ok = remap && fresh && growBones(boneCount + other.boneCount);
    for (int32_t k = 0; ok && k < added; ++k) {
        const KinCoreBone* from = other.bones[k < match ? k : k + 1];
        fresh[k] = new (std::nothrow) KinCoreBone;
        ok = fresh[k] && fresh[k]->reserveChildren(from->childCount);
    }
    if (!ok) {
        for (int32_t k = 0; fresh && k < added; ++k) delete fresh[k];
        EngineHeapFree(fresh);
        EngineHeapFree(remap);
        KIN_FAIL(kKinErrorMemory, kCoreSkeletonSource);
        return 0;
    }
    // The other skeleton's bones keep their order after this one's; the matched bone is the
    // target bone.
    const int32_t base = boneCount;
    for (int32_t k = 0, next = base; k < other.boneCount; ++k) remap[k] = k == match ? target : next++;
    KinCoreBone* joined = bones[target];
    for (int32_t k = 0; k < other.boneCount; ++k) {
        if (k == match) continue;
        const KinCoreBone* from = other.bones[k];
        KinCoreBone* bone = fresh[k < match ? k : k - 1];
        std::memcpy(bone->name, from->name, sizeof(bone->name));
        bone->translation = from->translation;
        bone->rotation = from->rotation;
        bone->translationBoneSpace = from->translationBoneSpace;
        bone->rotationBoneSpace = from->rotationBoneSpace;
        bone->userWord = from->userWord;
        bone->fromImage = from->fromImage;
        bone->nameHash = from->nameHash;
        bone->coreSkeleton = this;
        bool valid = from->parent >= -1 && from->parent < other.boneCount;
        bone->parent = !valid || from->parent == -1 ? -1 : remap[from->parent];
        for (int32_t c = 0; c < from->childCount; ++c) {
            int32_t child = from->children[c];
            // The matched bone stays where this skeleton has it.
            if (child >= 0 && child < other.boneCount && child != match) bone->addChild(remap[child]);
        }
        int32_t index = appendBone(bone);
        if (from->parent == match) joined->addChild(index);
    }
    EngineHeapFree(fresh);
    EngineHeapFree(remap);
    computeBindPose();
    return 1;
}

void KinCoreSkeleton::release() {
    for (int32_t i = 0; i < boneCount; ++i) {
        if (!bones[i]) continue;
        bones[i]->releaseChildren();
        delete bones[i];
    }
    EngineHeapFree(bones);
    bones = nullptr;
    boneCount = 0;
    boneCapacity = 0;
    rootCount = 0;
}
