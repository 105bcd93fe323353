// The WebM reader on the committed fixtures (against the frame lists mkvinfo wrote for them) and on small
// files built element by element for the edge cases and the damage it must refuse.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "audio/video/halloc.h"
#include "tests/audio/video/webm_builder.h"
#include "tests/support/regression_inputs.h"

using namespace webm;

namespace {

Bytes Fixture(const std::string& name) {
    std::ifstream in(std::string(QENTARA_MOVIE_DATA) + "/" + name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<Frame> MkvinfoFrames(const std::string& name) {
    std::ifstream in(std::string(QENTARA_MOVIE_DATA) + "/" + name + ".frames");
    std::vector<Frame> out;
    int track;
    int64_t ns;
    uint32_t size;
    while (in >> track >> ns >> size) out.push_back({track - 1, ns, size});
    return out;
}

struct Opened {
    Memory memory;
    WebmReader* reader = nullptr;
    int rc = -1;
    explicit Opened(Bytes bytes) {
        memory.bytes = std::move(bytes);
        rc = WebmReader::Open(memory.Io(), &reader);
    }
    ~Opened() {
        if (reader) reader->Close();
    }
};

// Codec private data of three Xiph-laced packets of the given sizes.
Bytes XiphPrivate(uint8_t first, std::initializer_list<size_t> sizes) {
    Bytes p{first};
    std::vector<size_t> s(sizes);
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        size_t n = s[i];
        while (n >= 255) p.push_back(255), n -= 255;
        p.push_back(uint8_t(n));
    }
    for (size_t i = 0; i < s.size(); ++i) p.insert(p.end(), s[i], uint8_t('a' + i));
    return p;
}

}  // namespace

TEST(WebmReader, ReadsEveryFrameOfTheFixturesAsMkvinfoLists) {
    struct Case {
        const char* name;
        int tracks;
        int firstType;
    } cases[] = {
        {"av", 2, kWebmTrackVideo},          {"groups", 2, kWebmTrackVideo}, {"unknown_size", 2, kWebmTrackVideo},
        {"odd_video", 1, kWebmTrackVideo},   {"mono_audio", 1, kWebmTrackAudio},
        {"three_tracks", 3, kWebmTrackVideo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o(Fixture(std::string(c.name) + ".webm"));
        ASSERT_EQ(o.rc, 0);
        EXPECT_EQ(o.reader->GetTrackCount(), c.tracks);
        EXPECT_EQ(o.reader->GetTrackType(0), c.firstType);
        std::vector<Frame> frames;
        EXPECT_EQ(ReadAll(o.reader, &frames), 0);
        const std::vector<Frame> expected = MkvinfoFrames(c.name);
        ASSERT_EQ(frames.size(), expected.size());
        ASSERT_FALSE(expected.empty());
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].track, expected[i].track) << i;
            EXPECT_EQ(frames[i].timestamp, expected[i].timestamp) << i;
            EXPECT_EQ(frames[i].size, expected[i].size) << i;
        }
    }
}

TEST(WebmReader, AnswersTheTrackQuestions) {
    Opened av(Fixture("av.webm"));
    ASSERT_EQ(av.rc, 0);
    WebmVideoParams v;
    ASSERT_EQ(av.reader->GetVideoParams(0, &v), 0);
    EXPECT_EQ(v.width, 96u);
    EXPECT_EQ(v.height, 54u);
    EXPECT_EQ(v.displayWidth, 96u);
    EXPECT_EQ(v.cropLeft, 0u);
    EXPECT_EQ(av.reader->GetTrackCodec(0), kWebmCodecVp8);
    EXPECT_EQ(av.reader->GetTrackCodec(1), kWebmCodecVorbis);
    EXPECT_EQ(av.reader->GetVideoParams(1, &v), -1);
    WebmAudioParams a;
    ASSERT_EQ(av.reader->GetAudioParams(1, &a), 0);
    EXPECT_EQ(a.rate, 44100.0);
    EXPECT_EQ(a.channels, 2u);
    EXPECT_EQ(av.reader->GetAudioParams(0, &a), -1);
    ASSERT_EQ(av.reader->GetCodecDataCount(1), 3);
    const uint8_t* data;
    size_t size;
    ASSERT_EQ(av.reader->GetCodecData(1, 0, &data, &size), 0);
    EXPECT_EQ(size, 30u);  // the Vorbis identification header
    EXPECT_EQ(data[0], 1);
    EXPECT_EQ(std::memcmp(data + 1, "vorbis", 6), 0);
    ASSERT_EQ(av.reader->GetCodecData(1, 2, &data, &size), 0);
    EXPECT_EQ(data[0], 5);  // the setup header
    EXPECT_EQ(av.reader->GetCodecData(1, 3, &data, &size), -1);
    EXPECT_EQ(av.reader->GetCodecDataCount(0), -1);
    EXPECT_EQ(av.reader->GetTrackType(2), -1);

    Opened opus(Fixture("three_tracks.webm"));
    ASSERT_EQ(opus.rc, 0);
    EXPECT_EQ(opus.reader->GetTrackType(2), kWebmTrackAudio);
    EXPECT_EQ(opus.reader->GetTrackCodec(2), -1);
}

