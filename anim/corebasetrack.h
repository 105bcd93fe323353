#pragma once
// The base of every animation track: the keyframes of one bone (or of the root motion) inside
// a core animation, sampled through one virtual interface.
//
// Keys always stay in their file layout (little-endian bytes), either inside the animation's
// file block (borrowed) or in an array the track owns, so sampling reads the bytes in place.
#include "anim/kin_formats.h"

#include <cstddef>
#include <cstdint>

class KinPlatformFileReader;
class KinPlatformFileWriter;

class KinCoreBaseTrack {
public:
    explicit KinCoreBaseTrack(int32_t trackType) : type(trackType) {}
    // Returns the object's memory only: releaseKeys must run first.
    virtual ~KinCoreBaseTrack() = default;

    virtual bool initialise() { return true; }
    // Frees an owned key array; then no keys, not borrowed, bone -1.
    virtual void releaseKeys();
    // Re-expresses the track relative to its first key's heading; the removed heading and the
    // first key's horizontal position come back. Only plain and compressed tracks rewrite.
    virtual void removeStartHeading(KinQuaternion& outRotation, KinVector& outPosition);
    // Moves every key into the frame of rotation r about pivot. Only plain and compressed tracks
    // rewrite.
    virtual void reframeKeys(const KinQuaternion& r, const KinVector& pivot);
    // The pose at time t (seconds), interpolated on the segment holding t and extrapolated along
    // the first or last segment outside the keys; false for a track without keys.
    virtual bool sampleAt(float t, KinVector& outTranslation, KinQuaternion& outRotation) = 0;
    virtual int32_t getKeyCount() const { return keyCount; }
    // Key index expanded; false (and error code 2) outside 0 <= index < key count. Compressed
    // rotation tracks give the time as the fraction of the duration.
    bool readKey(int32_t index, TrackKey& out) const;
    // The stream form: the record without the leading type word. Plain and compressed only.
    virtual bool saveToStream(KinPlatformFileWriter& writer);
    virtual bool loadFromStream(KinPlatformFileReader& reader);
    // Reads the record that follows the leading type word, using its key bytes in place. bytes
    // bounds the record. Returns the address past the last key; the input when the track already
    // has keys; null (and error code 5) when the record is damaged or overruns bytes.
    virtual uint8_t* loadFromRecord(uint8_t* record, size_t bytes) = 0;
    // Turns the track about the vertical axis through the origin; true when the keys were rewritten.
    virtual bool rotateAboutVertical(float radians);

    // A new empty track of the type; null for an unknown type or when memory runs out.
    static KinCoreBaseTrack* create(int32_t type);
    // sizeof the track object of the type; 0 for an unknown type.
    static size_t objectBytes(int32_t type);

    KinCoreBaseTrack* next = nullptr;
    uint8_t reserved = 0;
    // The mixer skips a disabled track.
    uint8_t disabled = 0;
    // The object lives in its animation's arena and is never deleted one by one.
    uint8_t inArena = 0;
    int32_t type;
    // Bone index; -1 before reading; kRootMotionBone for the root-motion track.
    int32_t bone = -1;
    // The bone value as read: an index, or a bone-name hash resolved into bone.
    int32_t boneKey = -1;
    int32_t mode = kTrackModeBlend;
    int32_t keyCount = 0;
    uint8_t* keys = nullptr;
    // The keys lie in a buffer owned by someone else (the file block).
    uint8_t keysBorrowed = 0;

protected:
    virtual TrackKey decodeKey(int32_t index) const = 0;
    // Reads the repeated type, bone and mode; false when the type differs from this track's.
    bool readHead(ByteReader& in);
    // Points the keys at count records of keyBytes at the reader's position; false (nothing
    // changed) when they do not fit.
    bool takeKeys(ByteReader& in, uint8_t* record, int32_t count);
    // Rotation of the first key's heading about z and the horizontal position of the first key.
    void startHeading(KinQuaternion& outRotation, KinVector& outPosition) const;
    // The pose on the segment that ends at key e (key 0 alone when e is 0) at t in key-time units.
    void interpolate(int32_t e, float t, KinVector& outTranslation, KinQuaternion& outRotation) const;
    // The record of a rotation kind: the head, the constant translation, the key count and keys.
    uint8_t* loadRotationRecord(uint8_t* record, size_t bytes, KinVector& constantTranslation);
    // Saves or loads type, bone, mode, key count, the extra floats and the key bytes.
    bool saveStream(KinPlatformFileWriter& writer, const float* extra, int extraCount, const char* source);
    bool loadStream(KinPlatformFileReader& reader, float* extra, int extraCount, const char* source);
};

// The end key of the segment that holds t: 1 below time(1), count - 1 at or past time(count - 2);
// a key whose time equals t starts the segment that ends at the next key. 0 for one key.
template <class TimeAt>
inline int32_t FindEndKey(int32_t count, float t, TimeAt timeAt) {
    int32_t lo = 0, hi = count - 1;
    while (hi - lo > 1) {
        int32_t mid = (lo + hi) / 2;
        if (timeAt(mid) > t) hi = mid;
        else lo = mid;
    }
    return hi;
}

// The factor on the segment from t0 to t1, unclamped; 0 on a zero-length segment.
inline float SegmentFactor(float t, float t0, float t1) {
    float span = t1 - t0;
    return span != 0.0f ? (t - t0) / span : 0.0f;
}

// Vector rotated about z by the rows of r: x' = r00 u + r10 v, y' = r01 u + r11 v.
KinVector ReframePoint(const float r[3][3], const KinVector& p, const KinVector& pivot);
