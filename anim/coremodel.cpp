#include "anim/coremodel.h"

#include "anim/corecompressedtracknostl.h"
#include "anim/coreskeleton.h"
#include "anim/coretracknostl.h"
#include "anim/loader.h"
#include "anim/platformPC.h"
#include "app/core/console.h"
#include "app/core/engine_heap.h"
#include "app/core/hash.h"
#include "app/core/sync.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr const char* kCoreModelSource = "coremodel";

inline size_t Align16(size_t n) { return (n + 15) & ~size_t(15); }

// --- Registry of live core animations -------------------------------------------------------

CriticalSection& RegistryLock() {
    static CriticalSection lock;
    return lock;
}
KinCoreAnimation** g_registry = nullptr;
int32_t g_registryCount = 0;
int32_t g_registryCapacity = 0;

int32_t FindRegistered(const KinCoreAnimation* animation) {
    for (int32_t i = 0; i < g_registryCount; ++i)
        if (g_registry[i] == animation) return i;
    return -1;
}

// --- File shape -----------------------------------------------------------------------------

struct AnimationFileShape {
    bool tagged = false;
    int32_t trackCount = 0;
    size_t arenaBytes = 0;   // track objects, each rounded up to 16 bytes
    size_t recordBytes = 0;  // in-record build: the animation, the objects and their key copies
    size_t keyBytes = 0;
};

bool IsTagged(const uint8_t* file, size_t bytes) {
    return bytes >= 3 && file[0] == 'C' && file[1] == 'A' && file[2] == 'F';
}

// Walks the whole file and checks every count against the bytes that remain.
bool MeasureAnimationFile(const uint8_t* file, size_t bytes, AnimationFileShape& shape) {
    shape = AnimationFileShape{};
    ByteReader in(file, bytes);
    float duration = 0.0f;
    int32_t count = -1;
    if (IsTagged(file, bytes)) {
        shape.tagged = true;
        if (!in.Seek(8) || !in.F32(duration) || !in.I32(count) || !std::isfinite(duration) || count < 0 ||
            size_t(count) > in.Remaining() / 8)
            return false;
        for (int32_t i = 0; i < count; ++i) {
            int32_t bone = 0, keys = -1;
            if (!in.I32(bone) || !in.I32(keys) || keys < 0 || size_t(keys) > in.Remaining() / kTaggedKeyBytes) return false;
            in.Skip(size_t(keys) * kTaggedKeyBytes);
        }
        shape.trackCount = count;
        return true;
    }
    if (!in.Seek(kAnimationNameBytes) || !in.F32(duration) || !in.I32(count) || !std::isfinite(duration) ||
        count < 0 || size_t(count) > in.Remaining() / 20)
        return false;
    shape.recordBytes = Align16(sizeof(KinCoreAnimation));
    for (int32_t i = 0; i < count; ++i) {
        int32_t type = 0, repeated = 0;
        if (!in.I32(type) || !IsKnownTrackType(type) || !in.I32(repeated) || repeated != type) return false;
        const size_t record = in.Pos() - 4;
        if (!in.Skip(TrackHeadBytes(type) - 4)) return false;
        int32_t keys = int32_t(LoadLE32(file + record + TrackKeyCountOffset(type)));
        uint32_t keySize = TrackKeyBytes(type);
        if (keys < 0 || size_t(keys) > in.Remaining() / keySize) return false;
        in.Skip(size_t(keys) * keySize);
        size_t object = Align16(KinCoreBaseTrack::objectBytes(type));
        shape.arenaBytes += object;
        shape.keyBytes += size_t(keys) * keySize;
        shape.recordBytes += object + Align16(size_t(keys) * keySize);
    }
    shape.trackCount = count;
    return true;
}

// One track of the block layout at in's position; null when it cannot be built.
KinCoreBaseTrack* BuildTrack(ByteReader& in, uint8_t* file, float duration) {
    int32_t type = 0;
    in.I32(type);
    KinCoreBaseTrack* track = KinCoreBaseTrack::create(type);
    if (!track) return nullptr;
    if (type == kTrackCompressedRotation) static_cast<KinCoreCompressedTrackRot*>(track)->duration = duration;
    uint8_t* at = file + in.Pos();
    uint8_t* end = track->loadFromRecord(at, in.Remaining());
    if (end) in.Skip(size_t(end - at));
    if (!end) {
        delete track;
        return nullptr;
    }
    if (track->bone == kRootMotionBone) track->mode = kTrackModeRootMotion;
    return track;
}

