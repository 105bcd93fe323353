// qentara-edhost: a small editor host. It loads the game's shared object (the build folder's own
// "libqentaragame.so", never a path from outside) and drives it through the editor exports it resolves by name, as
// a level editor's host does: it lists the exports, runs the client role against a world server and reads the
// rebuilt map, and rebuilds an asset into its pack. Beside that it checks a pack with the game's region packfile
// reader and serves an act's records as world-server history (a fake world server for this machine); those two use
// the engine linked into the tool itself.
#include <atomic>
#include <chrono>
#include <csignal>
#include <dlfcn.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/host_file.h"
#include "editorlink/assetbuild/asset_build.h"
#include "editorlink/assetbuild/asset_build_log.h"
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
                 "  build-asset DATA_DIR GROUP ASSET [--targets MASK] [--dry-run] [--convert-only] [--pack PATH]\n"
                 "                                          rebuilds an asset of the act in DATA_DIR (read loose) into\n"
                 "                                          its pack and prints the build log\n"
                 "  check-pack FILE                         reads a pack with the game's region packfile reader\n");
    return to == stderr ? kToolUsageError : 0;
}

// The game's shared object, loaded once; its exports by name.
void* GameLibrary() {
    static void* handle = [] {
        void* h = dlopen(QENTARA_GAME_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!h) std::fprintf(stderr, "qentara-edhost: cannot load the game's shared object: %s\n", dlerror());
        return h;
    }();
    return handle;
}

void* Resolve(const char* name) { return GameLibrary() ? dlsym(GameLibrary(), name) : nullptr; }

// The export of the game's object with the type the game declares for it; null when the object lacks it.
#define GAME_EXPORT(name) reinterpret_cast<decltype(&name)>(Resolve(#name))

// Leaves without running the game's static destructors under its network thread, as a host ends.
[[noreturn]] void Leave(int rc) {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(rc);
}

