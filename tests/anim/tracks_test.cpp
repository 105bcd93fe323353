#include "anim/corecompressedtracknostl.h"
#include "anim/coretracknostl.h"
#include "tests/anim/anim_fixture.h"

#include <memory>

using namespace anim_test;

namespace {

// One track of the kind built from its block-layout record.
struct BuiltTrack {
    std::vector<uint8_t> record;
    std::unique_ptr<KinCoreBaseTrack> track;

    BuiltTrack(const KinTrackSource& source, float duration = 3.0f) {
        KinAnimationSource a;
        a.duration = duration;
        a.tracks.push_back(source);
        record = AnimationBytes(a);
        track.reset(KinCoreBaseTrack::create(source.type));
        if (source.type == kTrackCompressedRotation) static_cast<KinCoreCompressedTrackRot*>(track.get())->duration = duration;
        uint8_t* at = record.data() + kBlockHeaderBytes + 4;
        end = track->loadFromRecord(at, record.size() - kBlockHeaderBytes - 4);
    }
    ~BuiltTrack() { track->releaseKeys(); }
    uint8_t* end = nullptr;
};

struct KindTolerance {
    int32_t kind;
    float translation;  // one code step of the kind's quantisation at the fixture's extent
    float turn;
};
const KindTolerance kKinds[] = {
    {kTrackPlain, 1e-6f, 1e-6f},
    {kTrackCompressed, 3.0f / 16384.0f * 2, 1e-4f},
    {kTrackRotation, 0.0f, 1e-6f},
    {kTrackCompressedRotation, 0.0f, 1e-5f},
};

TEST(Tracks, EveryKindSamplesAtBetweenAndPastItsKeys) {
    const std::vector<float> times = {0.0f, 1.0f, 2.0f, 3.0f};
    for (const KindTolerance& k : kKinds) {
        SCOPED_TRACE(k.kind);
        BuiltTrack built(Track(k.kind, 0, times));
        ASSERT_NE(built.end, nullptr);
        EXPECT_EQ(built.end, built.record.data() + built.record.size());
        const bool rotationOnly = k.kind == kTrackRotation || k.kind == kTrackCompressedRotation;
        const struct {
            float t;
            float position;  // in key steps: key i has translation (i, 2i, -i) and turn 0.1 i
        } samples[] = {{0.0f, 0.0f}, {1.0f, 1.0f}, {1.5f, 1.5f}, {2.25f, 2.25f}, {3.0f, 3.0f}, {5.0f, 5.0f}, {-1.0f, -1.0f}};
        for (const auto& s : samples) {
            KinVector t;
            KinQuaternion q;
            ASSERT_TRUE(built.track->sampleAt(s.t, t, q));
            if (rotationOnly) ExpectNear(t, MakeVec3(0.5f, 0.25f, 0.125f), 0.0f);
            else ExpectNear(t, MakeVec3(s.position, 2 * s.position, -s.position), k.translation * 3 + 1e-5f);
            ExpectSameTurn(q, TurnZ(0.1f * s.position), k.turn + 1e-4f);
        }
    }
}

TEST(Tracks, OneAndTwoKeyTracksFollowTheirKeySearch) {
    for (const KindTolerance& k : kKinds) {
        SCOPED_TRACE(k.kind);
        BuiltTrack one(Track(k.kind, 0, {0.5f}));
        KinVector t;
        KinQuaternion q;
        ASSERT_TRUE(one.track->sampleAt(2.0f, t, q));
        ExpectSameTurn(q, TurnZ(0.0f), 1e-5f);

        BuiltTrack two(Track(k.kind, 0, {1.0f, 2.0f}));
        ASSERT_TRUE(two.track->sampleAt(0.0f, t, q));
        // Before the first key only the rotation track answers key 0; the others extrapolate.
        ExpectSameTurn(q, TurnZ(k.kind == kTrackRotation ? 0.0f : -0.1f), k.turn + 1e-4f);
    }
}

TEST(Tracks, ReadKeyChecksTheIndexAndGivesFractionsForCompressedRotations) {
    BuiltTrack built(Track(kTrackCompressedRotation, 3, {0.0f, 1.5f, 3.0f}), 3.0f);
    TrackKey key;
    ASSERT_TRUE(built.track->readKey(1, key));
    EXPECT_NEAR(key.time, 0.5f, 1e-4f);
    KinClearLastError();
    for (int32_t bad : {-1, 3, 1000}) {
        EXPECT_FALSE(built.track->readKey(bad, key)) << bad;
        EXPECT_EQ(KinGetLastError().code, kKinErrorInvalidHandle);
    }
    EXPECT_EQ(built.track->bone, 3);
}

TEST(Tracks, RecordsThatOverrunTheirBytesAreRefused) {
    for (const KindTolerance& k : kKinds) {
        SCOPED_TRACE(k.kind);
        KinAnimationSource a;
        a.duration = 1.0f;
        a.tracks.push_back(Track(k.kind, 0, {0.0f, 0.5f, 1.0f}));
        std::vector<uint8_t> bytes = AnimationBytes(a);
        uint8_t* record = bytes.data() + kBlockHeaderBytes + 4;
        const size_t full = bytes.size() - kBlockHeaderBytes - 4;
        std::unique_ptr<KinCoreBaseTrack> track(KinCoreBaseTrack::create(k.kind));
        KinClearLastError();
        EXPECT_EQ(track->loadFromRecord(record, full - 1), nullptr);
        EXPECT_EQ(KinGetLastError().code, kKinErrorInvalidFormat);
        EXPECT_EQ(track->getKeyCount(), 0);
        // A key count far beyond the record.
        StoreLE32(record + TrackKeyCountOffset(k.kind), 0x10000000u);
        EXPECT_EQ(track->loadFromRecord(record, full), nullptr);
        StoreLE32(record + TrackKeyCountOffset(k.kind), 0xFFFFFFFFu);
        EXPECT_EQ(track->loadFromRecord(record, full), nullptr);
    }
}

TEST(Tracks, PlainAndCompressedTracksRoundTripTheirStreamForm) {
    for (int32_t kind : {kTrackPlain, kTrackCompressed}) {
        SCOPED_TRACE(kind);
        BuiltTrack built(Track(kind, 7, {0.0f, 0.4f, 0.9f}));
        KinMemoryFileWriter writer;
        ASSERT_TRUE(built.track->saveToStream(writer));
        std::unique_ptr<KinCoreBaseTrack> copy(KinCoreBaseTrack::create(kind));
        KinMemoryFileReader reader(writer.bytes().Bytes().data(), writer.bytes().Size(), "stream");
        ASSERT_TRUE(copy->loadFromStream(reader));
        EXPECT_EQ(copy->bone, 7);
        EXPECT_EQ(copy->getKeyCount(), 3);
        KinVector a, b;
        KinQuaternion qa, qb;
        built.track->sampleAt(0.6f, a, qa);
        copy->sampleAt(0.6f, b, qb);
        ExpectNear(a, b, 0.0f);
        // A second load is refused; a cut stream fails with the reading error.
        KinMemoryFileReader again(writer.bytes().Bytes().data(), writer.bytes().Size());
        EXPECT_FALSE(copy->loadFromStream(again));
        std::unique_ptr<KinCoreBaseTrack> cut(KinCoreBaseTrack::create(kind));
        KinMemoryFileReader shortReader(writer.bytes().Bytes().data(), writer.bytes().Size() - 1, "cut");
        EXPECT_FALSE(cut->loadFromStream(shortReader));
        EXPECT_EQ(KinGetLastError().code, kKinErrorFileReading);
        EXPECT_STREQ(KinGetLastError().text, "cut");
        EXPECT_EQ(cut->getKeyCount(), 0);
        copy->releaseKeys();
    }
    BuiltTrack rotation(Track(kTrackRotation, 0, {0.0f, 1.0f}));
    KinMemoryFileWriter writer;
    EXPECT_FALSE(rotation.track->saveToStream(writer));
}

TEST(Tracks, RotatingAboutTheVerticalRewritesPlainAndCompressedKeys) {
    const float quarter = 1.5707963f;
    for (const KindTolerance& k : kKinds) {
        SCOPED_TRACE(k.kind);
        BuiltTrack built(Track(k.kind, 0, {0.0f, 1.0f, 2.0f}));
        const bool rewrites = k.kind == kTrackPlain || k.kind == kTrackCompressed;
        TrackKey before, after;
        built.track->readKey(2, before);
        EXPECT_EQ(built.track->rotateAboutVertical(quarter), rewrites);
        built.track->readKey(2, after);
        if (!rewrites) {
            ExpectNear(after.translation, before.translation, 0.0f);
            continue;
        }
        // (2, 4, -2) turned by +90 degrees about z in the runtime's frame: x' = R00 u + R10 v.
        ExpectNear(after.translation, MakeVec3(4.0f, -2.0f, -2.0f), 4.0f / 16384.0f * 2 + 1e-5f);
    }
}

TEST(Tracks, CompressedRewriteRequantisesAboutTheNewBox) {
    KinTrackSource source = Track(kTrackCompressed, 0, {0.0f, 1.0f});
    source.keys[0].translation = MakeVec3(9.0f, 9.0f, 9.0f);
    source.keys[1].translation = MakeVec3(10.0f, 11.0f, 10.5f);
    BuiltTrack built(source);
    auto* track = static_cast<KinCoreCompressedTrackNoSTL*>(built.track.get());
    track->reframeKeys(QuaternionIdentity(), MakeVec3(0, 0, 0));
    EXPECT_FLOAT_EQ(track->translationScale, 4.0f);
    ExpectNear(track->translationOffset, MakeVec3(9.5f, 10.0f, 9.75f), 1e-3f);
    TrackKey key;
    track->readKey(1, key);
    ExpectNear(key.translation, MakeVec3(10.0f, 11.0f, 10.5f), 4.0f / 16384.0f * 2);
}

TEST(Tracks, RemovingTheStartHeadingReframesAboutTheFirstKey) {
    KinTrackSource source = Track(kTrackPlain, 0, {0.0f, 1.0f});
    source.keys[0].rotation = TurnZ(0.7f);
    source.keys[0].translation = MakeVec3(3.0f, -2.0f, 5.0f);
    source.keys[1].rotation = TurnZ(0.9f);
    source.keys[1].translation = MakeVec3(4.0f, -2.0f, 6.0f);
    BuiltTrack built(source);
    KinQuaternion heading;
    KinVector position;
    built.track->removeStartHeading(heading, position);
    ExpectNear(position, MakeVec3(3.0f, -2.0f, 0.0f), 0.0f);
    // A turn about z leaves the heading matrix a quarter turn past it: the removed rotation is that
    // matrix inverted, and the keys are rewritten by it about the first key's ground point.
    ExpectSameTurn(heading, TurnZ(0.7f + 1.5707963f), 1e-6f);
    TrackKey first, second;
    built.track->readKey(0, first);
    built.track->readKey(1, second);
    ExpectNear(first.translation, MakeVec3(0.0f, 0.0f, 5.0f), 1e-5f);
    EXPECT_NEAR(Vec3Length(Vec3Sub(second.translation, first.translation)), std::sqrt(2.0f), 1e-5f);
    EXPECT_FLOAT_EQ(second.translation.z, 6.0f);
    ExpectSameTurn(QuaternionMultiply(QuaternionConjugate(first.rotation), second.rotation), TurnZ(0.2f), 1e-5f);
}

}  // namespace