void DeleteTrack(KinCoreBaseTrack* track) {
    track->releaseKeys();
    if (track->inArena) track->~KinCoreBaseTrack();
    else delete track;
}

}  // namespace

// --- KinCoreAnimation -----------------------------------------------------------------------

KinCoreAnimation::KinCoreAnimation() {
    flags &= ~3;
    addToRegistry();
}

KinCoreAnimation::~KinCoreAnimation() {
    removeFromRegistry();
    firstTrack = lastTrack = nullptr;
}

bool KinCoreAnimation::isRegistered() const {
    ScopedLock lock(RegistryLock());
    return FindRegistered(this) >= 0;
}

bool KinCoreAnimation::isLive(const KinCoreAnimation* animation) {
    ScopedLock lock(RegistryLock());
    return animation && FindRegistered(animation) >= 0;
}

bool KinCoreAnimation::addToRegistry() {
    ScopedLock lock(RegistryLock());
    if (FindRegistered(this) >= 0) return true;
    if (g_registryCount == g_registryCapacity) {
        int32_t capacity = g_registryCapacity ? g_registryCapacity * 2 : 256;
        auto** grown = static_cast<KinCoreAnimation**>(EngineHeapAlloc(size_t(capacity) * sizeof(KinCoreAnimation*)));
        if (!grown) {
            KIN_FAIL(kKinErrorMemory, kCoreModelSource);
            return false;
        }
        if (g_registryCount) std::memcpy(grown, g_registry, size_t(g_registryCount) * sizeof(KinCoreAnimation*));
        EngineHeapFree(g_registry);
        g_registry = grown;
        g_registryCapacity = capacity;
    }
    g_registry[g_registryCount++] = this;
    return true;
}

void KinCoreAnimation::removeFromRegistry() {
    ScopedLock lock(RegistryLock());
    int32_t i = FindRegistered(this);
    if (i < 0) return;
    std::memmove(g_registry + i, g_registry + i + 1, size_t(g_registryCount - i - 1) * sizeof(KinCoreAnimation*));
    --g_registryCount;
}

int32_t KinCoreAnimation::registryCount() {
    ScopedLock lock(RegistryLock());
    return g_registryCount;
}

int32_t KinCoreAnimation::getTrackCount() const {
    int32_t n = 0;
    for (const KinCoreBaseTrack* t = firstTrack; t; t = t->next) ++n;
    return n;
}

void KinCoreAnimation::appendTrack(KinCoreBaseTrack* track) {
    track->next = nullptr;
    if (lastTrack) lastTrack->next = track;
    else firstTrack = track;
    lastTrack = track;
}

void KinCoreAnimation::setName(const char* text) {
    std::memset(name, 0, sizeof(name));
    size_t n = std::strlen(text);
    if (n >= sizeof(name)) {
        text += n - (sizeof(name) - 1);
        n = sizeof(name) - 1;
    }
    std::memcpy(name, text, n);
}

uint8_t* KinCoreAnimation::buildFromBlock(uint8_t* fileBlock, size_t blockBytes, bool inArena, bool owns) {
    if (firstTrack || !fileBlock || (inArena && blockBytes < kAnimationArenaBytes)) {
        KIN_FAIL(kKinErrorInvalidHandle, kCoreModelSource);
        return nullptr;
    }
    builtFromBlock = 1;
    block = fileBlock;
    tracksInArena = inArena;
    ownsBlock = owns;
    uint8_t* file = inArena ? fileBlock + kAnimationArenaBytes : fileBlock;
    size_t fileBytes = inArena ? blockBytes - kAnimationArenaBytes : blockBytes;
    AnimationFileShape shape;
    bool ok = MeasureAnimationFile(file, fileBytes, shape) && (!inArena || shape.tagged || shape.arenaBytes <= kAnimationArenaBytes);
    if (ok && shape.tagged) {
        tracksInArena = 0;
        ok = buildTagged(file, fileBytes);
    } else if (ok) {
        ok = buildBlockLayout(file, fileBytes, inArena ? fileBlock : nullptr);
    }
    if (!ok) {
        KIN_FAIL(kKinErrorInvalidFormat, kCoreModelSource);
        releaseTracks();
        return nullptr;
    }
    return file + fileBytes;
}

