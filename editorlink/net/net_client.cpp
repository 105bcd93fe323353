#include "editorlink/net/net_client.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/file_layer.h"
#include "app/core/thread.h"
#include "editorlink/exports/camera_exports.h"
#include "editorlink/net/world_history.h"
#include "editorlink/net_frame.h"
#include "editorlink/net_link.h"
#include "platform/net/net_socket.h"
#include "world/game_map.h"
#include "world/regions/map_small_ops.h"

namespace {

using namespace std::chrono_literals;
constexpr int kKeepAlivePasses = 101;
constexpr int kDrainAttempts = 40;
constexpr int kConnectWaitMs = 50;

struct Queue {
    std::deque<std::vector<uint8_t>> entries;
    size_t sent = 0;  // bytes of the head entry gone
};

struct Connection {
    NetSocket socket = kNetInvalidSocket;
    ZWNetFrameReader reader;
    Queue queue;
    int keepAlive = 0;
    uint32_t lastKeepAlive = 0;
};

ZWClientConfig g_config = {};
ZWEditorCallback g_editorCallback = nullptr;
NetAddress g_editorAddress = {}, g_worldAddress = {};
std::atomic<int> g_running{0}, g_stop{0};
NamedThreadHandle g_thread = nullptr;

// Both queues; the sockets belong to the network thread.
std::mutex g_queueLock;
Connection g_editor, g_world;
// The datagram socket: made and read by the network thread, sent on by any thread; its handle changes and the
// sends happen under its own lock.
std::mutex g_udpLock;
NetSocket g_udp = kNetInvalidSocket;
std::vector<uint8_t> g_datagram;

std::atomic<int> g_editorConnected{0}, g_worldConnected{0}, g_loggedIn{0}, g_switchedOff{0};
std::atomic<uint32_t> g_passes{0}, g_datagramsRefused{0};
std::atomic<uint16_t> g_udpPort{0};

void ClearQueue(Connection& c) {
    std::lock_guard<std::mutex> lock(g_queueLock);
    c.queue.entries.clear();
    c.queue.sent = 0;
}

int Queue(Connection& c, const std::atomic<int>& open, size_t length, const void* message) {
    if (!message || length < 8 || !open) return 0;
    const uint8_t* m = static_cast<const uint8_t*>(message);
    if (length != 8 + size_t(LoadLE32(m + 4))) {
        ConsolePrint("***ERROR*** Message Size mismatch (expected %zu got %u)\n", length, LoadLE32(m + 4));
        DebugHook();
        return 0;
    }
    std::lock_guard<std::mutex> lock(g_queueLock);
    if (c.queue.entries.size() >= size_t(g_ZWNetSettings.queueEntries)) return 0;
    c.queue.entries.emplace_back(m, m + length);
    return 1;
}

// 0 when the connection failed.
bool Drain(Connection& c) {
    for (int attempt = 0; attempt < kDrainAttempts; ++attempt) {
        std::lock_guard<std::mutex> lock(g_queueLock);
        if (c.queue.entries.empty()) return true;
        const std::vector<uint8_t>& head = c.queue.entries.front();
        const int n = NetSend(c.socket, head.data() + c.queue.sent, head.size() - c.queue.sent);
        if (n == kNetWouldBlock) continue;
        if (n < 0) return false;
        c.queue.sent += size_t(n);
        if (c.queue.sent == head.size()) {
            c.queue.entries.pop_front();
            c.queue.sent = 0;
        }
    }
    return true;
}

void Close(Connection& c, std::atomic<int>& connected) {
    NetClose(c.socket);
    c.reader.Clear();
    connected = 0;
}

void Connect(Connection& c, const NetAddress& to, std::atomic<int>& connected) {
    c.socket = NetConnect(to, kConnectWaitMs);
    if (c.socket == kNetInvalidSocket) return;
    c.reader.Clear();
    c.reader.SetCap(g_ZWNetSettings.frameCap);
    c.keepAlive = 0;
    connected = 1;
}

void DeliverWorld(const uint8_t* frame, size_t total, uint32_t pass) {
    const uint32_t id = LoadLE32(frame);
    switch (id) {
    case kZWNetLoginAccepted:
        g_loggedIn = 1;
        ZWHistory().localUser = total >= 16 ? LoadLE32(frame + 12) : 0u;
        ZWWorldServerFilter(frame, total);
        return;
    case kZWNetSwitchOffA:
    case kZWNetSwitchOffB:
        g_switchedOff = 1;
        ConsolePrint("Editor link: the world server switched the connection off\n");
        return;
    case kZWNetKeepAliveWorld:
    case kZWNetKeepAliveEditor:
        g_world.lastKeepAlive = pass;
        return;
    default:
        ZWWorldServerFilter(frame, total);
    }
}

void DeliverEditor(const uint8_t* frame, size_t total, uint32_t pass) {
    const uint32_t id = LoadLE32(frame);
    if (id == kZWNetKeepAliveEditor || id == kZWNetKeepAliveWorld) {
        g_editor.lastKeepAlive = pass;
        return;
    }
    if (g_editorCallback) g_editorCallback(frame, int64_t(total));
}

// Reads what the socket holds; false when the connection is lost or sent a bad frame.
bool Receive(Connection& c, bool world, uint32_t pass) {
    for (int reads = 0; reads < 64; ++reads) {
        if (world && g_switchedOff) return true;
        uint8_t* at = c.reader.Reserve(65536);
        const size_t room = c.reader.Room();
        const int n = NetReceive(c.socket, at, room);
        if (n == 0 || n == kNetError) return false;
        if (n < 0) break;
        c.reader.Commit(size_t(n));
        const uint8_t* frame = nullptr;
        size_t total = 0;
        int r = kZWNetNeedMore;
        while ((world ? !g_switchedOff.load() : true) && (r = c.reader.Next(&frame, &total)) == kZWNetFrame)
            world ? DeliverWorld(frame, total, pass) : DeliverEditor(frame, total, pass);
        if (world && g_switchedOff) return true;
        if (r == kZWNetBadFrame) {
            ConsolePrint("Editor link: frame from the %s refused (%s): connection closed\n",
                         world ? "world server" : "editor server", c.reader.Error());
            return false;
        }
        if (size_t(n) < room) break;
    }
    if (world) {
        ZWHistory().receiveHeld = c.reader.Held();
        ZWHistory().receiveExpected = c.reader.Expected();
    }
    return true;
}

void ReceiveDatagrams(uint32_t pass) {
    if (g_datagram.empty()) g_datagram.resize(kZWNetDatagramBuffer);
    for (;;) {
        NetAddress from = {};
        int n;
        {
            std::lock_guard<std::mutex> lock(g_udpLock);
            n = NetReceiveFrom(g_udp, g_datagram.data(), g_datagram.size(), &from);
        }
        if (n < 0) return;
        // As in the host role: only the editor host's datagrams are heard.
        if (from.ip != g_editorAddress.ip) {
            ++g_datagramsRefused;
            continue;
        }
        if (!ZWNetCheckDatagram(g_datagram.data(), size_t(n), g_ZWNetSettings.frameCap)) continue;
        DeliverEditor(g_datagram.data(), size_t(n), pass);
    }
}

void OpenDatagramSocket() {
    for (int attempt = 0; attempt < 16; ++attempt) {
        int result = 0;
        NetSocket s = NetUdpSocket(kNetLoopback == g_editorAddress.ip ? kNetLoopback : 0u, g_ZWNetSettings.udpPeerPort,
                                   &result);
        if (s != kNetInvalidSocket && result == 0) {
            std::lock_guard<std::mutex> lock(g_udpLock);
            g_udp = s;
            g_udpPort = NetLocalPort(s);
            return;
        }
        NetClose(s);
        if (result != kNetAddressInUse) return;
        ++g_ZWNetSettings.udpPeerPort;
    }
}

void KeepAlive(Connection& c, uint32_t id) {
    if (++c.keepAlive < kKeepAlivePasses) return;
    c.keepAlive = 0;
    const std::vector<uint8_t> frame = ZWNetMakeFrame(id, nullptr, 0);
    std::lock_guard<std::mutex> lock(g_queueLock);
    c.queue.entries.push_back(frame);
}

uint32_t ClientThread(void*) {
    uint32_t pass = 0;
    while (!g_stop) {
        g_passes = ++pass;
        if (g_udp == kNetInvalidSocket) OpenDatagramSocket();
        if (g_editor.socket == kNetInvalidSocket) {
            ClearQueue(g_editor);
            Connect(g_editor, g_editorAddress, g_editorConnected);
        } else {
            KeepAlive(g_editor, kZWNetKeepAliveEditor);
            if (g_udp != kNetInvalidSocket) ReceiveDatagrams(pass);
            if (!Receive(g_editor, false, pass) || !Drain(g_editor)) Close(g_editor, g_editorConnected);
        }
        if (!g_switchedOff) {
            if (g_world.socket == kNetInvalidSocket) {
                g_loggedIn = 0;
                ClearQueue(g_world);
                Connect(g_world, g_worldAddress, g_worldConnected);
                if (g_worldConnected) ZWNetSendLogin();
            } else {
                KeepAlive(g_world, kZWNetKeepAliveWorld);
                if (!Receive(g_world, true, pass)) {
                    Close(g_world, g_worldConnected);
                    g_loggedIn = 0;
                    ZWWorldServerFilter(nullptr, 0);
                } else if (!g_switchedOff && !Drain(g_world)) {
                    Close(g_world, g_worldConnected);
                    g_loggedIn = 0;
                    ZWWorldServerFilter(nullptr, 0);
                }
            }
        }
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

bool CopyField(char* field, size_t size, const char* text) {
    const size_t n = text ? std::strlen(text) : 0;
    if (n >= size) return false;
    std::memset(field, 0, size);
    if (n) std::memcpy(field, text, n);
    return true;
}

}  // namespace

void ZWNetMakeLogin(const ZWClientConfig& config, uint8_t out[8 + 68]) {
    std::memset(out, 0, 8 + 68);
    StoreLE32(out, kZWNetLogin);
    StoreLE32(out + 4, 68);
    const char* user = config.guest ? "Guest" : config.user;
    std::memcpy(out + 12, user, std::strlen(user));
    if (!config.guest) std::memcpy(out + 44, config.password, std::strlen(config.password));
}

void ZWNetSendLogin() {
    uint8_t login[8 + 68];
    ZWNetMakeLogin(g_config, login);
    std::lock_guard<std::mutex> lock(g_queueLock);
    g_world.queue.entries.emplace_back(login, login + sizeof login);
    // The copy on the stack held the password.
    volatile uint8_t* wipe = login;
    for (size_t i = 0; i < sizeof login; ++i) wipe[i] = 0;
}

int ZWNetQueueToWorldServer(size_t length, const void* message) {
    return g_switchedOff ? 0 : Queue(g_world, g_worldConnected, length, message);
}
int ZWNetClientQueueToEditor(size_t length, const void* message) {
    return Queue(g_editor, g_editorConnected, length, message);
}

int ZWNetStartClient(const ZWClientConfig& config, ZWEditorCallback editorCallback) {
    if (g_running) return 1;
    uint32_t editorIp = 0, worldIp = 0;
    if (!NetParseAddress(config.editorHost, &editorIp) || !NetParseAddress(config.worldHost, &worldIp)) {
        ConsolePrint("Editor link: the editor and world hosts must be dotted IPv4 addresses\n");
        return 0;
    }
    g_config = config;
    g_editorCallback = editorCallback;
    g_editorAddress = {editorIp, g_ZWNetSettings.tcpPort};
    g_worldAddress = {worldIp, config.worldPort};
    g_stop = 0;
    g_switchedOff = 0;
    g_passes = 0, g_datagramsRefused = 0;
    NamedThreadDesc desc = {};
    desc.name = "ZWNetClient";
    desc.stackSize = 0x80000;
    desc.function = ClientThread;
    desc.priority = kThreadPriorityNormal;
    g_thread = StartNamedThread(desc);
    if (!g_thread) return 0;
    g_running = 1;
    ConsolePrint("Editor link: client of the editor server %s:%u and the world server %s:%u as \"%s\"\n",
                 config.editorHost, unsigned(g_ZWNetSettings.tcpPort), config.worldHost, unsigned(config.worldPort),
                 config.guest ? "Guest" : config.user);
    return 1;
}

void ZWNetStopClient() {
    if (!g_running) return;
    g_stop = 1;
    JoinNamedThread(g_thread);
    g_thread = nullptr;
    Close(g_editor, g_editorConnected);
    Close(g_world, g_worldConnected);
    {
        std::lock_guard<std::mutex> lock(g_udpLock);
        NetClose(g_udp);
        g_udp = kNetInvalidSocket;
    }
    g_udpPort = 0;
    ClearQueue(g_editor);
    ClearQueue(g_world);
    g_loggedIn = 0;
    g_switchedOff = 0;
    std::memset(&g_config, 0, sizeof g_config);
    g_running = 0;
    // The map the client made for itself goes with it; a game's live map stays.
    ZWNetReleaseOwnedLiveMap();
}

int ZWNetClientRunning() { return g_running.load(); }

int ZWNetClientSendUdp(const void* message, size_t length) {
    if (!message || length < 8 || !g_running) return 0;
    // The editor host takes the client's datagrams on the host role's local port.
    const NetAddress to = {g_editorAddress.ip, g_ZWNetSettings.udpLocalPort};
    for (int attempt = 0; attempt < 101; ++attempt) {
        int n;
        {
            std::lock_guard<std::mutex> lock(g_udpLock);
            if (g_udp == kNetInvalidSocket) return 0;
            n = NetSendTo(g_udp, to, message, length);
        }
        if (n >= 0) return 1;
        if (n != kNetWouldBlock) return 0;
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

ZWClientStatus ZWNetClientStatus() {
    return {g_editorConnected.load(), g_worldConnected.load(), g_loggedIn.load(), g_switchedOff.load(),
            g_passes.load(), g_datagramsRefused.load(), g_udpPort.load()};
}

void (*g_ZWHostGameStart)() = nullptr;

extern "C" uintptr_t ZWInitClient(const char* editorHost, const char* worldHost, int worldPort, const char* user,
                                  const char* password, int guest, ZWEditorCallback editorCallback,
                                  void (*worldCallback)(const uint8_t* message, int64_t length)) {
    ZWClientConfig config = {};
    // A world server other than this machine is only reached when the host names it.
    const char* world = worldHost && *worldHost ? worldHost : "127.0.0.1";
    if (!CopyField(config.editorHost, sizeof config.editorHost, editorHost && *editorHost ? editorHost : "127.0.0.1") ||
        !CopyField(config.worldHost, sizeof config.worldHost, world) ||
        !CopyField(config.user, sizeof config.user, user) ||
        !CopyField(config.password, sizeof config.password, password)) {
        ConsolePrint("Editor link: a host name, the user name or the password is too long\n");
        return 0;
    }
    if (worldPort < 0 || worldPort > 65535) return 0;
    config.worldPort = uint16_t(worldPort ? worldPort : kZWWorldServerPort + (g_CommandLine.debugPorts ? 2 : 0));
    config.guest = guest ? 1 : 0;
    MountMainPack("");
    g_ZWEditorLink.pick = ZWPickModelPart;
    if (g_ZWHostGameStart) g_ZWHostGameStart();
    // The history replays and the item commits act on the game's live map, or on a map of their own without one.
    ZWNetSetLiveMap(GetLiveMap());
    ZWSetWorldServerCallback(worldCallback);
    const int started = ZWNetStartClient(config, editorCallback);
    if (!started) ZWNetReleaseOwnedLiveMap();
    volatile char* wipe = config.password;
    for (size_t i = 0; i < sizeof config.password; ++i) wipe[i] = 0;
    return started ? reinterpret_cast<uintptr_t>(g_thread) : 0;
}
