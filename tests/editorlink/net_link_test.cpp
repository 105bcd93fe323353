#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "app/core/byte_io.h"
#include "editorlink/net_frame.h"
#include "editorlink/net_link.h"
#include "platform/net/net_socket.h"
#include "tests/support/regression_inputs.h"

namespace {

using namespace std::chrono_literals;

std::vector<std::vector<uint8_t>> g_received;
void Collect(const uint8_t* m, size_t n) { g_received.emplace_back(m, m + n); }

// A fake editor on loopback: its TCP connection and its datagram socket.
struct FakeEditor {
    NetSocket tcp = kNetInvalidSocket, udp = kNetInvalidSocket;
    ZWNetFrameReader reader;
    ~FakeEditor() {
        NetClose(tcp);
        NetClose(udp);
    }
    // Reads frames for up to `ms`; returns the ids seen (stops early once `until` arrives).
    std::vector<uint32_t> Read(int ms, uint32_t until = 0) {
        std::vector<uint32_t> ids;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (!NetWaitReadable(tcp, 20)) continue;
            uint8_t* at = reader.Reserve(4096);
            const int n = NetReceive(tcp, at, reader.Room());
            if (n <= 0) {
                if (n == 0) ids.push_back(0);  // closed
                if (n == 0) return ids;
                continue;
            }
            reader.Commit(size_t(n));
            const uint8_t* f;
            size_t total;
            while (reader.Next(&f, &total) == kZWNetFrame) {
                ids.push_back(LoadLE32(f));
                if (until && LoadLE32(f) == until) return ids;
            }
        }
        return ids;
    }
    bool Send(const std::vector<uint8_t>& m) { return NetSend(tcp, m.data(), m.size()) == int(m.size()); }
};

class NetLink : public ::testing::Test {
protected:
    void SetUp() override {
        g_received.clear();
        ZWNetResetSettings();
        // Ports chosen free: the system picks the listening and datagram ports; the editor's datagram port is
        // its own socket's.
        g_ZWNetSettings.tcpPort = 0;
        g_ZWNetSettings.udpLocalPort = 0;
        int result = 0;
        editor.udp = NetUdpSocket(kNetLoopback, 0, &result);
        ASSERT_EQ(result, 0);
        g_ZWNetSettings.udpPeerPort = NetLocalPort(editor.udp);
        ZWNetSetInboxHandler(Collect);
        ASSERT_EQ(ZWNetStartHost(), 1);
        port = ZWNetGetStatus().listenPort;
        ASSERT_NE(port, 0);
    }
    void TearDown() override {
        ZWNetStop();
        ZWNetSetInboxHandler(nullptr);
        ZWNetResetSettings();
    }
    void Attach() {
        editor.tcp = NetConnect({kNetLoopback, port}, 1000);
        ASSERT_NE(editor.tcp, kNetInvalidSocket);
        const auto ids = editor.Read(3000, kZWNetHello);
        ASSERT_FALSE(ids.empty());
        ASSERT_EQ(ids.back(), kZWNetHello);
        for (int i = 0; i < 300 && !ZWNetEditorAttached(); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(ZWNetEditorAttached());
    }
    // Main-thread dispatch until n messages arrived or the time is up.
    void DispatchUntil(size_t n, int ms = 3000) {
        for (int waited = 0; g_received.size() < n && waited < ms; waited += 10) {
            ZWNetInboxDispatch();
            std::this_thread::sleep_for(10ms);
        }
    }
    FakeEditor editor;
    uint16_t port = 0;
};

TEST_F(NetLink, AnAttachedEditorIsGreetedKeptAliveAndHeard) {
    Attach();
    // About one keep-alive a second: every 101st pass of 10 ms.
    const auto ids = editor.Read(4000, kZWNetKeepAliveEditor);
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.back(), kZWNetKeepAliveEditor);
    // Frames in any split reach the inbox whole; a keep-alive from the editor is consumed by the transport.
    std::vector<uint8_t> stream = ZWNetMakeFrame(kZWNetKeepAliveEditor, nullptr, 0);
    const uint32_t words[2] = {5, 6};
    ZWNetWriteFrame(stream, 0x1000000Cu, words, 8, true, 77);
    ZWNetWriteFrame(stream, 0x10000011u, words, 4);
    for (size_t at = 0; at < stream.size(); at += 5) {
        NetSend(editor.tcp, stream.data() + at, std::min<size_t>(5, stream.size() - at));
        std::this_thread::sleep_for(2ms);
    }
    DispatchUntil(2);
    ASSERT_EQ(g_received.size(), 2u);
    EXPECT_EQ(LoadLE32(g_received[0].data()), 0x1000000Cu);
    EXPECT_EQ(g_received[0].size(), 24u);  // with its trailer
    EXPECT_EQ(LoadLE32(g_received[1].data()), 0x10000011u);
    // Console text and other messages go back through the editor queue.
    const auto reply = ZWNetMakeFrame(0x2000000Du, words, 8);
    EXPECT_EQ(ZWNetQueueToEditor(reply.size(), int64_t(reply.size()), reply.data()), 1);
    EXPECT_EQ(ZWNetQueueToEditor(reply.size(), int64_t(reply.size()) + 4, reply.data()), 0);  // size mismatch
    const auto back = editor.Read(2000, 0x2000000Du);
    ASSERT_FALSE(back.empty());
    EXPECT_EQ(back.back(), 0x2000000Du);
}

