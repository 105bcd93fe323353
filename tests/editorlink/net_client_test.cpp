#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/core/byte_io.h"
#include "editorlink/exports/camera_exports.h"
#include "editorlink/exports/connection_exports.h"
#include "editorlink/net/history_builder.h"
#include "editorlink/net/net_client.h"
#include "editorlink/net/world_history.h"
#include "editorlink/net_frame.h"
#include "editorlink/net_link.h"
#include "editorlink/rect_commits.h"
#include "game/acts.h"
#include "game/game_update.h"
#include "platform/net/net_socket.h"
#include "world/game_map.h"
#include "world/regions/map_small_ops.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "tests/editorlink/demo_act_map.h"

namespace {

using namespace std::chrono_literals;

std::mutex g_lock;
std::vector<std::vector<uint8_t>> g_editorMessages;
std::vector<int64_t> g_worldLengths;
void OnEditor(const uint8_t* m, int64_t n) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_editorMessages.emplace_back(m, m + n);
}
void OnWorld(const uint8_t*, int64_t n) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_worldLengths.push_back(n);
}

template <class F>
bool WaitFor(F&& f, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return f();
}

// One loopback server of the test: it accepts the client and reads its frames.
struct FakeServer {
    NetSocket listen = kNetInvalidSocket, peer = kNetInvalidSocket;
    ZWNetFrameReader reader;
    FakeServer() { listen = NetListen(kNetLoopback, 0, 2); }
    ~FakeServer() {
        NetClose(peer);
        NetClose(listen);
    }
    uint16_t Port() const { return NetLocalPort(listen); }
    bool Accept() {
        NetAddress from = {};
        return WaitFor([&] { return (peer = NetAccept(listen, &from)) != kNetInvalidSocket; });
    }
    // The next frame other than a keep-alive.
    std::vector<uint8_t> Next(int ms = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            const uint8_t* f;
            size_t total;
            while (reader.Next(&f, &total) == kZWNetFrame)
                if (LoadLE32(f) != kZWNetKeepAliveWorld && LoadLE32(f) != kZWNetKeepAliveEditor)
                    return std::vector<uint8_t>(f, f + total);
            if (!NetWaitReadable(peer, 20)) continue;
            uint8_t* at = reader.Reserve(4096);
            const int n = NetReceive(peer, at, reader.Room());
            if (n <= 0) {
                if (n == 0) return {};
                continue;
            }
            reader.Commit(size_t(n));
        }
        return {};
    }
    bool Send(const std::vector<uint8_t>& m) {
        size_t at = 0;
        for (int i = 0; i < 1000 && at < m.size(); ++i) {
            const int n = NetSend(peer, m.data() + at, m.size() - at);
            if (n > 0) at += size_t(n);
            else std::this_thread::sleep_for(1ms);
        }
        return at == m.size();
    }
};

// The client role against a fake editor server and a fake world server on loopback (free ports through the
// port settings), replaying the demo act's history into an empty map.
class NetClient : public ::testing::Test {
protected:
    void SetUp() override {
        {
            std::lock_guard<std::mutex> lock(g_lock);
            g_editorMessages.clear();
            g_worldLengths.clear();
        }
        ZWNetResetSettings();
        g_ZWNetSettings.tcpPort = editor.Port();
        g_ZWNetSettings.udpPeerPort = 0;
        ZWResetHistory();
        act = LoadDemoActMap();
        ASSERT_NE(act, nullptr);
        fresh = std::make_unique<QenMap>();
        fresh->SelectArea(0);
        SetCommitPlayArea(0);
        ZWSetHistoryMap(fresh.get());
    }
    void TearDown() override {
        ZWNetStopClient();
        ZWSetHistoryMap(nullptr);
        ZWSetWorldServerCallback(nullptr);
        ZWResetHistory();
        ZWNetResetSettings();
        SetCommitPlayArea(-2);
        EditorModeSwitch = 0;
        fresh->ClearContents();
        act->ClearContents();
    }
    uintptr_t Start(const char* user, const char* password, int guest) {
        return ZWInitClient("127.0.0.1", "127.0.0.1", world.Port(), user, password, guest, OnEditor, OnWorld);
    }
    FakeServer editor, world;
    std::unique_ptr<QenMap> act, fresh;
};

