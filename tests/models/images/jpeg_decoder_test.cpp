#include <gtest/gtest.h>

#include "models/images/jpeg_decoder.h"
#include "models/images/jpeg_images.h"
#include "tests/models/images/jpeg_reference.h"
#include "tests/support/regression_inputs.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const JpegCorpusCase kCorpus[] = {
    {"grey baseline", 37, 29, 1, 1, 1, 85, false, false, 0},
    {"grey progressive", 64, 48, 1, 1, 1, 90, true, false, 0},
    {"colour 4:4:4", 33, 21, 3, 1, 1, 92, false, false, 0},
    {"colour 4:2:2", 31, 17, 3, 2, 1, 80, false, false, 0},
    {"colour 4:2:0", 47, 35, 3, 2, 2, 75, false, false, 0},
    {"colour 1x2", 20, 30, 3, 1, 2, 85, false, false, 0},
    {"optimised Huffman 4:2:0", 50, 50, 3, 2, 2, 70, false, true, 0},
    {"progressive 4:2:0", 61, 45, 3, 2, 2, 88, true, false, 0},
    {"progressive 4:4:4", 24, 40, 3, 1, 1, 95, true, true, 0},
    {"restart intervals", 70, 66, 3, 2, 2, 85, false, false, 1},
    {"restart intervals progressive", 70, 66, 3, 2, 1, 85, true, false, 2},
    {"one pixel", 1, 1, 3, 2, 2, 85, false, false, 0},
    {"quality 100", 16, 16, 3, 1, 1, 100, false, false, 0},
};

struct Decoded {
    int32_t status = 0;
    int32_t width = 0, height = 0, components = 0;
    std::vector<uint8_t> samples;  // 1 or 3 a pixel
    std::vector<int> rowBuffers;   // which buffer each line came from
    std::vector<uint8_t> lines;    // every scanline as delivered, the unwritten fourth bytes too
};

Decoded DecodeAll(const std::vector<uint8_t>& bytes) {
    Decoded d;
    jpeg_decoder_memory_stream stream(bytes.data(), bytes.size());
    JpegDecoder decoder(&stream);
    d.status = decoder.GetStatus();
    if (d.status) return d;
    d.width = decoder.GetWidth();
    d.height = decoder.GetHeight();
    d.components = decoder.GetComponentCount();
    if (decoder.BeginDecoding() != 0) { d.status = decoder.GetStatus(); return d; }
    const int step = decoder.GetBytesPerPixel();
    const void* first = nullptr;
    for (;;) {
        const void* line = nullptr;
        uint32_t length = 0;
        const int32_t r = decoder.Decode(&line, &length);
        if (r == 1) break;
        if (r != 0) { d.status = decoder.GetStatus(); return d; }
        EXPECT_EQ(length, uint32_t(d.width * step));
        if (!first) first = line;
        d.rowBuffers.push_back(line == first ? 0 : 1);
        const uint8_t* p = static_cast<const uint8_t*>(line);
        d.lines.insert(d.lines.end(), p, p + length);
        for (int x = 0; x < d.width; ++x) {
            for (int c = 0; c < d.components; ++c) d.samples.push_back(p[x * step + c]);
        }
    }
    return d;
}

JpegCorpusCase DamageSource(bool progressive) { return {"cut", 45, 37, 3, 2, 2, 85, progressive, false, 1}; }

// The file cut short every 7 bytes.
std::vector<std::vector<uint8_t>> CutsOf(const std::vector<uint8_t>& good) {
    std::vector<std::vector<uint8_t>> cuts;
    for (size_t cut = 0; cut < good.size(); cut += 7) cuts.emplace_back(good.begin(), good.begin() + long(cut));
    return cuts;
}

