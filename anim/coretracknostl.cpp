#include "anim/coretracknostl.h"

#include "anim/platformPC.h"

#include <cmath>

namespace {

constexpr const char* kCoreTrackNoStlSource = "coretracknostl";

inline float RotationKeyTime(const uint8_t* keys, int32_t i) { return LoadLEFloat(keys + size_t(i) * kRotationKeyBytes); }

}  // namespace

KinQuaternion VerticalRotation(float radians) {
    float c = std::cos(radians), s = std::sin(radians);
    float r[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
    return MatrixToQuaternion(r);
}

void KinCoreTrackNoSTL::adoptKeys(uint8_t* ownedKeys, int32_t count) {
    if (!keysBorrowed) delete[] keys;
    keys = ownedKeys;
    keyCount = count;
    keysBorrowed = 0;
}

void KinCoreTrackNoSTL::reframeKeys(const KinQuaternion& r, const KinVector& pivot) {
    float m[3][3];
    QuaternionToMatrix(r, m);
    for (int32_t i = 0; i < keyCount; ++i) {
        uint8_t* key = keys + size_t(i) * kPlainKeyBytes;
        TrackKey k = DecodePlainKey(key);
        k.translation = ReframePoint(m, k.translation, pivot);
        k.rotation = QuaternionMultiply(k.rotation, r);
        EncodePlainKey(key, k);
    }
}

void KinCoreTrackNoSTL::removeStartHeading(KinQuaternion& outRotation, KinVector& outPosition) {
    if (keyCount <= 0) return KinCoreBaseTrack::removeStartHeading(outRotation, outPosition);
    startHeading(outRotation, outPosition);
    reframeKeys(outRotation, outPosition);
}

bool KinCoreTrackNoSTL::rotateAboutVertical(float radians) {
    reframeKeys(VerticalRotation(radians), MakeVec3(0, 0, 0));
    return true;
}

bool KinCoreTrackNoSTL::sampleAt(float t, KinVector& outTranslation, KinQuaternion& outRotation) {
    if (keyCount <= 0) return false;
    const uint8_t* k = keys;
    int32_t e = FindEndKey(keyCount, t, [k](int32_t i) { return PlainKeyTime(k + size_t(i) * kPlainKeyBytes); });
    interpolate(e, t, outTranslation, outRotation);
    return true;
}

bool KinCoreTrackNoSTL::saveToStream(KinPlatformFileWriter& writer) { return saveStream(writer, nullptr, 0, kCoreTrackNoStlSource); }

bool KinCoreTrackNoSTL::loadFromStream(KinPlatformFileReader& reader) { return loadStream(reader, nullptr, 0, kCoreTrackNoStlSource); }

uint8_t* KinCoreTrackNoSTL::loadFromRecord(uint8_t* record, size_t bytes) {
    if (keyCount > 0) return record;
    ByteReader in(record, bytes);
    int32_t count = -1;
    if (!readHead(in) || !in.I32(count) || !takeKeys(in, record, count)) {
        KIN_FAIL(kKinErrorInvalidFormat, kCoreTrackNoStlSource);
        return nullptr;
    }
    return record + in.Pos();
}

TrackKey KinCoreTrackRot::decodeKey(int32_t index) const {
    const uint8_t* key = keys + size_t(index) * kRotationKeyBytes;
    TrackKey k;
    k.time = LoadLEFloat(key);
    k.translation = constantTranslation;
    k.rotation = KinQuaternion{LoadLEFloat(key + 4), LoadLEFloat(key + 8), LoadLEFloat(key + 12), LoadLEFloat(key + 16)};
    return k;
}

bool KinCoreTrackRot::sampleAt(float t, KinVector& outTranslation, KinQuaternion& outRotation) {
    if (keyCount <= 0) return false;
    const uint8_t* k = keys;
    int32_t e = keyCount == 2 && t < RotationKeyTime(k, 0)
                    ? 0
                    : FindEndKey(keyCount, t, [k](int32_t i) { return RotationKeyTime(k, i); });
    interpolate(e, t, outTranslation, outRotation);
    return true;
}

uint8_t* KinCoreTrackRot::loadFromRecord(uint8_t* record, size_t bytes) {
    return loadRotationRecord(record, bytes, constantTranslation);
}
