// qentara-edhost: a small editor host. It holds the game's editor side in its own process and drives it through
// the editor exports, as a level editor's host does: it lists the exports it resolves by name, runs the client
// role against a world server and reads the rebuilt map through the exports, checks a pack with the game's region
// packfile reader, and serves an act's records as world-server history (a fake world server for this machine).
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/host_file.h"
#include "editorlink/exports/connection_exports.h"
#include "editorlink/exports/export_table.h"
#include "editorlink/exports/map_access.h"
#include "editorlink/exports/map_query_exports.h"
#include "editorlink/net/history_builder.h"
#include "editorlink/net/net_client.h"
#include "editorlink/net_frame.h"
#include "game/acts.h"
#include "platform/net/net_socket.h"
#include "tools/tool_args.h"
#include "world/game_map.h"
#include "world/sections/map_data.h"
#include "world/streaming/region_packfiles.h"

namespace {

using namespace std::chrono_literals;
const ToolArgs kArgs = {"qentara-edhost"};

int Usage(FILE* to = stderr) {
    std::fprintf(to,
                 "usage: qentara-edhost COMMAND ...\n"
                 "  exports                                 lists the editor exports resolved by name\n"
                 "  connect EDITOR_HOST WORLD_HOST PORT [--user NAME] [--guest] [--seconds S]\n"
                 "                                          runs the client role until the history is replayed and\n"
                 "                                          prints the map it made (the password comes from the\n"
                 "                                          setting QENTARA_WORLD_PASSWORD, never the command line)\n"
                 "  world-server ACT [--port P] [--seconds S] [--user N]\n"
                 "                                          serves ACT's records as history on 127.0.0.1 (30499)\n"
                 "  check-pack FILE                         reads a pack with the game's region packfile reader\n");
    return to == stderr ? kToolUsageError : 0;
}

// The export by name, as a host resolves it.
void (*Resolve(const char* name))() {
    size_t count = 0;
    const ZWExportEntry* table = ZWExportTable(&count);
    for (size_t i = 0; i < count; ++i)
        if (std::strcmp(table[i].name, name) == 0) return table[i].function;
    return nullptr;
}

int Exports() {
    size_t count = 0;
    const ZWExportEntry* table = ZWExportTable(&count);
    size_t resolved = 0;
    for (size_t i = 0; i < count; ++i) {
        const bool ok = Resolve(table[i].name) != nullptr;
        resolved += ok;
        std::printf("%-48s %s\n", table[i].name, ok ? "resolved" : "missing");
    }
    std::printf("%zu of %zu exports resolved\n", resolved, count);
    return 0;
}

std::unique_ptr<QenMap> LoadAct(const char* path) {
    std::vector<uint8_t> bytes;
    if (ReadHostFile(path, bytes, 1u << 28) != 1) {
        kArgs.Fail("ACT \"%s\" cannot be read", path);
        return nullptr;
    }
    auto map = std::make_unique<QenMap>();
    MapLoadActivating = 1;
    const auto r = ZWLoadActData(*map, bytes.data(), bytes.size());
    MapLoadActivating = 0;
    if (r.code != kZWMapDataOk) {
        kArgs.Fail("ACT \"%s\" is not map data the game reads", path);
        return nullptr;
    }
    map->SelectArea(0);
    return map;
}

std::atomic<int> g_quit{0};
void OnSignal(int) { g_quit = 1; }

// Reads frames from a peer for up to ms; the first whole frame, or empty.
std::vector<uint8_t> NextFrame(NetSocket s, ZWNetFrameReader& reader, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end && !g_quit) {
        const uint8_t* f;
        size_t total;
        const int r = reader.Next(&f, &total);
        if (r == kZWNetFrame) return std::vector<uint8_t>(f, f + total);
        if (r == kZWNetBadFrame) return {};
        if (!NetWaitReadable(s, 20)) continue;
        uint8_t* at = reader.Reserve(4096);
        const int n = NetReceive(s, at, reader.Room());
        if (n == 0 || n == kNetError) return {};
        if (n > 0) reader.Commit(size_t(n));
    }
    return {};
}

bool SendAll(NetSocket s, const std::vector<uint8_t>& m) {
    size_t at = 0;
    for (int i = 0; i < 20000 && at < m.size(); ++i) {
        const int n = NetSend(s, m.data() + at, m.size() - at);
        if (n > 0) at += size_t(n);
        else if (n == kNetWouldBlock) std::this_thread::sleep_for(1ms);
        else return false;
    }
    return at == m.size();
}