// Copies with 4 bytes changed each, the same ones on every run.
std::vector<std::vector<uint8_t>> DamagedCopiesOf(const std::vector<uint8_t>& good, int count, uint32_t seed = 99) {
    std::vector<std::vector<uint8_t>> copies;
    for (int round = 0; round < count; ++round) {
        std::vector<uint8_t> bad = good;
        for (int k = 0; k < 4; ++k) {
            seed = seed * 1664525u + 1013904223u;
            bad[(seed >> 8) % bad.size()] ^= uint8_t(1 + (seed >> 24) % 255);
        }
        copies.push_back(std::move(bad));
    }
    return copies;
}

}  // namespace

TEST(JpegDecoder, CorpusMatchesTheReferenceWithinOne) {
    for (const JpegCorpusCase& c : kCorpus) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = EncodeCorpusJpeg(c);
        int w = 0, h = 0, comps = 0;
        const std::vector<uint8_t> reference = ReferenceDecode(bytes, w, h, comps);
        const Decoded d = DecodeAll(bytes);
        ASSERT_EQ(d.status, 0);
        EXPECT_EQ(d.width, w);
        EXPECT_EQ(d.height, h);
        ASSERT_EQ(d.samples.size(), reference.size());
        int worst = 0;
        for (size_t i = 0; i < reference.size(); ++i) worst = std::max(worst, std::abs(int(d.samples[i]) - int(reference[i])));
        EXPECT_LE(worst, 1);
    }
}

TEST(JpegDecoder, TallSamplingDeliversLinesFromAlternatingBuffers) {
    const std::vector<uint8_t> bytes = EncodeCorpusJpeg({"4:2:0", 40, 37, 3, 2, 2, 85, false, false, 0});
    const Decoded d = DecodeAll(bytes);
    ASSERT_EQ(d.status, 0);
    ASSERT_EQ(d.rowBuffers.size(), 37u);
    for (size_t i = 0; i < d.rowBuffers.size(); ++i) { EXPECT_EQ(d.rowBuffers[i], int(i % 2)); }
}

TEST(JpegDecoder, HeaderFaultsGiveTheirCodes) {
    const std::vector<uint8_t> good = EncodeCorpusJpeg({"grey", 16, 16, 1, 1, 1, 85, false, false, 0});
    size_t sof = 0;
    for (size_t i = 0; i + 1 < good.size(); ++i) {
        if (good[i] == 0xFF && good[i + 1] == 0xC0) { sof = i; break; }
    }
    ASSERT_GT(sof, 0u);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t status;
    };
    std::vector<Case> cases;
    std::vector<uint8_t> garbage511(511, 0x11);
    garbage511.insert(garbage511.end(), good.begin(), good.end());
    cases.push_back({"511 bytes before the start", garbage511, 0});
    std::vector<uint8_t> garbage512(512, 0x11);
    garbage512.insert(garbage512.end(), good.begin(), good.end());
    cases.push_back({"512 bytes before the start", garbage512, kJpegNotJpeg});
    auto withSize = [&](int w, int h) {
        std::vector<uint8_t> b = good;
        b[sof + 5] = uint8_t(h >> 8); b[sof + 6] = uint8_t(h);
        b[sof + 7] = uint8_t(w >> 8); b[sof + 8] = uint8_t(w);
        return b;
    };
    cases.push_back({"width 8192", withSize(8192, 16), 0});
    cases.push_back({"height 8193", withSize(16, 8193), kJpegBadHeight});
    cases.push_back({"width 8193", withSize(8193, 16), kJpegBadWidth});
    cases.push_back({"width 0", withSize(0, 16), kJpegBadWidth});
    std::vector<uint8_t> arithmetic = good;
    arithmetic[sof + 1] = 0xC9;
    cases.push_back({"arithmetic coding", arithmetic, kJpegNoArithmeticSupport});
    std::vector<uint8_t> lossless = good;
    lossless[sof + 1] = 0xC3;
    cases.push_back({"lossless frame", lossless, kJpegUnsupportedMarker});
    std::vector<uint8_t> precision = good;
    precision[sof + 4] = 12;
    cases.push_back({"12-bit samples", precision, kJpegBadPrecision});
    // Past the end the input reads as end-of-image markers: the width becomes 0xFFD9.
    cases.push_back({"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + long(sof) + 6), kJpegBadWidth});
    cases.push_back({"empty", {}, kJpegNotJpeg});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        jpeg_decoder_memory_stream stream(c.bytes.data(), c.bytes.size());
        JpegDecoder decoder(&stream);
        if (c.status == 0) {
            EXPECT_EQ(decoder.GetStatus(), 0);
        } else {
            EXPECT_EQ(decoder.GetStatus(), c.status);
        }
    }
}