TEST(WebmReader, DefaultsAndFirstValuesOfRepeatedElements) {
    // A second TimecodeScale is passed over; audio without rate or channels takes 8000 Hz mono; a track type
    // of 3 counts as video.
    const Bytes audio = El(0xAE, Cat({Uint(0xD7, 2), Uint(0x83, 2), Str(0x86, "A_VORBIS")}));
    const Bytes info = El(0x1549A966, Cat({Uint(0x2AD7B1, 1000), Uint(0x2AD7B1, 1000000)}));
    Opened o(File(Header(), Cat({info, Tracks({VideoTrack(1, 8, 8, 3), audio}), Cluster(5, {Simple(1, 2, {9})})})));
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(o.reader->GetTrackType(0), kWebmTrackVideo);
    WebmAudioParams a;
    ASSERT_EQ(o.reader->GetAudioParams(1, &a), 0);
    EXPECT_EQ(a.rate, 8000.0);
    EXPECT_EQ(a.channels, 1u);
    EXPECT_EQ(a.bitDepth, 16u);
    WebmPacket* p = nullptr;
    ASSERT_EQ(o.reader->ReadPacket(&p), 1);
    EXPECT_EQ(p->timestamp, 7 * 1000);
    WebmReader::FreePacket(p);
}

TEST(WebmReader, LacingKinds) {
    struct Case {
        const char* what;
        Bytes body;  // after the flags byte
        uint8_t lacing;
        std::vector<uint32_t> sizes;  // empty: refused
    } cases[] = {
        {"xiph", {2, 255, 45, 3, /*frames*/}, 1, {300, 3, 2}},
        {"fixed", {2}, 2, {2, 2, 2}},
        {"fixed uneven", {2}, 2, {}},
        {"ebml", {2, 0x40, 0x05, 0xC0 /* +1 */}, 3, {5, 6, 4}},
        {"ebml negative size", {2, 0x82, 0x80 /* -63 */}, 3, {}},
        {"xiph one frame", {0}, 1, {}},
        {"ebml one frame", {0}, 3, {}},
        {"sizes past the block", {1, 200}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes rest = c.body;
        uint32_t total = 0;
        for (uint32_t s : c.sizes) total += s;
        if (std::string(c.what) == "fixed uneven") total = 7;
        if (std::string(c.what) == "fixed") total = 6;
        if (c.sizes.empty() && total == 0) total = 3;
        rest.insert(rest.end(), total, 0x11);
        Opened o(SimpleFile({Cluster(0, {El(0xA3, BlockBody(1, 0, uint8_t(0x80 | (c.lacing << 1)), rest))})}));
        ASSERT_EQ(o.rc, 0);
        WebmPacket* p = nullptr;
        const int rc = o.reader->ReadPacket(&p);
        if (c.sizes.empty()) {
            EXPECT_EQ(rc, -1);
            continue;
        }
        ASSERT_EQ(rc, 1);
        ASSERT_EQ(p->frameCount, c.sizes.size());
        for (size_t f = 0; f < c.sizes.size(); ++f) EXPECT_EQ(p->frames[f].size, c.sizes[f]);
        WebmReader::FreePacket(p);
    }
}

TEST(WebmReader, ClustersOfUnknownSizeVoidsAndBlockGroups) {
    const Bytes voidEl = El(0xEC, Bytes(20, 0));
    const Bytes group = El(0xA0, Cat({El(0xA1, BlockBody(1, 3, 0, {7, 7})), Uint(0x9B, 33)}));
    Opened o(SimpleFile({Unknown(0x1F43B675, Cat({Uint(0xE7, 10), Simple(1, 0, {1}), group})), voidEl,
                         Cluster(20, {voidEl, Simple(1, -5, {1, 2, 3})})}));
    ASSERT_EQ(o.rc, 0);
    std::vector<Frame> frames;
    EXPECT_EQ(ReadAll(o.reader, &frames), 0);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].timestamp, 10 * 1000000);
    EXPECT_EQ(frames[1].timestamp, 13 * 1000000);
    EXPECT_EQ(frames[1].size, 2u);
    EXPECT_EQ(frames[2].timestamp, 15 * 1000000);
    EXPECT_EQ(frames[2].size, 3u);
}