bool KinCoreAnimation::buildTagged(const uint8_t* file, size_t fileBytes) {
    ByteReader in(file, fileBytes);
    int32_t count = 0;
    in.Seek(8);
    in.F32(duration);
    in.I32(count);
    needsBoneResolve = 0;
    for (int32_t i = 0; i < count; ++i) {
        int32_t bone = 0, keys = 0;
        in.I32(bone);
        in.I32(keys);
        auto* track = new (std::nothrow) KinCoreTrackNoSTL;
        uint8_t* owned = keys ? new (std::nothrow) uint8_t[size_t(keys) * kPlainKeyBytes] : nullptr;
        if (!track || (keys && !owned)) {
            delete track;
            delete[] owned;
            return false;
        }
        for (int32_t k = 0; k < keys; ++k) {
            float f[8];
            for (float& v : f) in.F32(v);
            TrackKey key{f[0], MakeVec3(f[1], f[2], f[3]), KinQuaternion{f[4], f[5], f[6], f[7]}};
            EncodePlainKey(owned + size_t(k) * kPlainKeyBytes, key);
        }
        track->bone = track->boneKey = bone;
        track->mode = kTrackModeBlend;
        track->adoptKeys(owned, keys);
        appendTrack(track);
    }
    return true;
}

bool KinCoreAnimation::buildBlockLayout(uint8_t* file, size_t fileBytes, uint8_t* arenaStart) {
    ByteReader in(file, fileBytes);
    std::memcpy(name, file, kAnimationNameBytes);
    needsBoneResolve = LoadLE32(file + 28) == kBoneHashTag;
    int32_t count = 0;
    in.Seek(kAnimationNameBytes);
    in.F32(duration);
    in.I32(count);
    AllocArena arena{};
    bool arenaOpen = arenaStart && arena.Begin(arenaStart, kAnimationArenaBytes);
    if (!arenaOpen) tracksInArena = 0;
    bool ok = true;
    for (int32_t i = 0; ok && i < count; ++i) {
        KinCoreBaseTrack* track = BuildTrack(in, file, duration);
        ok = track != nullptr;
        if (!ok) break;
        auto* at = reinterpret_cast<uint8_t*>(track);
        track->inArena = arenaOpen && at >= arenaStart && at < arenaStart + kAnimationArenaBytes;
        appendTrack(track);
    }
    if (arenaOpen) {
        arena.End();
        arena.Forget();
    }
    return ok;
}

void KinCoreAnimation::releaseTracks() {
    while (firstTrack) {
        KinCoreBaseTrack* track = firstTrack;
        firstTrack = track->next;
        DeleteTrack(track);
    }
    lastTrack = nullptr;
    if (!builtFromBlock || ownsBlock) delete[] block;
    block = nullptr;
    tracksInArena = 0;
    builtFromBlock = 0;
    ownsBlock = 0;
}

size_t KinCoreAnimation::measureRecord(const uint8_t* file, size_t fileBytes, size_t* keyBytes) {
    AnimationFileShape shape;
    bool ok = file && MeasureAnimationFile(file, fileBytes, shape) && !shape.tagged;
    // A track that cannot be measured ends the count: its key bytes so far are still yielded.
    if (keyBytes) *keyBytes = file && !shape.tagged ? shape.keyBytes : 0;
    return ok ? shape.recordBytes : 0;
}

