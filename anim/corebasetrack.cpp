#include "anim/corebasetrack.h"

#include "anim/corecompressedtracknostl.h"
#include "anim/coretracknostl.h"
#include "anim/platformPC.h"

#include <cmath>
#include <new>

namespace {

constexpr const char* kCoreBaseTrackSource = "corebasetrack";

}  // namespace

void KinCoreBaseTrack::releaseKeys() {
    if (!keysBorrowed) delete[] keys;
    keys = nullptr;
    keyCount = 0;
    keysBorrowed = 0;
    bone = -1;
}

void KinCoreBaseTrack::removeStartHeading(KinQuaternion& outRotation, KinVector& outPosition) {
    outRotation = QuaternionIdentity();
    outPosition = MakeVec3(0, 0, 0);
}

void KinCoreBaseTrack::reframeKeys(const KinQuaternion&, const KinVector&) {}

bool KinCoreBaseTrack::rotateAboutVertical(float) { return false; }

bool KinCoreBaseTrack::readKey(int32_t index, TrackKey& out) const {
    if (index < 0 || index >= keyCount || !keys) {
        out = FreshTrackKey();
        KIN_FAIL(kKinErrorInvalidHandle, kCoreBaseTrackSource);
        return false;
    }
    out = decodeKey(index);
    return true;
}

bool KinCoreBaseTrack::saveToStream(KinPlatformFileWriter&) { return false; }
bool KinCoreBaseTrack::loadFromStream(KinPlatformFileReader&) { return false; }

KinCoreBaseTrack* KinCoreBaseTrack::create(int32_t trackType) {
    switch (trackType) {
    case kTrackPlain: return new (std::nothrow) KinCoreTrackNoSTL;
    case kTrackCompressed: return new (std::nothrow) KinCoreCompressedTrackNoSTL;
    case kTrackRotation: return new (std::nothrow) KinCoreTrackRot;
    case kTrackCompressedRotation: return new (std::nothrow) KinCoreCompressedTrackRot;
    default: return nullptr;
    }
}

size_t KinCoreBaseTrack::objectBytes(int32_t trackType) {
    switch (trackType) {
    case kTrackPlain: return sizeof(KinCoreTrackNoSTL);
    case kTrackCompressed: return sizeof(KinCoreCompressedTrackNoSTL);
    case kTrackRotation: return sizeof(KinCoreTrackRot);
    case kTrackCompressedRotation: return sizeof(KinCoreCompressedTrackRot);
    default: return 0;
    }
}

bool KinCoreBaseTrack::readHead(ByteReader& in) {
    int32_t repeated = 0, b = 0, m = 0;
    if (!in.I32(repeated) || !in.I32(b) || !in.I32(m) || repeated != type) return false;
    bone = b;
    boneKey = b;
    mode = m;
    return true;
}

bool KinCoreBaseTrack::takeKeys(ByteReader& in, uint8_t* record, int32_t count) {
    uint32_t size = TrackKeyBytes(type);
    if (count < 0 || size_t(count) > in.Remaining() / size) return false;
    keys = record + in.Pos();
    keyCount = count;
    keysBorrowed = 1;
    in.Skip(size_t(count) * size);
    return true;
}

void KinCoreBaseTrack::startHeading(KinQuaternion& outRotation, KinVector& outPosition) const {
    TrackKey first = decodeKey(0);
    float r[3][3];
    QuaternionToMatrix(first.rotation, r);
    float h[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}};
    if (std::fabs(r[2][0]) > std::fabs(r[2][1]) && std::fabs(r[2][0]) > std::fabs(r[2][2])) {
        float n = std::sqrt(r[0][1] * r[0][1] + r[1][1] * r[1][1]);
        h[0][0] = r[0][1] / n;
        h[0][1] = r[1][1] / n;
        h[1][0] = -r[1][1] / n;
        h[1][1] = r[0][1] / n;
    } else {
        float n = std::sqrt(r[0][0] * r[0][0] + r[1][0] * r[1][0]);
        h[0][0] = r[1][0] / n;
        h[0][1] = -r[0][0] / n;
        h[1][0] = r[0][0] / n;
        h[1][1] = r[1][0] / n;
    }
    outRotation = QuaternionConjugate(MatrixToQuaternion(h));
    outPosition = MakeVec3(first.translation.x, first.translation.y, 0.0f);
}