TEST_F(NetLink, OnlyTheAttachedEditorsDatagramPortIsHeard) {
    const auto datagram = ZWNetMakeFrame(0x10000004u, "\x05\0\0\0", 4);
    // Before an editor attaches there is no datagram socket at all.
    Attach();
    const uint16_t hostUdp = ZWNetGetStatus().udpLocalPort;
    ASSERT_NE(hostUdp, 0);
    int result = 0;
    NetSocket stranger = NetUdpSocket(kNetLoopback, 0, &result);
    ASSERT_EQ(NetSendTo(stranger, {kNetLoopback, hostUdp}, datagram.data(), datagram.size()), int(datagram.size()));
    // A datagram whose length word does not match its size is dropped too.
    auto bad = datagram;
    bad.resize(bad.size() + 4);
    NetSendTo(editor.udp, {kNetLoopback, hostUdp}, bad.data(), bad.size());
    ASSERT_EQ(NetSendTo(editor.udp, {kNetLoopback, hostUdp}, datagram.data(), datagram.size()), int(datagram.size()));
    DispatchUntil(1);
    std::this_thread::sleep_for(100ms);
    ZWNetInboxDispatch();
    EXPECT_EQ(g_received.size(), 1u);
    NetClose(stranger);
    // Datagrams to the editor go to its datagram port.
    EXPECT_EQ(ZWNetSendUdp(datagram.data(), datagram.size()), 1);
    ASSERT_TRUE(NetWaitReadable(editor.udp, 2000));
    uint8_t buffer[64];
    NetAddress from = {};
    EXPECT_EQ(NetReceiveFrom(editor.udp, buffer, sizeof buffer, &from), int(datagram.size()));
    EXPECT_EQ(from.port, hostUdp);
}

// One editor at a time: a second one waits in the listen backlog, unanswered and not closed, until the first is
// lost; then it is accepted and greeted.
TEST_F(NetLink, ASecondEditorWaitsInTheBacklogUntilTheFirstIsLost) {
    Attach();
    FakeEditor second;
    second.tcp = NetConnect({kNetLoopback, port}, 1000);
    ASSERT_NE(second.tcp, kNetInvalidSocket);
    EXPECT_TRUE(second.Read(500).empty()) << "no hello and not closed while the first is attached";
    EXPECT_TRUE(ZWNetEditorAttached());
    NetClose(editor.tcp);
    editor.tcp = kNetInvalidSocket;
    const auto ids = second.Read(3000, kZWNetHello);
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.back(), kZWNetHello);
    EXPECT_TRUE(ZWNetEditorAttached());
}

TEST_F(NetLink, AMalformedFrameClosesTheConnection) {
    struct Case {
        const char* name;
        uint32_t id, length;
    } cases[] = {{"over the cap", 0x10000001u, 68}, {"not whole words", 0x10000001u, 2}, {"unknown id", 0x60000000u, 0}};
    for (const Case& c : cases) {
        g_ZWNetSettings.frameCap = 64;
        Attach();
        const uint32_t header[2] = {c.id, c.length};
        ASSERT_EQ(NetSend(editor.tcp, header, 8), 8);
        const auto ids = editor.Read(3000, 0xFFFFFFFFu);
        ASSERT_FALSE(ids.empty()) << c.name;
        EXPECT_EQ(ids.back(), 0u) << c.name;  // closed
        NetClose(editor.tcp);
        editor.reader.Clear();
        for (int i = 0; i < 300 && ZWNetEditorAttached(); ++i) std::this_thread::sleep_for(10ms);
        EXPECT_FALSE(ZWNetEditorAttached()) << c.name;
    }
}

// Resident bytes of the process.
size_t ResidentBytes() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long size = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%lu %lu", &size, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return size_t(resident) * size_t(sysconf(_SC_PAGESIZE));
}

// Sends every byte, waiting on a full socket; false once the link closed it.
bool SendAll(NetSocket s, const uint8_t* data, size_t size) {
    for (size_t sent = 0; sent < size;) {
        const int n = NetSend(s, data + sent, size - sent);
        if (n > 0) sent += size_t(n);
        else if (n == kNetWouldBlock) std::this_thread::sleep_for(1ms);
        else return false;
    }
    return true;
}