int Exports() {
    if (!GameLibrary()) return 1;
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

// The act's records as one history batch, and a listening socket on 127.0.0.1:port (0 a free port).
struct WorldServerSetup {
    NetSocket listen = kNetInvalidSocket;
    ZWMessage batch;
    uint32_t records = 0;
};

bool OpenWorldServer(const char* actPath, uint32_t port, WorldServerSetup& out) {
    std::unique_ptr<QenMap> act = LoadAct(actPath);
    if (!act) return false;
    ZWHistoryPart part;
    for (const ZWMessage& m : ActHistoryCommits(*act)) {
        AppendHistoryRecord(part.records, 1, m);
        ++part.count;
    }
    out.records = part.count;
    out.batch = HistoryBatch({HistoryMessage(0, part, {}, 0, 0, 0, 0)});
    out.listen = NetListen(kNetLoopback, uint16_t(port), 4);
    if (out.listen == kNetInvalidSocket) {
        std::fprintf(stderr, "qentara-edhost: cannot listen on 127.0.0.1:%u\n", port);
        return false;
    }
    return true;
}

void ServeWorld(const WorldServerSetup& setup, uint32_t seconds, uint32_t user, bool quiet) {
    const ZWMessage& batch = setup.batch;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!g_quit && (seconds == 0 || std::chrono::steady_clock::now() < end)) {
        NetAddress peer = {};
        NetSocket client = NetAccept(setup.listen, &peer);
        if (client == kNetInvalidSocket) {
            std::this_thread::sleep_for(10ms);
            continue;
        }
        ZWNetFrameReader reader;
        const std::vector<uint8_t> login = NextFrame(client, reader, 5000);
        if (login.size() != 8 + 68 || LoadLE32(login.data()) != kZWNetLogin) {
            if (!quiet) std::printf("a connection without a login: closed\n");
            NetClose(client);
            continue;
        }
        // The password is not printed; only the user name the login carries.
        char name[kZWLoginField] = {};
        std::memcpy(name, login.data() + 12, sizeof name - 1);
        if (!quiet) std::printf("login of \"%s\": user %u, %zu history bytes sent\n", name, user, batch.size());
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
}

int WorldServer(const char* actPath, uint32_t port, uint32_t seconds, uint32_t user) {
    WorldServerSetup setup;
    if (!OpenWorldServer(actPath, port, setup)) return 1;
    std::printf("world server on 127.0.0.1:%u: %u history records of %s\n", unsigned(NetLocalPort(setup.listen)),
                setup.records, actPath);
    std::fflush(stdout);
    ServeWorld(setup, seconds, user, false);
    NetClose(setup.listen);
    return 0;
}

// The client role of the game's object against a world server, until the history is in; 1 when it is.
bool StartClient(const char* editorHost, const char* worldHost, uint32_t port, const char* user, bool guest,
                 uint32_t seconds, bool quiet) {
    const auto setEditorMode = GAME_EXPORT(QenSetEditorMode);
    const auto initClient = GAME_EXPORT(ZWInitClient);
    const auto status = GAME_EXPORT(ZWGetConnectionStatus);
    if (!setEditorMode || !initClient || !status) {
        std::fprintf(stderr, "qentara-edhost: the game's object lacks the connection exports\n");
        return false;
    }
    const char* password = std::getenv("QENTARA_WORLD_PASSWORD");
    setEditorMode(1);
    if (!initClient(editorHost, worldHost, int(port), user, password ? password : "", guest ? 1 : 0, nullptr,
                    nullptr)) {
        std::fprintf(stderr, "qentara-edhost: the client role did not start\n");
        return false;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    uint32_t last = 0;
    while (!g_quit && std::chrono::steady_clock::now() < end) {
        const uint32_t now = status();
        if (now != last && !quiet) std::printf("status 0x%06x\n", now);
        last = now;
        if (now == 0x100000u) return true;
        std::this_thread::sleep_for(10ms);
    }
    std::fprintf(stderr, "qentara-edhost: no history within %u s\n", seconds);
    return false;
}

int Connect(const char* editorHost, const char* worldHost, uint32_t port, const char* user, bool guest,
            uint32_t seconds) {
    if (!GameLibrary()) return 1;
    if (!StartClient(editorHost, worldHost, port, user, guest, seconds, false)) Leave(1);
    const auto acquire = GAME_EXPORT(ZWMapAccessAcquire);
    const auto release = GAME_EXPORT(ZWMapAccessRelease);
    const auto area = GAME_EXPORT(ZWMapGetArea);
    const auto rects = GAME_EXPORT(ZWMapGetRectangleCount);
    const auto edges = GAME_EXPORT(ZWMapGetEdgeCount);
    const auto rectUid = GAME_EXPORT(ZWMapGetRectangleUid);
    const auto lightUid = GAME_EXPORT(ZWMapGetLightUid);
    if (!acquire || !release || !area || !rects || !edges || !rectUid || !lightUid) Leave(1);
    acquire();
    std::printf("history replayed: area %d, %d rectangles, %d edges, first rectangle uid %u, first light uid %u\n",
                area(), rects(), edges(), rectUid(0), lightUid(0));
    release();
    if (const auto stop = GAME_EXPORT(ZWStop)) stop();
    Leave(0);
}

// The host's asset build: the act in DATA_DIR is served as history to the game's object, which reads the folder
// loose (it becomes the working folder, so it is also the asset root and holds "utils/convertDlls"); the build
// runs under the map access lock and both log channels are printed.
int BuildAsset(const char* dataDir, uint32_t group, uint32_t asset, uint32_t targets, int mode, bool dryRun,
               const char* packName) {
    if (chdir(dataDir) != 0) return kArgs.Fail("DATA_DIR \"%s\" cannot be entered", dataDir);
    if (!GameLibrary()) return 1;
    static WorldServerSetup setup;
    if (!OpenWorldServer("Act1.dat", 0, setup)) Leave(1);
    const uint32_t port = NetLocalPort(setup.listen);
    std::thread([] { ServeWorld(setup, 0, 1, true); }).detach();
    if (!StartClient("127.0.0.1", "127.0.0.1", port, "designer", false, 60, true)) Leave(1);
    const auto acquire = GAME_EXPORT(ZWMapAccessAcquire);
    const auto release = GAME_EXPORT(ZWMapAccessRelease);
    const auto build = GAME_EXPORT(_ZWBuildAsset);
    const auto log = GAME_EXPORT(ZWAssetBuildHasString);
    if (!acquire || !release || !build || !log) {
        std::fprintf(stderr, "qentara-edhost: the game's object lacks the asset build exports\n");
        Leave(1);
    }
    acquire();
    const int done = build(int(group), int(asset), mode, targets, dryRun ? 1 : 0, packName);
    release();
    std::vector<char> text(kZWAssetLogSize);
    for (int channel = 0; channel < 2; ++channel)
        if (log(channel, text.data())) std::fputs(text.data(), stdout);
    std::printf("asset build %s\n", done ? "done" : "failed");
    Leave(done ? 0 : 1);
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
    if (command == "build-asset") {
        if (argc < 5) return Usage();
        uint32_t group = 0, asset = 0, targets = 1;
        if (!kArgs.Unsigned("GROUP", argv[3], 0, 127, &group) || !kArgs.Unsigned("ASSET", argv[4], 0, 1u << 20, &asset))
            return kToolUsageError;
        int mode = 2;
        bool dryRun = false;
        const char* packName = nullptr;
        for (int i = 5; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "--targets" && i + 1 < argc) {
                if (!kArgs.Unsigned("--targets", argv[++i], 1, 63, &targets)) return kToolUsageError;
            } else if (a == "--dry-run") {
                dryRun = true;
            } else if (a == "--convert-only") {
                mode = 0;
            } else if (a == "--pack" && i + 1 < argc) {
                packName = argv[++i];
            } else {
                return Usage();
            }
        }
        return BuildAsset(argv[2], group, asset, targets, mode, dryRun, packName);
    }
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