KinCoreAnimation* KinCoreAnimation::buildInRecord(const uint8_t* file, size_t fileBytes, uint8_t* record,
                                                  size_t recordBytes, void* owner) {
    size_t need = measureRecord(file, fileBytes);
    if (need == 0 || !record || recordBytes < need || (reinterpret_cast<uintptr_t>(record) & 15)) {
        KIN_FAIL(kKinErrorInvalidFormat, kCoreModelSource);
        return nullptr;
    }
    auto* animation = new (record) KinCoreAnimation;
    animation->ownerRecord = record;
    animation->ownerData = owner;
    std::memcpy(animation->name, file, kAnimationNameBytes);
    animation->needsBoneResolve = LoadLE32(file + 28) == kBoneHashTag;
    ByteReader in(file, fileBytes);
    int32_t count = 0;
    in.Seek(kAnimationNameBytes);
    in.F32(animation->duration);
    in.I32(count);
    uint8_t* place = record + Align16(sizeof(KinCoreAnimation));
    for (int32_t i = 0; i < count; ++i) {
        int32_t type = 0;
        in.I32(type);
        KinCoreBaseTrack* track = nullptr;
        switch (type) {
        case kTrackPlain: track = new (place) KinCoreTrackNoSTL; break;
        case kTrackCompressed: track = new (place) KinCoreCompressedTrackNoSTL; break;
        case kTrackRotation: track = new (place) KinCoreTrackRot; break;
        default: {
            auto* rot = new (place) KinCoreCompressedTrackRot;
            rot->duration = animation->duration;
            track = rot;
        }
        }
        track->inArena = 1;
        place += Align16(KinCoreBaseTrack::objectBytes(type));
        // Reading only: the keys are copied into the record right away.
        const uint8_t* at = file + in.Pos();
        uint8_t* end = track->loadFromRecord(const_cast<uint8_t*>(at), in.Remaining());
        if (!end) {
            animation->releaseTracks();
            animation->~KinCoreAnimation();
            return nullptr;
        }
        size_t keyBytes = size_t(track->keyCount) * TrackKeyBytes(type);
        if (keyBytes) std::memcpy(place, track->keys, keyBytes);
        track->keys = place;
        place += Align16(keyBytes);
        in.Skip(size_t(end - at));
        if (track->bone == kRootMotionBone) track->mode = kTrackModeRootMotion;
        animation->appendTrack(track);
    }
    return animation;
}

void KinCoreAnimation::relocateRecord(uint8_t* newAddress) {
    if (!ownerRecord) return;
    const intptr_t delta = newAddress - ownerRecord;
    auto move = [delta](auto* p) { return p ? reinterpret_cast<decltype(p)>(reinterpret_cast<uint8_t*>(p) + delta) : p; };
    for (KinCoreBaseTrack* t = firstTrack; t;) {
        KinCoreBaseTrack* following = t->next;
        t->keys = move(t->keys);
        t->next = move(t->next);
        t = following;
    }
    firstTrack = move(firstTrack);
    lastTrack = move(lastTrack);
    ownerRecord = newAddress;
}

void KinCoreAnimation::resolveTrackBones(const KinCoreSkeleton& skeleton) {
    const int32_t bones = skeleton.boneCount;
    int32_t start = 0, index = 0;
    for (KinCoreBaseTrack* t = firstTrack; t; t = t->next, ++index) {
        const uint32_t key = uint32_t(t->boneKey);
        bool found = false;
        for (int32_t step = 0; step < bones; ++step) {
            int32_t b = (start + step) % bones;
            const KinCoreBone* bone = skeleton.bones[b];
            // Bones read through the platform reader carry no hash of their own.
            uint32_t hash = bone->nameHash ? bone->nameHash : HashFileName(bone->name);
            if (hash == key) {
                t->bone = b;
                start = b + 1;
                found = true;
                break;
            }
        }
        if (!found && t->boneKey != kRootMotionBone) DebugHook(index, key);
    }
    needsBoneResolve = 0;
}

bool KinCoreAnimation::rotateRootTrack(float radians) {
    for (KinCoreBaseTrack* t = firstTrack; t; t = t->next)
        if (t->bone == 0) return t->rotateAboutVertical(radians);
    return false;
}