TEST(WebmReader, RefusesFilesItCannotRead) {
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"matroska", File(Header("matroska"), Cat({Info(), Tracks({VideoTrack(1, 8, 8)})}))},
        {"no doc type", File(Header(""), Cat({Info(), Tracks({VideoTrack(1, 8, 8)})}))},
        {"no track", File(Header(), Cat({Info(), Cluster(0, {Simple(1, 0, {1})})}))},
        {"not EBML first", Cat({Info(), Header()})},
        {"empty value", File(Header(), Cat({El(0x1549A966, El(0x2AD7B1, {})), Tracks({VideoTrack(1, 8, 8)})}))},
        {"read version 2", Cat({El(0x1A45DFA3, Cat({Uint(0x42F7, 2), Str(0x4282, "webm")})),
                                El(0x18538067, Tracks({VideoTrack(1, 8, 8)}))})},
        {"child past its parent", File(Header(), Cat({El(0x1654AE6B, Bytes{0xAE, 0x90, 0xD7, 0x81, 0x01})}))},
        {"element past the file", Cat({Header(), Bytes{0x18, 0x53, 0x80, 0x67, 0x9F, 0xEC, 0x81, 0}})},
        {"zero length marker", Cat({Header(), Bytes{0x00, 0x81, 0x00}})},
        {"float of 3 bytes", File(Header(), Cat({El(0x1549A966, El(0x4489, {1, 2, 3})), Tracks({VideoTrack(1, 8, 8)})}))},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Opened o(c.file);
        EXPECT_EQ(o.rc, -1);
        EXPECT_EQ(o.reader, nullptr);
    }
    // The codec private data of a Vorbis track whose first byte is 3 is refused; sizes past its end too.
    Opened three(File(Header(), Cat({Tracks({AudioTrack(1, XiphPrivate(3, {1, 1, 1, 1}))})})));
    ASSERT_EQ(three.rc, 0);
    EXPECT_EQ(three.reader->GetCodecDataCount(0), -1);
    Bytes bad = XiphPrivate(2, {30, 10, 5});
    bad[1] = 200;
    Opened past(File(Header(), Cat({Tracks({AudioTrack(1, bad)})})));
    ASSERT_EQ(past.rc, 0);
    const uint8_t* d;
    size_t n;
    EXPECT_EQ(past.reader->GetCodecData(0, 2, &d, &n), -1);
}

TEST(WebmReader, RefusesDamagedBlocks) {
    struct Case {
        const char* what;
        Bytes cluster;
    } cases[] = {
        {"track 0", Cluster(0, {El(0xA3, BlockBody(0, 0, 0, {1}))})},
        {"track past the tracks", Cluster(0, {El(0xA3, BlockBody(2, 0, 0, {1}))})},
        {"no cluster timecode", El(0x1F43B675, Simple(1, 0, {1}))},
        {"negative time", Cluster(2, {Simple(1, -3, {1})})},
        {"header past the block", Cluster(0, {El(0xA3, Bytes{0x81, 0})})},
        {"block past the cluster", Cat({Bytes{0x1F, 0x43, 0xB6, 0x75, 0x85}, Uint(0xE7, 0), Simple(1, 0, {1, 2, 3})})},
        // The block's offset would carry the time past the largest value.
        {"cluster time at the largest", Cluster(uint64_t(INT64_MAX) - 5, {Simple(1, 100, {1})})},
        {"cluster time past the largest", Cluster(uint64_t(INT64_MAX) + 1, {Simple(1, -1, {1})})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Refused when it is opened (the parse reaches the block) or when the block is read.
        Opened o(SimpleFile({c.cluster}));
        std::vector<Frame> frames;
        EXPECT_TRUE(o.rc == -1 || ReadAll(o.reader, &frames) == -1);
    }
}

// A cluster time code within the block offset's reach of the largest value (the fuzzing campaign's file).
TEST(WebmReader, RefusesAClusterTimeThatTheBlockOffsetOverflows) {
    Bytes file = RegressionInput("webm", "webm_cluster_timecode_overflow", 1);
    ASSERT_FALSE(file.empty());
    Opened o(std::move(file));
    std::vector<Frame> frames;
    EXPECT_TRUE(o.rc == -1 || ReadAll(o.reader, &frames) == -1);
    EXPECT_TRUE(frames.empty());
}

TEST(WebmReader, EveryCutOfAFixtureEndsCleanly) {
    const Bytes whole = Fixture("groups.webm");
    ASSERT_FALSE(whole.empty());
    for (size_t cut = 0; cut < whole.size(); cut += 97) {
        Opened o(Bytes(whole.begin(), whole.begin() + long(cut)));
        if (o.rc != 0) continue;
        std::vector<Frame> frames;
        const int rc = ReadAll(o.reader, &frames);
        EXPECT_TRUE(rc == 0 || rc == -1);
    }
}

namespace {
int g_allocations = 0, g_failAt = -1;
void* CountingAlloc(void* block, size_t size) {
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    if (g_allocations++ == g_failAt) return nullptr;
    return std::realloc(block, size);
}
}  // namespace

TEST(WebmReader, AFailedAllocationRefusesTheFile) {
    const Bytes file = Fixture("av.webm");
    HSetAllocFunction(CountingAlloc);
    g_allocations = 0;
    g_failAt = -1;
    { Opened whole(file); ASSERT_EQ(whole.rc, 0); }
    const int total = g_allocations;
    ASSERT_GT(total, 10);
    for (g_failAt = 0; g_failAt < total; ++g_failAt) {
        g_allocations = 0;
        Opened o(file);
        EXPECT_EQ(o.rc, -1) << g_failAt;
    }
    HSetAllocFunction(nullptr);
}
