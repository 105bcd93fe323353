#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "editorlink/graph_trace.h"
#include "editorlink/net_frame.h"
#include "world/graphs/graph_elements.h"

namespace {

// The trace message: its words in order, then each text padded to a multiple of 4 with zeros.
TEST(GraphTrace, MessageCarriesBothElementsAndPaddedTexts) {
    GSElement from = {}, to = {};
    from.uid = 0x2050, to.uid = 0x2051, to.flags = 0x1003;
    for (auto [a, b] : {std::pair{"abcde", "wxyz"}, {"", "12345678a"}}) {
        const std::vector<uint8_t> m = GSTraceMessage(&from, &to, -1, 0x1000, 777, a, b);
        const size_t la = std::strlen(a), lb = std::strlen(b), pa = (la + 3) & ~size_t(3), pb = (lb + 3) & ~size_t(3);
        ASSERT_EQ(m.size(), 8 + 52 + pa + pb) << a;
        EXPECT_EQ(LoadLE32(m.data()), 0x20000011u);
        EXPECT_EQ(LoadLE32(m.data() + 4), uint32_t(52 + pa + pb));
        EXPECT_TRUE(ZWNetIsKnownId(LoadLE32(m.data())));
        const uint32_t want[13] = {0xF0000001u, 0x2050, 0, 0x2051, 0, 0xFFFFFFFFu, 0x1000, 0x1003, 777, 0, 0,
                                   uint32_t(la), uint32_t(lb)};
        for (int i = 0; i < 13; ++i) EXPECT_EQ(LoadLE32(m.data() + 8 + 4 * i), want[i]) << a << " word " << i;
        const uint8_t* texts = m.data() + 60;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(texts), la), a);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(texts + pa), lb), b);
        for (size_t i = la; i < pa; ++i) EXPECT_EQ(texts[i], 0);
        for (size_t i = lb; i < pb; ++i) EXPECT_EQ(texts[pa + i], 0);
    }
}

}  // namespace