bool KinCoreAnimation::extractRootMotion() {
    KinCoreBaseTrack* root = nullptr;
    KinCoreBaseTrack* before = nullptr;
    for (KinCoreBaseTrack* t = firstTrack; t; before = t, t = t->next)
        if (t->bone == 0) {
            root = t;
            break;
        }
    if (!root || root->keyCount <= 0) return false;
    const int32_t n = root->keyCount;
    // Compressed rotation tracks keep their times as fractions of the duration.
    const float timeFactor = root->type == kTrackCompressedRotation ? duration : 1.0f;
    auto* motion = new (std::nothrow) KinCoreTrackNoSTL;
    auto* replacement = new (std::nothrow) KinCoreTrackNoSTL;
    uint8_t* motionKeys = new (std::nothrow) uint8_t[size_t(n) * kPlainKeyBytes];
    uint8_t* rootKeys = new (std::nothrow) uint8_t[size_t(n) * kPlainKeyBytes];
    if (!motion || !replacement || !motionKeys || !rootKeys) {
        delete motion;
        delete replacement;
        delete[] motionKeys;
        delete[] rootKeys;
        KIN_FAIL(kKinErrorMemory, kCoreModelSource);
        return false;
    }
    TrackKey first;
    root->readKey(0, first);
    for (int32_t i = 0; i < n; ++i) {
        TrackKey k;
        root->readKey(i, k);
        TrackKey m{k.time * timeFactor, Vec3Sub(k.translation, first.translation), QuaternionIdentity()};
        EncodePlainKey(motionKeys + size_t(i) * kPlainKeyBytes, m);
    }
    motion->bone = motion->boneKey = kRootMotionBone;
    motion->mode = kTrackModeRootMotion;
    motion->adoptKeys(motionKeys, n);
    for (int32_t i = 0; i < n; ++i) {
        TrackKey k;
        root->readKey(i, k);
        KinVector t;
        KinQuaternion q;
        motion->sampleAt(k.time * timeFactor, t, q);
        KinQuaternion inverse = QuaternionConjugate(q);
        TrackKey r{k.time * timeFactor, QuaternionRotate(Vec3Sub(k.translation, t), inverse),
                   QuaternionMultiply(k.rotation, inverse)};
        EncodePlainKey(rootKeys + size_t(i) * kPlainKeyBytes, r);
    }
    replacement->bone = replacement->boneKey = 0;
    replacement->mode = kTrackModeBlend;
    replacement->adoptKeys(rootKeys, n);
    replacement->next = root->next;
    if (before) before->next = replacement;
    else firstTrack = replacement;
    if (lastTrack == root) lastTrack = replacement;
    DeleteTrack(root);
    appendTrack(motion);
    return true;
}

// --- KinCoreModel ---------------------------------------------------------------------------

void KinCoreModel::initialise() {
    std::memset(name, 0, sizeof(name));
    std::strcpy(name, "Body");
    animationCount = 0;
}

void KinCoreModel::clearAnimations() {
    for (KinCoreAnimation*& a : animations) a = nullptr;
    animationCount = 0;
}

KinCoreSkeleton* KinCoreModel::dropSkeleton() {
    KinCoreSkeleton* held = coreSkeleton;
    if (held && held->refCount > 0) --held->refCount;
    coreSkeleton = nullptr;
    return held;
}

void KinCoreModel::setSkeleton(KinCoreSkeleton* skeleton) {
    dropSkeleton();
    coreSkeleton = skeleton;
    if (skeleton) ++skeleton->refCount;
}

bool KinCoreModel::loadBodySkeleton() {
    dropSkeleton();
    KinLoader loader;
    KinCoreSkeleton* skeleton = loader.readSkeletonFile();
    setSkeleton(skeleton);
    return skeleton != nullptr;
}

int32_t KinCoreModel::registerAnimation(KinCoreAnimation* animation) {
    if (!animation || animationCount >= kCoreModelAnimations) return 0;
    animations[animationCount++] = animation;
    if (animation->needsBoneResolve && coreSkeleton) animation->resolveTrackBones(*coreSkeleton);
    return animationCount;
}

KinCoreAnimation* KinCoreModel::animationAt(int32_t id) const {
    if (id < 0 || id >= animationCount) {
        KIN_FAIL(kKinErrorInvalidHandle, kCoreModelSource);
        return nullptr;
    }
    return animations[id];
}