TEST(JpegDecoder, FourComponentsFailWhenDecodingBegins) {
    const std::vector<uint8_t> bytes = EncodeCorpusJpeg({"cmyk", 16, 16, 4, 1, 1, 85, false, false, 0});
    jpeg_decoder_memory_stream stream(bytes.data(), bytes.size());
    JpegDecoder decoder(&stream);
    EXPECT_EQ(decoder.GetStatus(), 0);
    EXPECT_EQ(decoder.BeginDecoding(), -1);
    EXPECT_EQ(decoder.GetStatus(), kJpegUnsupportedColourspace);
    EXPECT_EQ(decoder.Decode(nullptr, nullptr), -1);
}

TEST(JpegDecoder, TruncatedAndDamagedDataEndCleanly) {
    for (bool progressive : {false, true}) {
        const std::vector<uint8_t> good = EncodeCorpusJpeg(DamageSource(progressive));
        for (const std::vector<uint8_t>& cut : CutsOf(good)) {
            const Decoded d = DecodeAll(cut);
            if (d.status == 0) { EXPECT_EQ(d.samples.size(), size_t(45 * 37 * 3)); }
        }
        for (const std::vector<uint8_t>& bad : DamagedCopiesOf(good, 200)) {
            const Decoded d = DecodeAll(bad);
            if (d.status == 0) { EXPECT_EQ(d.samples.size(), size_t(d.width) * d.height * d.components); }
        }
    }
}

TEST(JpegImages, ColourAndMaskFillTheirOwnBytes) {
    const std::vector<uint8_t> colour = EncodeCorpusJpeg({"colour", 32, 32, 3, 2, 2, 90, false, false, 0});
    const std::vector<uint8_t> mask = EncodeCorpusJpeg({"mask", 32, 32, 1, 1, 1, 90, true, false, 0});
    int32_t w = 0, h = 0, comps = 0;
    ASSERT_TRUE(DecodeJpegInfo(colour.data(), colour.size(), w, h, comps));
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 32);
    EXPECT_EQ(comps, 3);
    EXPECT_FALSE(DecodeJpegInfo(colour.data(), 10, w, h, comps));
    EXPECT_EQ(w + h + comps, 0);

    std::vector<uint8_t> pixels(32 * 32 * 4, 0xEE);
    const std::vector<uint8_t> before = pixels;
    EXPECT_EQ(DecodeJpegAlpha(colour.data(), colour.size(), pixels.data(), 32), 0);
    EXPECT_EQ(DecodeJpegColour(mask.data(), mask.size(), pixels.data(), 32), 0);
    EXPECT_EQ(DecodeJpegColour(colour.data(), colour.size(), pixels.data(), 16), 0);  // not the buffer's side
    EXPECT_EQ(DecodeJpegColour(colour.data(), 0, pixels.data(), 32), 0);
    EXPECT_EQ(pixels, before);

    ASSERT_EQ(DecodeJpegColour(colour.data(), colour.size(), pixels.data(), 32), 1);
    ASSERT_EQ(DecodeJpegAlpha(mask.data(), mask.size(), pixels.data(), 32), 1);
    int rw, rh, rc;
    const std::vector<uint8_t> rgb = ReferenceDecode(colour, rw, rh, rc);
    const std::vector<uint8_t> grey = ReferenceDecode(mask, rw, rh, rc);
    int worst = 0;
    for (size_t i = 0; i < 32 * 32; ++i) {
        worst = std::max(worst, std::abs(int(pixels[i * 4 + 0]) - int(rgb[i * 3 + 2])));
        worst = std::max(worst, std::abs(int(pixels[i * 4 + 1]) - int(rgb[i * 3 + 1])));
        worst = std::max(worst, std::abs(int(pixels[i * 4 + 2]) - int(rgb[i * 3 + 0])));
        worst = std::max(worst, std::abs(int(pixels[i * 4 + 3]) - int(grey[i])));
    }
    EXPECT_LE(worst, 1);
}