TEST_F(NetClient, LogsInReplaysTheHistoryAndIsSwitchedOff) {
    g_ZWEditorLink.pick = nullptr;
    ASSERT_NE(Start("level.designer", "s3cret", 0), 0u);
    EXPECT_EQ(g_ZWEditorLink.pick, &ZWPickModelPart) << "the client installs the map's triangle pick";
    ASSERT_TRUE(world.Accept());
    ASSERT_TRUE(editor.Accept());
    const std::vector<uint8_t> login = world.Next();
    ASSERT_EQ(login.size(), 8u + 68u);
    EXPECT_EQ(LoadLE32(login.data()), kZWNetLogin);
    EXPECT_EQ(LoadLE32(login.data() + 8), 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(login.data() + 12), "level.designer");
    EXPECT_STREQ(reinterpret_cast<const char*>(login.data() + 44), "s3cret");
    EXPECT_EQ(ZWGetConnectionStatus(), 0x10000u);

    // 0x8888 takes the user number; the history then bases new uids on it and rebuilds the act.
    ASSERT_TRUE(world.Send(ZWMessageWriter(kZWNetLoginAccepted).U32(0).U32(6).Frame()));
    ASSERT_TRUE(WaitFor([] { return ZWNetClientStatus().loggedIn == 1; }));
    EXPECT_EQ(ZWHistory().localUser.load(), 6u);
    ZWHistoryPart part;
    const std::vector<ZWMessage> commits = ActHistoryCommits(*act);
    for (const ZWMessage& m : commits) AppendHistoryRecord(part.records, 6, m), ++part.count;
    ASSERT_TRUE(world.Send(HistoryBatch({HistoryMessage(0, part, {}, 0, 0, 0, 0)})));
    ASSERT_TRUE(WaitFor([] { return ZWGetConnectionStatus() == 0x100000u; }));
    fresh->SelectAreaQuiet(0);
    act->SelectAreaQuiet(0);
    EXPECT_EQ(fresh->GetRectCount(), act->GetRectCount());
    EXPECT_EQ(fresh->GetContent(0)->uid, act->GetContent(0)->uid);
    EXPECT_EQ(fresh->m_lights.count[0], act->m_lights.count[0]);
    {
        std::lock_guard<std::mutex> lock(g_lock);
        ASSERT_EQ(g_worldLengths.size(), 2u);  // the login answer, then the history as consumed
        EXPECT_GT(g_worldLengths[0], 0);
        EXPECT_LT(g_worldLengths[1], 0);
    }

    // A commit of the editor goes to the world server (and, from kind 0x100, to the editor server).
    EditorModeSwitch = 1;
    const ZWMessage move = CommitWords(0x40000116u, 0, {3001});
    ZWNetSendCommit(move.data(), move.size());
    const std::vector<uint8_t> sent = world.Next();
    ASSERT_GE(sent.size(), 8u);
    EXPECT_EQ(LoadLE32(sent.data()), 0x40180116u);
    const std::vector<uint8_t> echoed = editor.Next();
    ASSERT_GE(echoed.size(), 8u);
    EXPECT_EQ(LoadLE32(echoed.data()), 0x40180116u);

    // Editor server messages reach the host's editor callback.
    ASSERT_TRUE(editor.Send(ZWMessageWriter(0x1000002Eu).U32(0).Frame()));
    ASSERT_TRUE(WaitFor([] {
        std::lock_guard<std::mutex> lock(g_lock);
        return g_editorMessages.size() == 1;
    }));

    // 0x8887 switches the world server off: later history is not taken.
    ASSERT_TRUE(world.Send(ZWMessageWriter(kZWNetSwitchOffB).U32(0).Frame()));
    ASSERT_TRUE(WaitFor([] { return ZWNetClientStatus().switchedOff == 1; }));
    const uint32_t count = ZWHistory().lists[0].count;
    world.Send(HistoryMessage(1, part, {}, uint32_t(part.records.size()), part.count, 0, 0));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ZWHistory().lists[0].count, count);
}

