#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/core/byte_io.h"
#include "editorlink/net_frame.h"

namespace {

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out(words.size() * 4);
    size_t at = 0;
    for (uint32_t w : words) StoreLE32(out.data() + at, w), at += 4;
    return out;
}

struct Got {
    uint32_t id;
    std::vector<uint8_t> payload;
    size_t total;
};

// Feeds the stream in two pieces split at `split`; collects the frames; returns the last result.
int Feed(const std::vector<uint8_t>& stream, size_t split, std::vector<Got>& got, uint32_t cap = kZWNetDefaultFrameCap) {
    ZWNetFrameReader reader(cap);
    int r = kZWNetNeedMore;
    for (int piece = 0; piece < 2; ++piece) {
        const size_t from = piece ? split : 0, to = piece ? stream.size() : split;
        reader.Append(stream.data() + from, to - from);
        const uint8_t* f;
        size_t total;
        while ((r = reader.Next(&f, &total)) == kZWNetFrame)
            got.push_back({LoadLE32(f), std::vector<uint8_t>(f + 8, f + 8 + LoadLE32(f + 4)), total});
        if (r == kZWNetBadFrame) return r;
    }
    return r;
}

TEST(NetFrames, WholeFramesComeOutWhateverTheSplit) {
    // Two frames back to back, the first with its trailer, then a frame with no payload.
    std::vector<uint8_t> stream;
    const auto p1 = Words({1, 2, 3});
    ZWNetWriteFrame(stream, 0x40000201u, p1.data(), 12, true, 0x1234);
    const auto p2 = Words({0xAABBCCDD});
    ZWNetWriteFrame(stream, 0x10000004u, p2.data(), 4);
    ZWNetWriteFrame(stream, 0x9999u, nullptr, 0);
    for (size_t split = 0; split <= stream.size(); ++split) {
        std::vector<Got> got;
        ASSERT_EQ(Feed(stream, split, got), kZWNetNeedMore) << split;
        ASSERT_EQ(got.size(), 3u) << split;
        EXPECT_EQ(got[0].id, 0x40000201u);
        EXPECT_EQ(got[0].payload, p1);
        EXPECT_EQ(got[1].id, 0x10000004u);
        EXPECT_EQ(got[1].payload, p2);
        EXPECT_EQ(got[2].id, 0x9999u);
        EXPECT_EQ(got[2].total, 8u);
    }
}

TEST(NetFrames, ATrailerThatHasBegunIsWaitedFor) {
    std::vector<uint8_t> stream;
    const auto p = Words({7});
    ZWNetWriteFrame(stream, 0x20000009u, p.data(), 4, true, 99);
    ZWNetFrameReader reader;
    reader.Append(stream.data(), 16);  // payload and the marker, not the value
    const uint8_t* f;
    size_t total;
    EXPECT_EQ(reader.Next(&f, &total), kZWNetNeedMore);
    reader.Append(stream.data() + 16, 4);
    ASSERT_EQ(reader.Next(&f, &total), kZWNetFrame);
    EXPECT_EQ(total, 20u);
    EXPECT_EQ(LoadLE32(f + 16), 99u);
}

TEST(NetFrames, MalformedHeadersStopTheStream) {
    struct Case {
        const char* name;
        uint32_t id, length;
        int result;
    } cases[] = {
        {"length at the cap", 0x10000001u, 64, kZWNetNeedMore},
        {"one word over the cap", 0x10000001u, 68, kZWNetBadFrame},
        {"length not whole words", 0x10000001u, 6, kZWNetBadFrame},
        {"unknown family", 0x70000001u, 0, kZWNetBadFrame},
        {"command outside the table", 0x10000035u, 0, kZWNetBadFrame},
        {"commit", 0x4000ffffu, 0, kZWNetFrame},
        {"world-server login", 0x8888u, 0, kZWNetFrame},
    };
    for (const Case& c : cases) {
        ZWNetFrameReader reader(64);
        const auto header = Words({c.id, c.length});
        reader.Append(header.data(), header.size());
        const uint8_t* f;
        size_t total;
        EXPECT_EQ(reader.Next(&f, &total), c.result) << c.name;
    }
}

// The buffer grows with the bytes that came, never on a header's word: a header announcing the cap makes no room,
// and a payload arriving in pieces ends with a buffer of at most its frame and the 16384-byte margin.
TEST(NetFrames, TheBufferGrowsWithTheBytesThatArriveUpToTheFrameAndAMargin) {
    ZWNetFrameReader reader;
    const uint32_t announced[2] = {0x10000001u, kZWNetDefaultFrameCap};
    reader.Append(reinterpret_cast<const uint8_t*>(announced), 8);
    reader.Reserve(1);
    EXPECT_LE(reader.Capacity(), 8u + 1u + kZWNetBufferMargin) << "a header alone makes no room";
    reader.Clear();

    std::vector<uint8_t> payload(2000000, 0x5A);
    const auto frame = ZWNetMakeFrame(0x10000034u, payload.data(), uint32_t(payload.size()));
    const uint8_t* f;
    size_t total;
    size_t largest = 0;
    for (size_t fed = 0; fed < frame.size();) {
        const size_t n = std::min<size_t>(1000, frame.size() - fed);
        EXPECT_EQ(reader.Next(&f, &total), kZWNetNeedMore);
        reader.Append(frame.data() + fed, n);
        fed += n;
        largest = std::max(largest, reader.Capacity());
        ASSERT_LE(reader.Capacity(), 2 * fed + 1000 + kZWNetBufferMargin) << "at most twice what came, at " << fed;
    }
    ASSERT_EQ(reader.Next(&f, &total), kZWNetFrame);
    EXPECT_EQ(total, frame.size());
    EXPECT_LE(largest, frame.size() + kZWNetBufferMargin);
    reader.Reserve(64);
    EXPECT_LE(reader.Capacity(), 64u + kZWNetBufferMargin) << "an empty reader gives a large buffer back";
}

TEST(NetFrames, ADatagramHoldsExactlyOneFrame) {
    std::vector<uint8_t> good;
    const auto p = Words({1, 2});
    ZWNetWriteFrame(good, 0x1000000Cu, p.data(), 8);
    std::vector<uint8_t> trailer;
    ZWNetWriteFrame(trailer, 0x1000000Cu, p.data(), 8, true, 5);
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    EXPECT_TRUE(ZWNetCheckDatagram(good.data(), good.size()));
    EXPECT_TRUE(ZWNetCheckDatagram(trailer.data(), trailer.size()));
    EXPECT_FALSE(ZWNetCheckDatagram(good.data(), good.size() - 4));
    EXPECT_FALSE(ZWNetCheckDatagram(longer.data(), longer.size()));
    EXPECT_FALSE(ZWNetCheckDatagram(good.data(), 7));
}

}  // namespace