TEST(JpegImages, ADecodeThatFailsMidwayLeavesTheBuffer) {
    std::vector<uint8_t> bytes = EncodeCorpusJpeg({"colour", 48, 48, 3, 1, 1, 90, false, false, 0});
    // A Huffman code that no table holds, half-way through the entropy data.
    bytes[bytes.size() * 3 / 4] = 0xFF;
    bytes[bytes.size() * 3 / 4 + 1] = 0xFF;
    bytes[bytes.size() * 3 / 4 + 2] = 0xFE;
    bytes[bytes.size() * 3 / 4 + 3] = 0xFF;
    std::vector<uint8_t> pixels(48 * 48 * 4, 0x33);
    const std::vector<uint8_t> before = pixels;
    if (DecodeJpegColour(bytes.data(), bytes.size(), pixels.data(), 48) == 0) { EXPECT_EQ(pixels, before); }
}

TEST(JpegImages, ReadFileToSlotLeavesTheSlotWhenTheFileIsMissing) {
    JpegImageSlot slot;
    slot.bytes = {1, 2, 3};
    EXPECT_EQ(ReadFileToSlot("no\\such\\image.jpg", slot), 0);
    EXPECT_EQ(slot.bytes, (std::vector<uint8_t>{1, 2, 3}));
    char dir[] = "/tmp/jpeg_slot_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string path = std::string(dir) + "/a.jpg";
    const std::vector<uint8_t> bytes = EncodeCorpusJpeg({"grey", 8, 8, 1, 1, 1, 85, false, false, 0});
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    EXPECT_EQ(ReadFileToSlot(path.c_str(), slot), 1);
    EXPECT_EQ(slot.bytes, bytes);
    std::remove(path.c_str());
    rmdir(dir);
}

TEST(JpegDecoder, AScanNamingAComponentTwiceIsRefused) {
    const std::vector<uint8_t> bytes = RegressionInput("jpeg_decoder", "scan-repeats-a-component");
    ASSERT_FALSE(bytes.empty());
    const Decoded d = DecodeAll(bytes);
    EXPECT_EQ(d.status, kJpegBadSosComponentId);
}

