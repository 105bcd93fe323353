#include "anim/corecompressedtracknostl.h"

#include "anim/coretracknostl.h"
#include "anim/platformPC.h"

#include <cmath>

namespace {

constexpr const char* kCoreCompressedTrackNoStlSource = "corecompressedtracknostl";

inline const uint8_t* KeyAt(const uint8_t* keys, int32_t i) { return keys + size_t(i) * kCompressedKeyBytes; }

// Byte offsets of the codes inside a compressed key.
constexpr int kTimeAt = 0, kZAt = 2, kYAt = 4, kXAt = 6, kRotYAt = 8, kRotXAt = 10, kRotWAt = 12, kRotZAt = 14;

inline float Code(const uint8_t* key, int at) { return DecodeCompressed16(LoadLE16(key + at)); }

}  // namespace

TrackKey KinCoreCompressedTrackNoSTL::decodeKey(int32_t index) const {
    const uint8_t* key = KeyAt(keys, index);
    TrackKey k;
    k.time = Code(key, kTimeAt) * timeScale;
    k.translation = MakeVec3(Code(key, kXAt) * translationScale + translationOffset.x,
                             Code(key, kYAt) * translationScale + translationOffset.y,
                             Code(key, kZAt) * translationScale + translationOffset.z);
    k.rotation = KinQuaternion{Code(key, kRotXAt), Code(key, kRotYAt), Code(key, kRotZAt), Code(key, kRotWAt)};
    return k;
}

void KinCoreCompressedTrackNoSTL::reframeKeys(const KinQuaternion& r, const KinVector& pivot) {
    if (keyCount <= 0) return;
    float m[3][3];
    QuaternionToMatrix(r, m);
    // First pass: the bounding box of the rewritten translations.
    float lo[3] = {1e20f, 1e20f, 1e20f}, hi[3] = {-1e20f, -1e20f, -1e20f};
    for (int32_t i = 0; i < keyCount; ++i) {
        KinVector p = ReframePoint(m, decodeKey(i).translation, pivot);
        const float c[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::fmin(lo[a], c[a]);
            hi[a] = std::fmax(hi[a], c[a]);
        }
    }
    KinVector offset = MakeVec3((lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f);
    float scale = 4.0f;
    for (int a = 0; a < 3; ++a) scale = std::fmax(scale, (hi[a] - lo[a]) * 0.5f + 0.1f);
    // Second pass: decode with the old quantisation, rewrite, encode with the new; times stay.
    for (int32_t i = 0; i < keyCount; ++i) {
        TrackKey k = decodeKey(i);
        KinVector p = ReframePoint(m, k.translation, pivot);
        KinQuaternion q = QuaternionMultiply(k.rotation, r);
        uint8_t* key = keys + size_t(i) * kCompressedKeyBytes;
        StoreLE16(key + kXAt, EncodeCompressedTranslation(p.x, offset.x, scale));
        StoreLE16(key + kYAt, EncodeCompressedTranslation(p.y, offset.y, scale));
        StoreLE16(key + kZAt, EncodeCompressedTranslation(p.z, offset.z, scale));
        StoreLE16(key + kRotXAt, EncodeCompressed16(q.x));
        StoreLE16(key + kRotYAt, EncodeCompressed16(q.y));
        StoreLE16(key + kRotZAt, EncodeCompressed16(q.z));
        StoreLE16(key + kRotWAt, EncodeCompressed16(q.w));
    }
    translationOffset = offset;
    translationScale = scale;
}

void KinCoreCompressedTrackNoSTL::removeStartHeading(KinQuaternion& outRotation, KinVector& outPosition) {
    if (keyCount <= 0) return KinCoreBaseTrack::removeStartHeading(outRotation, outPosition);
    startHeading(outRotation, outPosition);
    reframeKeys(outRotation, outPosition);
}

bool KinCoreCompressedTrackNoSTL::rotateAboutVertical(float radians) {
    reframeKeys(VerticalRotation(radians), MakeVec3(0, 0, 0));
    return keyCount > 0;
}

bool KinCoreCompressedTrackNoSTL::sampleAt(float t, KinVector& outTranslation, KinQuaternion& outRotation) {
    if (keyCount <= 0) return false;
    const uint8_t* k = keys;
    const float scale = timeScale;
    int32_t e = FindEndKey(keyCount, t, [k, scale](int32_t i) { return Code(KeyAt(k, i), kTimeAt) * scale; });
    interpolate(e, t, outTranslation, outRotation);
    return true;
}

bool KinCoreCompressedTrackNoSTL::saveToStream(KinPlatformFileWriter& writer) {
    const float extra[5] = {translationOffset.x, translationOffset.y, translationOffset.z, translationScale, timeScale};
    return saveStream(writer, extra, 5, kCoreCompressedTrackNoStlSource);
}

bool KinCoreCompressedTrackNoSTL::loadFromStream(KinPlatformFileReader& reader) {
    float extra[5] = {translationOffset.x, translationOffset.y, translationOffset.z, translationScale, timeScale};
    if (!loadStream(reader, extra, 5, kCoreCompressedTrackNoStlSource)) return false;
    translationOffset = MakeVec3(extra[0], extra[1], extra[2]);
    translationScale = extra[3];
    timeScale = extra[4];
    return true;
}

uint8_t* KinCoreCompressedTrackNoSTL::loadFromRecord(uint8_t* record, size_t bytes) {
    if (keyCount > 0) return record;
    ByteReader in(record, bytes);
    int32_t count = -1;
    float f[5] = {};
    bool ok = readHead(in) && in.I32(count);
    for (float& v : f) ok = ok && in.F32(v);
    if (!ok || !takeKeys(in, record, count)) {
        KIN_FAIL(kKinErrorInvalidFormat, kCoreCompressedTrackNoStlSource);
        return nullptr;
    }
    translationOffset = MakeVec3(f[0], f[1], f[2]);
    translationScale = f[3];
    timeScale = f[4];
    return record + in.Pos();
}

// --- Compressed rotation track --------------------------------------------------------------

TrackKey KinCoreCompressedTrackRot::decodeKey(int32_t index) const {
    TrackKey k;
    DecodeCompressedRotationKey(keys + size_t(index) * kCompressedRotationKeyBytes, k.time, k.rotation);
    k.translation = constantTranslation;
    return k;
}

bool KinCoreCompressedTrackRot::sampleAt(float t, KinVector& outTranslation, KinQuaternion& outRotation) {
    if (keyCount <= 0) return false;
    const float fraction = duration > 0.0f ? t / duration : 0.0f;
    const uint8_t* k = keys;
    auto timeAt = [k](int32_t i) { return CompressedRotationKeyFraction(k + size_t(i) * kCompressedRotationKeyBytes); };
    int32_t e = cachedKey.load(std::memory_order_relaxed);
    if (keyCount == 2) {
        e = 1;
    } else if (!(e > 0 && e < keyCount && timeAt(e - 1) < fraction && fraction < timeAt(e))) {
        e = FindEndKey(keyCount, fraction, timeAt);
        cachedKey.store(e, std::memory_order_relaxed);
    }
    interpolate(e, fraction, outTranslation, outRotation);
    return true;
}

uint8_t* KinCoreCompressedTrackRot::loadFromRecord(uint8_t* record, size_t bytes) {
    return loadRotationRecord(record, bytes, constantTranslation);
}
