#pragma once
// Byte layouts of skeleton files and animation files, and the key codecs of every track kind.
//
// Skeleton file: 'C','S','F',0, int32 version (not checked), int32 bone count > 0, then one
// record per bone: string name, vector translation, quaternion rotation, vector bone-space
// translation, quaternion bone-space rotation, int32 parent (-1 root), int32 child count, child
// indices. A string is int32 n then n bytes including the terminator.
//
// Animation files: a file starting 'C','A','F' is in the tagged layout (duration at 8, track
// count at 12, tracks from 16: int32 bone, int32 key count, 32-byte keys); every other file is in
// the block layout: 32-byte name (bytes 28..31 double as the bone-hash tag), float duration,
// int32 track count, then tracks: int32 type, the type again, int32 bone, int32 mode and the
// record of the type.
#include "anim/kin_maths.h"
#include "app/core/byte_io.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

inline float LoadLEFloat(const uint8_t* p) {
    uint32_t u = LoadLE32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
inline void StoreLEFloat(uint8_t* p, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    StoreLE32(p, u);
}

constexpr uint32_t kSkeletonFileMagic = 0x00465343;  // 'C', 'S', 'F', 0
constexpr uint32_t kBoneHashTag = 0x32414342;        // 'B', 'C', 'A', '2' at bytes 28..31
constexpr size_t kAnimationNameBytes = 32;
constexpr size_t kBlockHeaderBytes = 40;
constexpr size_t kTaggedHeaderBytes = 16;
constexpr size_t kTaggedKeyBytes = 32;

// Bone names: at most 47 characters read from a file, 45 from an in-memory image.
constexpr int kBoneNameBytes = 48;
constexpr int kImageBoneNameBytes = 46;
// The smallest bone record (a one-byte name and no children).
constexpr size_t kMinBoneRecordBytes = 4 + 1 + 56 + 4 + 4;

enum KinTrackType : int32_t {
    kTrackPlain = 2,
    kTrackCompressed = 4,
    kTrackRotation = 5,
    kTrackCompressedRotation = 6,
};

enum KinTrackMode : int32_t {
    kTrackModeBlend = 0,
    kTrackModeRootMotion = 1,
    kTrackModeTwist = 2,
    kTrackModeAdditive = 3,
};

// The bone value of the root-motion track, which is bound to no bone.
constexpr int32_t kRootMotionBone = -2;

bool IsKnownTrackType(int32_t type);
// Bytes of one key of the type; 0 for an unknown type.
uint32_t TrackKeyBytes(int32_t type);
// Bytes of a block-layout record after the leading type word, up to the keys: the repeated
// type, bone, mode, and the fields of the type (key count included); 0 for an unknown type.
uint32_t TrackHeadBytes(int32_t type);
// Offset of the key count inside that record; 0 for an unknown type.
uint32_t TrackKeyCountOffset(int32_t type);

// The expanded key every track can produce.
struct TrackKey {
    float time;
    KinVector translation;
    KinQuaternion rotation;
};
inline TrackKey FreshTrackKey() { return TrackKey{0.0f, MakeVec3(0, 0, 0), QuaternionIdentity()}; }

// Plain key (36 bytes): time, translation x y z, an unused word, rotation x y z w.
constexpr uint32_t kPlainKeyBytes = 36;
TrackKey DecodePlainKey(const uint8_t* key);
void EncodePlainKey(uint8_t* key, const TrackKey& k);
inline float PlainKeyTime(const uint8_t* key) { return LoadLEFloat(key); }

// Compressed key (16 bytes): uint16 time, z, y, x, rotation y, x, w, z. A code v decodes to
// (v & 0x7FFF) * 2^-14, negated when bit 15 is set; 0 and 0x8000 decode to 0.
constexpr uint32_t kCompressedKeyBytes = 16;
float DecodeCompressed16(uint16_t v);
// |a| below 1.1920929e-7 gives 0; otherwise the truncated |a| * 16384 with bit 15 for a negative a.
uint16_t EncodeCompressed16(float a);

// Rotation key (20 bytes): time, rotation x y z w.
constexpr uint32_t kRotationKeyBytes = 20;

// Compressed rotation key (12 bytes): uint16 A, uint16 time (a fraction of the duration,
// code x 1.5259022e-5), uint32 F, uint32 B holding four 20-bit sign-and-magnitude fields.
constexpr uint32_t kCompressedRotationKeyBytes = 12;
void DecodeCompressedRotationKey(const uint8_t* key, float& fraction, KinQuaternion& rotation);
float CompressedRotationKeyFraction(const uint8_t* key);
// The nearest codes of a fraction in [0, 1] and of components in [-1, 1].
void EncodeCompressedRotationKey(uint8_t* key, float fraction, const KinQuaternion& rotation);

inline uint16_t LoadLE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline void StoreLE16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