// A local peer attacks the link for QENTARA_HOSTILE_PEER_SECONDS (3 by default; the check asks a minute of it):
// headers announcing 64 MiB and more, frames cut off after their header, and whole frames near the cap one after
// another while the main thread empties the inbox as the frame's editor hook does. The link refuses what passes
// the cap with its message and stays within 64 MiB of where it started; a fresh editor is greeted afterwards.
TEST_F(NetLink, AHostilePeerIsHeldToTheCapAndAFreshEditorIsServedAfterIt) {
    const char* env = std::getenv("QENTARA_HOSTILE_PEER_SECONDS");
    const int seconds = env && std::atoi(env) > 0 ? std::atoi(env) : 3;
    ZWNetSetInboxHandler([](const uint8_t*, size_t) {});
    ConsoleCapture console;
    std::vector<uint8_t> big(kZWNetDefaultFrameCap - 4096, 0x33);  // the peer's own bytes, made before the count
    StoreLE32(big.data(), 0x10000001u);
    StoreLE32(big.data() + 4, uint32_t(big.size() - 8));
    const size_t start = ResidentBytes();
    std::atomic<bool> done{false}, finished{false};
    std::atomic<int> refused{0}, whole{0};
    std::thread peer([&] {
        const uint32_t oversized[][2] = {{0x10000001u, 64u << 20}, {0x10000032u, 0xFFFFFFFCu}, {0x40000200u, 256u << 20}};
        for (int round = 0; !done; ++round) {
            NetSocket s = NetConnect({kNetLoopback, port}, 1000);
            if (s == kNetInvalidSocket) continue;
            if (round % 3 == 0) {
                SendAll(s, reinterpret_cast<const uint8_t*>(oversized[round / 3 % 3]), 8);
                uint8_t b[64];
                for (int i = 0; i < 200 && NetReceive(s, b, sizeof b) != 0; ++i) std::this_thread::sleep_for(5ms);
                ++refused;
            } else if (round % 3 == 1) {
                SendAll(s, big.data(), big.size() / 2);  // a frame near the cap, cut off: the peer goes
            } else {
                for (int k = 0; k < 8 && !done && SendAll(s, big.data(), big.size()); ++k) ++whole;
            }
            NetClose(s);
            // One editor at a time: the next connection waits for the link to let this one go.
            for (int i = 0; i < 300 && ZWNetEditorAttached(); ++i) std::this_thread::sleep_for(5ms);
        }
        finished = true;
    });
    size_t peak = start;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
         std::chrono::steady_clock::now() < end;) {
        ZWNetInboxDispatch();
        EXPECT_LE(ZWNetInboxBytes(), kZWNetInboxBytes);
        peak = std::max(peak, ResidentBytes());
        std::this_thread::sleep_for(5ms);
    }
    done = true;
    while (!finished) {  // a frame under way still needs the inbox emptied to go through
        ZWNetInboxDispatch();
        std::this_thread::sleep_for(5ms);
    }
    peer.join();
    EXPECT_GT(refused.load(), 0);
    EXPECT_GT(whole.load(), 0);
    RecordProperty("residentGrowthKiB", int((peak - start) / 1024));
    EXPECT_LT(peak - start, size_t(64) << 20) << "start " << start / 1024 << " KiB, peak " << peak / 1024 << " KiB";
    EXPECT_TRUE(console.Saw("refused (message over the size limit)"));
    for (int i = 0; i < 300 && ZWNetEditorAttached(); ++i) {
        ZWNetInboxDispatch();
        std::this_thread::sleep_for(10ms);
    }
    Attach();
}

TEST_F(NetLink, AFullSendQueueRefusesAndCountsTheDrop) {
    g_ZWNetSettings.queueEntries = 3;
    Attach();
    const auto m = ZWNetMakeFrame(0x20000009u, "\0\0\0\0", 4);
    int queued = 0;
    for (int i = 0; i < 10; ++i) queued += ZWNetQueueToEditor(m.size(), -1, m.data());
    EXPECT_LT(queued, 10);
    EXPECT_GE(queued, 3);
    EXPECT_EQ(ZWNetGetStatus().queueDrops, uint32_t(10 - queued));
}

TEST_F(NetLink, TheDatagramBindMovesOnFromABusyPort) {
    int result = 0;
    NetSocket busy = NetUdpSocket(kNetLoopback, 0, &result);
    const uint16_t taken = NetLocalPort(busy);
    g_ZWNetSettings.udpLocalPort = taken;
    Attach();
    const uint16_t bound = ZWNetGetStatus().udpLocalPort;
    EXPECT_GT(bound, taken);
    EXPECT_LE(bound, taken + 16);
    NetClose(busy);
}

TEST(NetInbox, HoldsOneHundredAndTwentySevenMessages) {
    g_received.clear();
    ZWNetSetInboxHandler(Collect);
    const auto m = ZWNetMakeFrame(0x10000011u, "\x01\0\0\0", 4);
    for (int i = 0; i < kZWNetInboxSlots - 1; ++i) ASSERT_EQ(ZWNetInboxPush(m.data(), m.size()), 1) << i;
    EXPECT_EQ(ZWNetInboxPush(m.data(), m.size()), 0);
    EXPECT_EQ(ZWNetInboxCount(), kZWNetInboxSlots - 1);
    EXPECT_EQ(ZWNetInboxDispatch(), kZWNetInboxSlots - 1);
    EXPECT_EQ(g_received.size(), size_t(kZWNetInboxSlots - 1));
    EXPECT_EQ(ZWNetInboxCount(), 0);
    ZWNetSetInboxHandler(nullptr);
}

}  // namespace