TEST_F(NetClient, GuestLoginsAndForeignDatagramsAreHandledAsTheLinkSays) {
    ASSERT_NE(Start("ignored", "ignored", 1), 0u);
    ASSERT_TRUE(world.Accept());
    const std::vector<uint8_t> login = world.Next();
    ASSERT_EQ(login.size(), 8u + 68u);
    EXPECT_STREQ(reinterpret_cast<const char*>(login.data() + 12), "Guest");
    EXPECT_EQ(login[44], 0) << "a guest sends an empty password";

    // Datagrams are heard only from the editor host's address: 127.0.0.2 is this machine too, but not the host.
    ASSERT_TRUE(WaitFor([] { return ZWNetClientStatus().udpLocalPort != 0; }));
    const NetAddress to = {kNetLoopback, ZWNetClientStatus().udpLocalPort};
    const ZWMessage datagram = ZWMessageWriter(0x1000002Eu).U32(0).Frame();
    for (uint32_t from : {0x7F000002u, kNetLoopback}) {
        int result = 0;
        NetSocket s = NetUdpSocket(from, 0, &result);
        ASSERT_NE(s, kNetInvalidSocket);
        EXPECT_EQ(NetSendTo(s, to, datagram.data(), datagram.size()), int(datagram.size()));
        NetClose(s);
    }
    ASSERT_TRUE(WaitFor([] {
        std::lock_guard<std::mutex> lock(g_lock);
        return !g_editorMessages.empty();
    }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ZWNetClientStatus().datagramsRefused, 1u);
    {
        std::lock_guard<std::mutex> lock(g_lock);
        EXPECT_EQ(g_editorMessages.size(), 1u);
    }

    // The client sends its datagrams to the editor host's datagram port from its own socket, one of 1265 bytes too
    // (reported as too big).
    int result = 0;
    NetSocket host = NetUdpSocket(kNetLoopback, 0, &result);
    ASSERT_NE(host, kNetInvalidSocket);
    g_ZWNetSettings.udpLocalPort = NetLocalPort(host);
    const std::vector<uint8_t> big(1265 - 8, 0);
    const std::vector<std::vector<uint8_t>> datagrams = {ZWNetMakeFrame(0x20000006u, nullptr, 0),
                                                         ZWNetMakeFrame(0x2000000Du, big.data(), uint32_t(big.size()))};
    for (const std::vector<uint8_t>& m : datagrams) {
        ASSERT_EQ(ZWNetSendUdp(m.data(), m.size()), 1);
        ASSERT_TRUE(NetWaitReadable(host, 3000));
        uint8_t buffer[2048];
        NetAddress from = {};
        EXPECT_EQ(NetReceiveFrom(host, buffer, sizeof buffer, &from), int(m.size()));
        EXPECT_EQ(from.port, ZWNetClientStatus().udpLocalPort);
        EXPECT_EQ(LoadLE32(buffer), LoadLE32(m.data()));
    }
    NetClose(host);
}

TEST(InitClient, TextsAreBoundedAndHostsMustBeAddresses) {
    const std::string host64(64, '1'), user32(32, 'u');
    EXPECT_EQ(ZWInitClient(host64.c_str(), "127.0.0.1", 1, "u", "p", 0, nullptr, nullptr), 0u);
    EXPECT_EQ(ZWInitClient("127.0.0.1", host64.c_str(), 1, "u", "p", 0, nullptr, nullptr), 0u);
    EXPECT_EQ(ZWInitClient("127.0.0.1", "127.0.0.1", 1, user32.c_str(), "p", 0, nullptr, nullptr), 0u);
    EXPECT_EQ(ZWInitClient("127.0.0.1", "127.0.0.1", 1, "u", user32.c_str(), 0, nullptr, nullptr), 0u);
    EXPECT_EQ(ZWInitClient("127.0.0.1", "127.0.0.1", 70000, "u", "p", 0, nullptr, nullptr), 0u);
    EXPECT_EQ(ZWInitClient("editor.example", "127.0.0.1", 1, "u", "p", 0, nullptr, nullptr), 0u);
    EXPECT_EQ(ZWNetClientRunning(), 0);
}

}  // namespace