int WorldServer(const char* actPath, uint32_t port, uint32_t seconds, uint32_t user) {
    std::unique_ptr<QenMap> act = LoadAct(actPath);
    if (!act) return 1;
    ZWHistoryPart part;
    for (const ZWMessage& m : ActHistoryCommits(*act)) {
        AppendHistoryRecord(part.records, 1, m);
        ++part.count;
    }
    const ZWMessage batch = HistoryBatch({HistoryMessage(0, part, {}, 0, 0, 0, 0)});
    NetSocket listen = NetListen(kNetLoopback, uint16_t(port), 4);
    if (listen == kNetInvalidSocket) {
        std::fprintf(stderr, "qentara-edhost: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    std::printf("world server on 127.0.0.1:%u: %u history records of %s\n", unsigned(NetLocalPort(listen)), part.count,
                actPath);
    std::fflush(stdout);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!g_quit && (seconds == 0 || std::chrono::steady_clock::now() < end)) {
        NetAddress peer = {};
        NetSocket client = NetAccept(listen, &peer);
        if (client == kNetInvalidSocket) {
            std::this_thread::sleep_for(10ms);
            continue;
        }
        ZWNetFrameReader reader;
        const std::vector<uint8_t> login = NextFrame(client, reader, 5000);
        if (login.size() != 8 + 68 || LoadLE32(login.data()) != kZWNetLogin) {
            std::printf("a connection without a login: closed\n");
            NetClose(client);
            continue;
        }
        // The password is not printed; only the user name the login carries.
        char name[kZWLoginField] = {};
        std::memcpy(name, login.data() + 12, sizeof name - 1);
        std::printf("login of \"%s\": user %u, %zu history bytes sent\n", name, user, batch.size());
        std::fflush(stdout);
        SendAll(client, ZWMessageWriter(kZWNetLoginAccepted).U32(0).U32(user).Frame());
        SendAll(client, batch);
        // The client is kept until it leaves; keep-alives are read and dropped.
        while (!g_quit && (seconds == 0 || std::chrono::steady_clock::now() < end)) {
            if (NextFrame(client, reader, 200).empty() && !NetWaitReadable(client, 0)) {
                uint8_t probe;
                if (NetReceive(client, &probe, 0) == 0) break;
            }
        }
        NetClose(client);
    }
    NetClose(listen);
    return 0;
}

int Connect(const char* editorHost, const char* worldHost, uint32_t port, const char* user, bool guest,
            uint32_t seconds) {
    const char* password = std::getenv("QENTARA_WORLD_PASSWORD");
    auto map = std::make_unique<QenMap>();
    map->SelectArea(0);
    QenSetEditorMode(1);
    if (!ZWInitClient(editorHost, worldHost, int(port), user, password ? password : "", guest ? 1 : 0, nullptr,
                      nullptr)) {
        std::fprintf(stderr, "qentara-edhost: the client role did not start\n");
        return 1;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    uint32_t last = 0;
    while (!g_quit && std::chrono::steady_clock::now() < end) {
        const uint32_t status = ZWGetConnectionStatus();
        if (status != last) {
            std::printf("status 0x%06x\n", status);
            std::fflush(stdout);
            last = status;
        }
        if (status == 0x100000u) break;
        std::this_thread::sleep_for(10ms);
    }
    int rc = 1;
    if (last == 0x100000u) {
        ZWMapAccessAcquire();
        std::printf("history replayed: area %d, %d rectangles, %d edges, first rectangle uid %u, first light uid %u\n",
                    ZWMapGetArea(), ZWMapGetRectangleCount(), ZWMapGetEdgeCount(), ZWMapGetRectangleUid(0),
                    ZWMapGetLightUid(0));
        ZWMapAccessRelease();
        rc = 0;
    } else {
        std::fprintf(stderr, "qentara-edhost: no history within %u s\n", seconds);
    }
    ZWNetStopClient();
    map->ClearContents();
    return rc;
}

int CheckPack(const char* path) {
    std::vector<uint8_t> bytes;
    if (ReadHostFile(path, bytes, 1u << 30) != 1) return kArgs.Fail("FILE \"%s\" cannot be read", path);
    ZWPackLayout layout;
    std::string error;
    if (!ZWParsePackfile(bytes.data(), bytes.size(), layout, error)) {
        std::printf("%s: refused (%s)\n", path, error.c_str());
        return 1;
    }
    std::printf("%s: %u textures, %u models, %u physical representations, %u skeletons, %u animations\n", path,
                layout.textureCount, layout.assetCount, layout.tableFlag, layout.countA, layout.countB);
    for (const ZWPackLayout::Texture& t : layout.textures) std::printf("  texture %s (%u bytes)\n", t.name, t.size);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    if (IsToolHelpArgument(argv[1])) return Usage(stdout);
    if (command == "exports") return argc == 2 ? Exports() : Usage();
    if (command == "check-pack") return argc == 3 ? CheckPack(argv[2]) : Usage();
    if (command == "world-server") {
        if (argc < 3) return Usage();
        uint32_t port = kZWWorldServerPort, seconds = 0, user = 1;
        for (int i = 3; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "--port" && i + 1 < argc) {
                if (!kArgs.Unsigned("--port", argv[++i], 0, 65535, &port)) return kToolUsageError;
            } else if (a == "--seconds" && i + 1 < argc) {
                if (!kArgs.Unsigned("--seconds", argv[++i], 0, 86400, &seconds)) return kToolUsageError;
            } else if (a == "--user" && i + 1 < argc) {
                if (!kArgs.Unsigned("--user", argv[++i], 1, 1023, &user)) return kToolUsageError;
            } else {
                return Usage();
            }
        }
        return WorldServer(argv[2], port, seconds, user);
    }
    if (command == "connect") {
        if (argc < 5) return Usage();
        uint32_t port = 0, seconds = 20;
        if (!kArgs.Unsigned("PORT", argv[4], 1, 65535, &port)) return kToolUsageError;
        const char* user = "";
        bool guest = false;
        for (int i = 5; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "--user" && i + 1 < argc) user = argv[++i];
            else if (a == "--guest") guest = true;
            else if (a == "--seconds" && i + 1 < argc) {
                if (!kArgs.Unsigned("--seconds", argv[++i], 1, 3600, &seconds)) return kToolUsageError;
            } else {
                return Usage();
            }
        }
        return Connect(argv[2], argv[3], port, user, guest, seconds);
    }
    return Usage();
}
