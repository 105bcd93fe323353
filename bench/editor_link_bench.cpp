// The editor link: a 4 MiB map-data message and 10,000 small commits sent by a loopback client and framed into
// the inbox by the network thread, against a plain receive loop that reads the same bytes into one buffer
// ("ratio_to_recv"); and 10,000 Adjust Rectangle commits through ApplyEditorCommit against the same edits made by
// direct map calls ("ratio_to_direct").
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "bench/bench_timing.h"
#include "editorlink/commits/commit_builder.h"
#include "editorlink/editor_dispatch.h"
#include "editorlink/net_frame.h"
#include "editorlink/net_link.h"
#include "editorlink/rect_commits.h"
#include "game/acts.h"
#include "platform/net/net_socket.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "world/uid_table.h"

namespace {

size_t g_inboxBytes = 0;
void CountBytes(const uint8_t*, size_t n) { g_inboxBytes += n; }

std::vector<uint8_t> Stream() {
    std::vector<uint8_t> s = EditorMapDataCommand(0, false, std::vector<uint8_t>(4u << 20, 0x11));
    for (int i = 0; i < 10000; ++i) {
        const ZWMessage m = CommitAdjustRectangle(0, 3, {800, 0, 0, 0}, {1200.0f + float(i % 7), 400, 0, 0});
        s.insert(s.end(), m.begin(), m.end());
    }
    return s;
}

void SendAll(NetSocket s, const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const int n = NetSend(s, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) sent += size_t(n);
        else if (n == kNetWouldBlock) NetWaitReadable(s, 1);
        else return;
    }
}

void BM_LinkInboxAgainstPlainReceive(benchmark::State& state) {
    const std::vector<uint8_t> stream = Stream();
    ZWNetResetSettings();
    g_ZWNetSettings.tcpPort = 0;
    g_ZWNetSettings.udpLocalPort = 0;
    ZWNetSetInboxHandler(CountBytes);
    if (!ZWNetStartHost()) {
        state.SkipWithError("no loopback listener");
        return;
    }
    const uint16_t port = ZWNetGetStatus().listenPort;
    NetSocket listener = NetListen(kNetLoopback, 0, 1);
    const uint16_t plainPort = NetLocalPort(listener);
    const auto result = TimePathAgainstBaseline(
        state,
        [&] {
            NetSocket c = NetConnect({kNetLoopback, port}, 1000);
            for (int i = 0; i < 300 && !ZWNetEditorAttached(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            g_inboxBytes = 0;
            std::thread sender(SendAll, c, std::cref(stream));
            while (g_inboxBytes < stream.size()) {
                ZWNetInboxDispatch();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            sender.join();
            NetClose(c);
            for (int i = 0; i < 300 && ZWNetEditorAttached(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [&] {
            NetSocket c = NetConnect({kNetLoopback, plainPort}, 1000);
            NetSocket a = kNetInvalidSocket;
            while (a == kNetInvalidSocket) a = NetAccept(listener, nullptr);
            std::thread sender(SendAll, c, std::cref(stream));
            std::vector<uint8_t> buffer(stream.size());
            size_t got = 0;
            while (got < stream.size()) {
                const int n = NetReceive(a, buffer.data() + got, buffer.size() - got);
                if (n > 0) got += size_t(n);
                else NetWaitReadable(a, 10);
            }
            sender.join();
            NetClose(c);
            NetClose(a);
        });
    state.counters["ratio_to_recv"] = result.Ratio();
    NetClose(listener);
    ZWNetStop();
    ZWNetSetInboxHandler(nullptr);
}
BENCHMARK(BM_LinkInboxAgainstPlainReceive)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_AdjustCommitsAgainstDirectCalls(benchmark::State& state) {
    std::unique_ptr<ZWMap> map(new ZWMap);
    MapLoadActivating = 1;
    const std::vector<uint8_t> act = ZWMakeDemoActFile();
    ZWLoadActData(*map, act.data(), act.size());
    map->SelectArea(0);
    SetCommitPlayArea(0);
    std::vector<ZWMessage> commits;
    for (int i = 0; i < 10000; ++i) commits.push_back(CommitAdjustRectangle(0, 3, {800, 0, 0, 0}, {1200.0f + float(i % 7), 400, 0, 0}));
    const auto result = TimePathAgainstBaseline(
        state,
        [&] {
            for (const ZWMessage& m : commits) ApplyEditorCommit(*map, m.data(), m.size());
        },
        [&] {
            for (int i = 0; i < 10000; ++i) {
                ZWRect* r = map->GetRect(map->FindIndexByUid(kUidRect, 3));
                r->x1 = 800, r->y1 = 0, r->x2 = 1200.0f + float(i % 7), r->y2 = 400;
                map->RebuildEdges();
            }
        });
    state.counters["ratio_to_direct"] = result.Ratio();
    SetCommitPlayArea(-2);
    map->ClearContents();
}
BENCHMARK(BM_AdjustCommitsAgainstDirectCalls)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