bool KinCoreBaseTrack::saveStream(KinPlatformFileWriter& writer, const float* extra, int extraCount,
                                  const char* source) {
    if (keyCount <= 0 || !keys) return false;
    if (!writer.isOk()) {
        KIN_FAIL(kKinErrorInvalidHandle, source);
        return false;
    }
    bool ok = writer.writeInteger(type) && writer.writeInteger(bone) && writer.writeInteger(mode) &&
              writer.writeInteger(keyCount);
    for (int i = 0; ok && i < extraCount; ++i) ok = writer.writeFloat(extra[i]);
    ok = ok && writer.writeBytes(keys, uint32_t(keyCount) * TrackKeyBytes(type));
    if (!ok) KIN_FAIL(kKinErrorFileWriting, source);
    return ok;
}

bool KinCoreBaseTrack::loadStream(KinPlatformFileReader& reader, float* extra, int extraCount, const char* source) {
    if (keyCount > 0 || keys) return false;
    if (!reader.isOk()) {
        KIN_FAIL_TEXT(kKinErrorInvalidHandle, source, reader.fileName());
        return false;
    }
    int32_t readType = 0, count = 0;
    bool ok = reader.readInteger(readType) && reader.readInteger(bone) && reader.readInteger(mode) &&
              reader.readInteger(count);
    for (int i = 0; ok && i < extraCount; ++i) ok = reader.readFloat(extra[i]);
    uint32_t size = TrackKeyBytes(type);
    ok = ok && readType == type && count >= 0 && uint32_t(count) <= reader.remaining() / size;
    if (ok && count > 0) {
        keys = new (std::nothrow) uint8_t[size_t(count) * size];
        ok = keys && reader.readBytes(keys, uint32_t(count) * size);
        if (!keys) KIN_FAIL_TEXT(kKinErrorMemory, source, reader.fileName());
    }
    if (ok) {
        boneKey = bone;
        keyCount = count;
        keysBorrowed = 0;
        return true;
    }
    delete[] keys;
    keys = nullptr;
    KIN_FAIL_TEXT(kKinErrorFileReading, source, reader.fileName());
    return false;
}

void KinCoreBaseTrack::interpolate(int32_t e, float t, KinVector& outTranslation, KinQuaternion& outRotation) const {
    TrackKey b = decodeKey(e);
    if (e == 0) {
        outTranslation = b.translation;
        outRotation = b.rotation;
        return;
    }
    TrackKey a = decodeKey(e - 1);
    float f = SegmentFactor(t, a.time, b.time);
    outTranslation = Vec3Lerp(a.translation, b.translation, f);
    outRotation = QuaternionBlend(a.rotation, b.rotation, f);
}

uint8_t* KinCoreBaseTrack::loadRotationRecord(uint8_t* record, size_t bytes, KinVector& constantTranslation) {
    if (keyCount > 0) return record;
    ByteReader in(record, bytes);
    int32_t count = -1;
    float v[3] = {};
    bool ok = readHead(in) && in.F32(v[0]) && in.F32(v[1]) && in.F32(v[2]) && in.I32(count) && takeKeys(in, record, count);
    if (!ok) {
        KIN_FAIL(kKinErrorInvalidFormat, kCoreBaseTrackSource);
        return nullptr;
    }
    constantTranslation = MakeVec3(v[0], v[1], v[2]);
    return record + in.Pos();
}

KinVector ReframePoint(const float r[3][3], const KinVector& p, const KinVector& pivot) {
    float u = p.x - pivot.x, v = p.y - pivot.y;
    return MakeVec3(r[0][0] * u + r[1][0] * v, r[0][1] * u + r[1][1] * v, p.z - pivot.z);
}
