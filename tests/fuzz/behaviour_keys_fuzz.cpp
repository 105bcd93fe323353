// Animation key blobs of the behaviour runtime. The first byte selects: 0 a blob as a behaviour
// file holds it (duration, track count, then the blob), decoded and sampled; 1 samples made of the
// input's bytes, encoded by the key writer, which must decode to the same keys (or be refused).
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/behaviour/bhv_animation.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

float ReadFloat(FuzzCursor& c) {
    const uint32_t w = c.Word();
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

bool Same(const Vec4& a, const Vec4& b, bool withW) {
    return a.x == b.x && a.y == b.y && a.z == b.z && (!withW || a.w == b.w);
}

void SampleEverywhere(const BhvAnimation& a) {
    std::vector<BhvQsTransform> out(size_t(a.DecodedTrackCount()));
    for (const float t : {-1.0f, 0.0f, 0.013f, a.duration * 0.5f, a.duration, a.duration + 1.0f})
        a.SampleTracks(t, out.data(), int32_t(out.size()));
    a.SampleReferenceFrame(a.duration * 0.3f);
}

void DecodeBlob(const uint8_t* data, size_t size) {
    ByteReader r(data, size);
    BhvAnimation a;
    r.F32(a.duration);
    r.I32(a.trackCount);
    a.keys.assign(data + r.Pos(), data + size);
    a.Finish();
    if (a.DecodedTrackCount() != 0 && a.DecodedTrackCount() != a.trackCount) std::abort();
    SampleEverywhere(a);
}

void EncodeAndDecode(const uint8_t* data, size_t size) {
    FuzzCursor c(data, size);
    const int32_t frames = 1 + c.Byte() % 8;
    const int32_t tracks = c.Byte() % 5;
    const uint8_t constantMask = c.Byte();  // channels that repeat their first sample
    std::vector<BhvQsTransform> samples(size_t(frames) * size_t(tracks));
    for (int32_t f = 0; f < frames; ++f) {
        for (int32_t t = 0; t < tracks; ++t) {
            BhvQsTransform& s = samples[size_t(f * tracks + t)];
            if (f > 0 && (constantMask >> (t % 8)) & 1) {
                s = samples[size_t(t)];
                continue;
            }
            s.translation = Vec4{ReadFloat(c), ReadFloat(c), ReadFloat(c), 0.0f};
            s.rotation = Vec4{ReadFloat(c), ReadFloat(c), ReadFloat(c), ReadFloat(c)};
            s.scale = Vec4{ReadFloat(c), ReadFloat(c), ReadFloat(c), 0.0f};
        }
    }
    BhvAnimation a;
    if (!a.EncodeKeys(samples, frames, tracks)) return;
    if (a.DecodedTrackCount() != tracks || a.FrameCount() != frames) std::abort();
    // What the writer wrote, read from the stored fields alone, gives the same keys back.
    BhvAnimation back;
    back.duration = a.duration;
    back.trackCount = a.trackCount;
    back.keys = a.keys;
    back.Finish();
    if (back.DecodedTrackCount() != tracks) std::abort();
    for (int32_t f = 0; f < frames; ++f) {
        for (int32_t t = 0; t < tracks; ++t) {
            const BhvQsTransform& s = samples[size_t(f * tracks + t)];
            const BhvQsTransform k = back.SampleTrack(t, float(f) / BhvAnimation::kSampleRate);
            if (!Same(k.translation, s.translation, false) || !Same(k.scale, s.scale, false) ||
                !Same(k.rotation, BhvQuatNormalize(s.rotation), true))
                std::abort();
        }
    }
    SampleEverywhere(back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] % 2 == 0) DecodeBlob(data + 1, size - 1);
    else EncodeAndDecode(data + 1, size - 1);
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    // A clip of three tracks: one moving, one turning, one still.
    std::vector<BhvQsTransform> samples;
    for (int f = 0; f < 4; ++f) {
        for (int t = 0; t < 3; ++t) {
            BhvQsTransform s;
            if (t == 0) s.translation = Vec4{0.1f * float(f), 0.0f, 1.0f, 0.0f};
            if (t < 2) s.rotation = BhvQuatFromAxisAngle(MakeVec3(0, 0, 1), 0.3f * float(f));
            samples.push_back(s);
        }
    }
    BhvAnimation a;
    a.EncodeKeys(samples, 4, 3);
    ByteWriter blob;
    blob.F32(a.duration);
    blob.I32(a.trackCount);
    blob.Bytes(a.keys.data(), a.keys.size());
    seeds.Add("clip_keys", {0}, blob.Bytes());

    ByteWriter raw;
    raw.U8(3);     // frames: 1 + 3
    raw.U8(2);     // tracks
    raw.U8(0x02);  // the second track still
    for (int i = 0; i < 4 * 2 * 10; ++i) raw.F32(i % 7 == 0 ? 1.0f : 0.05f * float(i % 5));
    seeds.Add("samples", {1}, raw.Bytes());
}
