#pragma once
// Tracks with quantised keys: the compressed track (16-bit translation, rotation and time codes)
// and the compressed rotation track (20-bit rotation components over a constant translation,
// times as fractions of the animation's duration).
#include "anim/corebasetrack.h"

#include <atomic>

class KinCoreCompressedTrackNoSTL : public KinCoreBaseTrack {
public:
    KinCoreCompressedTrackNoSTL() : KinCoreBaseTrack(kTrackCompressed) {}

    // Rewrites re-quantise the translations about the new bounding box.
    void removeStartHeading(KinQuaternion& outRotation, KinVector& outPosition) override;
    void reframeKeys(const KinQuaternion& r, const KinVector& pivot) override;
    bool sampleAt(float t, KinVector& outTranslation, KinQuaternion& outRotation) override;
    bool saveToStream(KinPlatformFileWriter& writer) override;
    bool loadFromStream(KinPlatformFileReader& reader) override;
    uint8_t* loadFromRecord(uint8_t* record, size_t bytes) override;
    bool rotateAboutVertical(float radians) override;

    KinVector translationOffset = MakeVec3(0, 0, 0);
    float translationScale = 50.0f;
    float timeScale = 60.0f;

protected:
    TrackKey decodeKey(int32_t index) const override;
};

class KinCoreCompressedTrackRot : public KinCoreBaseTrack {
public:
    KinCoreCompressedTrackRot() : KinCoreBaseTrack(kTrackCompressedRotation) {}

    bool sampleAt(float t, KinVector& outTranslation, KinQuaternion& outRotation) override;
    uint8_t* loadFromRecord(uint8_t* record, size_t bytes) override;

    KinVector constantTranslation = MakeVec3(0, 0, 0);
    // End key of the last segment sampled, tried first by the next sample. Models sharing the
    // animation may sample it from several threads; any value is a valid hint.
    std::atomic<int32_t> cachedKey{1};
    // Seconds of the owning animation; key times are fractions of it.
    float duration = 0.0f;

protected:
    TrackKey decodeKey(int32_t index) const override;
};

// Encodes a translation component of a compressed key: (value - offset) / scale.
inline uint16_t EncodeCompressedTranslation(float value, float offset, float scale) {
    return EncodeCompressed16((value - offset) / scale);
}