namespace {

uint64_t Fnv1a(uint64_t h, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

struct ImageGroup {
    const char* name;
    std::vector<std::vector<uint8_t>> inputs;
    uint64_t inputHash, outputHash;  // as recorded
    bool encoded;                    // made by this machine's libjpeg-turbo
};

std::vector<std::vector<uint8_t>> Encoded(std::initializer_list<JpegCorpusCase> cases) {
    std::vector<std::vector<uint8_t>> out;
    for (const JpegCorpusCase& c : cases) out.push_back(EncodeCorpusJpeg(c));
    return out;
}

}  // namespace

// Every image the JPEG tests use, and larger and damaged ones, decode to the bytes recorded before the decoder's
// inner loops were rewritten for speed: the same status, size and scanlines (cut and damaged copies with restart
// intervals too, where the search for the next marker starts).
TEST(JpegDecoder, EveryTestImageDecodesToItsRecordedBytes) {
    std::vector<std::vector<uint8_t>> corpus;
    for (const JpegCorpusCase& c : kCorpus) corpus.push_back(EncodeCorpusJpeg(c));
    const std::vector<uint8_t> baseline = EncodeCorpusJpeg(DamageSource(false));
    const std::vector<uint8_t> progressive = EncodeCorpusJpeg(DamageSource(true));
    const std::vector<std::vector<uint8_t>> larger = Encoded({
        {"4:2:0 q50", 203, 157, 3, 2, 2, 50, false, false, 0},
        {"4:2:0 q97 optimised", 160, 128, 3, 2, 2, 97, false, true, 0},
        {"progressive 4:2:0", 176, 144, 3, 2, 2, 75, true, true, 0},
        {"progressive 4:4:4 restarts", 130, 70, 3, 1, 1, 90, true, false, 1},
        {"4:2:2 restarts", 150, 90, 3, 2, 1, 60, false, false, 2},
        {"1x2", 90, 150, 3, 1, 2, 85, false, false, 0},
        {"grey q100", 128, 96, 1, 1, 1, 100, false, false, 0},
        {"grey q1", 128, 96, 1, 1, 1, 1, false, false, 0},
        {"colour q1", 120, 72, 3, 2, 2, 1, false, false, 0},
        {"progressive q100", 96, 96, 3, 2, 2, 100, true, false, 0},
    });
    std::vector<std::vector<uint8_t>> largerDamaged = DamagedCopiesOf(larger[0], 100, 7);
    for (std::vector<uint8_t>& bad : DamagedCopiesOf(larger[2], 100, 11)) largerDamaged.push_back(std::move(bad));
    std::vector<std::vector<uint8_t>> others = Encoded({
        {"4:2:0", 40, 37, 3, 2, 2, 85, false, false, 0},
        {"colour", 32, 32, 3, 2, 2, 90, false, false, 0},
        {"mask", 32, 32, 1, 1, 1, 90, true, false, 0},
        {"colour", 48, 48, 3, 1, 1, 90, false, false, 0},
    });
    for (const JpegCorpusCase& c : kJpegSeedCases) others.push_back(EncodeCorpusJpeg(c));
    const ImageGroup groups[] = {
        {"regression inputs", {RegressionInput("jpeg_decoder", "scan-repeats-a-component")}, 0x6e2513455d61e622ull,
         0xf07d1b5948f200b6ull, false},
        {"corpus", corpus, 0xd239504fc3225500ull, 0xc2c3cdcd0a6f0b51ull, true},
        {"baseline cut short", CutsOf(baseline), 0xd7aee794782bfa18ull, 0xca53005e6d2ec59eull, true},
        {"progressive cut short", CutsOf(progressive), 0x3f4d5c51179d18c6ull, 0xc919170b11fec837ull, true},
        {"baseline damaged", DamagedCopiesOf(baseline, 200), 0x68a5984cd625f2ceull, 0xf92e582ed306e2afull, true},
        // Copies whose restart search starts past a stuffed 0xFF of the interval; like the larger damaged ones,
        // recorded once the inverse DCT stopped overflowing 32 bits.
        {"baseline damaged, second series", DamagedCopiesOf(baseline, 2000, 1234), 0xbc0f30a96742cf9bull,
         0xe8bce8834564663full, true},
        {"progressive damaged", DamagedCopiesOf(progressive, 200), 0xde281daf4e8c215cull, 0xab29d3b9343bf1c3ull, true},
        {"larger", larger, 0xa6591c1362bff8a6ull, 0x9161bd3c7fb45a46ull, true},
        // Recorded once the inverse DCT stopped overflowing 32 bits: some of these copies' blocks used to wrap.
        {"larger damaged", largerDamaged, 0x44512b30fbfbe3e9ull, 0xd3977be89730649aull, true},
        {"other tests and fuzz seeds", others, 0xc5682b14f1468ea6ull, 0xe8b172d2107f4729ull, true},
    };
    for (const ImageGroup& g : groups) {
        SCOPED_TRACE(g.name);
        uint64_t in = 0xcbf29ce484222325ull, out = in;
        for (const std::vector<uint8_t>& bytes : g.inputs) {
            in = Fnv1a(in, bytes.data(), bytes.size());
            const Decoded d = DecodeAll(bytes);
            const int32_t head[4] = {d.status, d.width, d.height, d.components};
            out = Fnv1a(out, head, sizeof(head));
            out = Fnv1a(out, d.lines.data(), d.lines.size());
        }
        if (g.encoded && in != g.inputHash) {
            GTEST_SKIP() << "this machine's libjpeg-turbo encodes the test images differently from the one (2.1.5) "
                            "the checksums were recorded with (input "
                         << std::hex << in << ", output " << out << ")";
        }
        EXPECT_EQ(in, g.inputHash) << std::hex << in;
        EXPECT_EQ(out, g.outputHash) << std::hex << out;
    }
}

namespace {

// An 8x8 grey baseline image of one block: every quantisation step 65535, DC and AC tables of two one-bit codes
// each (DC: size 0, size 15; AC: end of block, run 0 size 15), the DC and the first AC coefficient given.
std::vector<uint8_t> ExtremeBlockJpeg(int dc, int ac1) {
    std::vector<uint8_t> f = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 131, 0x10};
    for (int i = 0; i < 128; ++i) f.push_back(0xFF);
    const uint8_t frame[] = {0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0};
    f.insert(f.end(), std::begin(frame), std::end(frame));
    for (uint8_t table : {0x00, 0x10}) {
        const uint8_t dht[] = {0xFF, 0xC4, 0, 21, table, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               0, uint8_t(table ? 0x0F : 15)};
        f.insert(f.end(), std::begin(dht), std::end(dht));
    }
    const uint8_t scan[] = {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 63, 0};
    f.insert(f.end(), std::begin(scan), std::end(scan));
    uint32_t acc = 0;
    int count = 0;
    auto put = [&](uint32_t bits, int n) {
        for (int i = n - 1; i >= 0; --i) {
            acc = (acc << 1) | ((bits >> i) & 1);
            if (++count == 8) {
                f.push_back(uint8_t(acc));
                if (uint8_t(acc) == 0xFF) f.push_back(0);
                acc = 0;
                count = 0;
            }
        }
    };
    // Magnitude bits of size 15: the value itself when positive, its ones' complement when negative.
    auto value = [&](int v) { put(1, 1); put(uint32_t(v > 0 ? v : v + 32767) & 0x7FFF, 15); };
    if (dc) value(dc); else put(0, 1);
    if (ac1) value(ac1);
    put(0, 1);
    while (count) put(1, 1);
    f.push_back(0xFF);
    f.push_back(0xD9);
    return f;
}

}  // namespace

