#pragma once
// Tracks with keys in full precision: the plain track (translation and rotation keys) and the
// rotation track (rotation keys over a constant translation).
#include "anim/corebasetrack.h"

class KinCoreTrackNoSTL : public KinCoreBaseTrack {
public:
    KinCoreTrackNoSTL() : KinCoreBaseTrack(kTrackPlain) {}

    void removeStartHeading(KinQuaternion& outRotation, KinVector& outPosition) override;
    void reframeKeys(const KinQuaternion& r, const KinVector& pivot) override;
    bool sampleAt(float t, KinVector& outTranslation, KinQuaternion& outRotation) override;
    bool saveToStream(KinPlatformFileWriter& writer) override;
    bool loadFromStream(KinPlatformFileReader& reader) override;
    uint8_t* loadFromRecord(uint8_t* record, size_t bytes) override;
    bool rotateAboutVertical(float radians) override;

    // Takes over an owned array of count plain keys (new[]), releasing any keys held.
    void adoptKeys(uint8_t* ownedKeys, int32_t count);

protected:
    TrackKey decodeKey(int32_t index) const override { return DecodePlainKey(keys + size_t(index) * kPlainKeyBytes); }
};

class KinCoreTrackRot : public KinCoreBaseTrack {
public:
    KinCoreTrackRot() : KinCoreBaseTrack(kTrackRotation) {}

    bool sampleAt(float t, KinVector& outTranslation, KinQuaternion& outRotation) override;
    uint8_t* loadFromRecord(uint8_t* record, size_t bytes) override;

    KinVector constantTranslation = MakeVec3(0, 0, 0);

protected:
    TrackKey decodeKey(int32_t index) const override;
};

// Rotation of angle a about z as a quaternion (R00 = R11 = cos a, R10 = sin a, R01 = -sin a).
KinQuaternion VerticalRotation(float radians);