// Dequantised coefficients far past what 32 bits hold in the transform's sums: the samples saturate the way the
// transform points, a bright DC white and the first horizontal cosine white on the left, black on the right.
TEST(JpegDecoder, ExtremeCoefficientsSaturateTheWayTheTransformPoints) {
    struct Case {
        int dc, ac1;
        uint8_t left, right;
    };
    const Case cases[] = {{32767, 0, 255, 255}, {-32767, 0, 0, 0}, {0, 32767, 255, 0}, {0, -32767, 0, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dc " << c.dc << " ac " << c.ac1);
        const Decoded d = DecodeAll(ExtremeBlockJpeg(c.dc, c.ac1));
        ASSERT_EQ(d.status, 0);
        ASSERT_EQ(d.samples.size(), 64u);
        for (int i = 0; i < 64; ++i) EXPECT_EQ(d.samples[i], i % 8 < 4 ? c.left : c.right) << i;
    }
    // The inputs fuzzing found the overflow with decode to their last line.
    for (const char* file : {"idct-int-overflow", "idct-int-overflow-2"}) {
        SCOPED_TRACE(file);
        const std::vector<uint8_t> bytes = RegressionInput("jpeg_decoder", file);
        ASSERT_FALSE(bytes.empty());
        const Decoded d = DecodeAll(bytes);
        EXPECT_EQ(d.status, 0);
        EXPECT_EQ(d.samples.size(), size_t(32 * 32 * 3));
    }
}
