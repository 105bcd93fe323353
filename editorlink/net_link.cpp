#include "editorlink/net_link.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/thread.h"
#include "editorlink/commit_chain.h"
#include "editorlink/exports/item_exports.h"
#include "editorlink/net/net_client.h"
#include "editorlink/net_frame.h"
#include "game/game_update.h"
#include "platform/net/net_socket.h"
#include "world/map.h"

ZWNetSettings g_ZWNetSettings = {kNetLoopback, 35001, 35002, 35003, kZWNetDefaultFrameCap, kZWNetQueueEntries};
int32_t g_ZWNetActivity = 0;

void ZWNetResetSettings() {
    g_ZWNetSettings = {kNetLoopback, 35001, 35002, 35003, kZWNetDefaultFrameCap, kZWNetQueueEntries};
}

int ZWNetParseBindText(const char* text, ZWNetSettings& settings) {
    if (!text) return 0;
    std::string address = text;
    uint32_t port = settings.tcpPort;
    const size_t colon = address.find(':');
    if (colon != std::string::npos) {
        const std::string digits = address.substr(colon + 1);
        address.resize(colon);
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
        port = uint32_t(std::stoul(digits));
        if (port == 0 || port > 65535) return 0;
    }
    uint32_t ip = 0;
    if (!NetParseAddress(address.c_str(), &ip)) return 0;
    settings.bindAddress = ip;
    settings.tcpPort = uint16_t(port);
    return 1;
}

namespace {

using namespace std::chrono_literals;
constexpr auto kLockWait = 5000ms;
constexpr int kKeepAlivePasses = 101;
constexpr int kDrainAttempts = 40;

struct QueueEntry {
    std::vector<uint8_t> bytes;
    size_t sent = 0;
};

// Socket calls and the inbox: one lock, waited for at most 5 s. The wait polls try_lock every millisecond rather
// than using a clock-based timed lock, which the thread checker of the test builds cannot see.
std::mutex g_socketLock;
// The send queue.
std::mutex g_queueLock;
std::deque<QueueEntry> g_editorQueue;
std::atomic<uint32_t> g_queueDrops{0};
std::atomic<int> g_queueFullReported{0};

struct InboxSlot {
    uint8_t* copy;
    size_t length;
};
InboxSlot g_inbox[kZWNetInboxSlots] = {};
int g_inboxWrite = 0, g_inboxRead = 0;
size_t g_inboxBytes = 0;

std::atomic<uint32_t> g_lockTimeouts{0};
std::atomic<int> g_running{0}, g_stop{0}, g_attached{0};
NamedThreadHandle g_thread = nullptr;
ZWMap* g_liveMap = nullptr;
ZWMap* g_ownedMap = nullptr;  // made by ZWNetSetLiveMap when it was given none
ZWNetMessageHandler g_inboxHandler = nullptr;

// Owned by the network thread; the datagram socket and the editor's address are read by ZWNetSendUdp under the
// socket lock.
NetSocket g_listen = kNetInvalidSocket, g_editor = kNetInvalidSocket, g_udp = kNetInvalidSocket;
NetAddress g_editorAddress = {};
ZWNetFrameReader g_reader;
std::vector<uint8_t> g_datagram;

std::mutex g_statusLock;
ZWNetStatus g_status = {};

template <class F>
bool WithSocketLock(F&& f) {
    std::unique_lock<std::mutex> lock(g_socketLock, std::try_to_lock);
    for (auto waited = 0ms; !lock.owns_lock() && waited < kLockWait; waited += 1ms) {
        std::this_thread::sleep_for(1ms);
        lock.try_lock();
    }
    if (!lock.owns_lock()) {
        // The call is skipped, never made unlocked; the network thread reports the count.
        ++g_lockTimeouts;
        return false;
    }
    f();
    return true;
}

void SetStatus(const std::function<void(ZWNetStatus&)>& f) {
    std::lock_guard<std::mutex> lock(g_statusLock);
    f(g_status);
}

void ClearQueue() {
    std::lock_guard<std::mutex> lock(g_queueLock);
    g_editorQueue.clear();
}

// Hello and keep-alive: every byte goes, with 10 ms waits on a full socket, 3001 attempts at most.
bool DirectSend(const std::vector<uint8_t>& frame) {
    size_t sent = 0;
    for (int attempt = 0; attempt < 3001 && sent < frame.size(); ++attempt) {
        int n = kNetError;
        if (!WithSocketLock([&] { n = NetSend(g_editor, frame.data() + sent, frame.size() - sent); })) return false;
        if (n >= 0) sent += size_t(n);
        else if (n == kNetWouldBlock) std::this_thread::sleep_for(10ms);
        else return false;
    }
    return sent == frame.size();
}

void Detach(const char* why) {
    if (g_editor == kNetInvalidSocket) return;
    char text[16];
    NetFormatAddress(g_editorAddress.ip, text, sizeof text);
    WithSocketLock([] {
        NetClose(g_editor);
        NetClose(g_udp);
    });
    g_attached = 0;
    g_reader.Clear();
    ClearQueue();
    SetStatus([](ZWNetStatus& s) {
        s.attached = 0;
        s.udpLocalPort = 0;
        s.receiveHeld = 0, s.receiveExpected = 8;
    });
    ConsolePrint("Editor link: editor %s detached (%s)\n", text, why);
}

void OpenDatagramSocket() {
    // A busy port moves the bind to the next one.
    for (int attempt = 0; attempt < 16; ++attempt) {
        int result = 0;
        NetSocket s = NetUdpSocket(g_ZWNetSettings.bindAddress, g_ZWNetSettings.udpLocalPort, &result);
        if (s != kNetInvalidSocket && result == 0) {
            const uint16_t port = NetLocalPort(s);
            WithSocketLock([&] { g_udp = s; });
            SetStatus([&](ZWNetStatus& st) { st.udpLocalPort = port; });
            return;
        }
        NetClose(s);
        if (result != kNetAddressInUse) {
            ConsolePrint("Editor link: Host: bind( g_sUDPSocket ) error %d\n", NetLastError());
            return;
        }
        ++g_ZWNetSettings.udpLocalPort;
    }
    ConsolePrint("Editor link: no free datagram port from %u\n", unsigned(g_ZWNetSettings.udpLocalPort));
}

void Attach(NetSocket s, const NetAddress& peer) {
    ClearQueue();
    g_reader.Clear();
    g_reader.SetCap(g_ZWNetSettings.frameCap);
    g_editorAddress = peer;
    WithSocketLock([&] { g_editor = s; });
    char text[16];
    NetFormatAddress(peer.ip, text, sizeof text);
    // The link is up before the hello goes out: an editor that has the hello finds it attached.
    OpenDatagramSocket();
    SetStatus([&](ZWNetStatus& st) {
        st.attached = 1;
        std::memcpy(st.editorAddress, text, sizeof text);
        st.lastKeepAlive = st.passes;
    });
    g_attached = 1;
    static const uint8_t kZero[16] = {};
    if (!DirectSend(ZWNetMakeFrame(kZWNetHello, kZero, 16))) {
        ConsolePrint("Editor link: the hello to %s could not be sent\n", text);
        g_attached = 0;
        WithSocketLock([] {
            NetClose(g_editor);
            NetClose(g_udp);
        });
        ClearQueue();
        SetStatus([](ZWNetStatus& st) { st.attached = 0, st.udpLocalPort = 0; });
        return;
    }
    ConsolePrint("Editor link: editor %s attached\n", text);
}

// A message for the main thread; a full inbox holds the thread until there is room.
void Deliver(const uint8_t* frame, size_t total, uint32_t pass) {
    const uint32_t id = LoadLE32(frame);
    if (id == kZWNetKeepAliveEditor || id == kZWNetKeepAliveWorld) {
        SetStatus([&](ZWNetStatus& s) { s.lastKeepAlive = pass; });
        return;
    }
    // Nothing is dropped: the thread waits in 10 ms steps until the main thread has taken messages.
    while (!ZWNetInboxPush(frame, total)) {
        if (g_stop) return;
        std::this_thread::sleep_for(10ms);
    }
}

void ReceiveDatagrams(uint32_t pass) {
    if (g_datagram.empty()) g_datagram.resize(kZWNetDatagramBuffer);
    for (;;) {
        int n = kNetWouldBlock;
        NetAddress from = {};
        if (!WithSocketLock([&] { n = g_udp == kNetInvalidSocket ? kNetWouldBlock
                                                              : NetReceiveFrom(g_udp, g_datagram.data(), g_datagram.size(), &from); }))
            return;
        if (n < 0) return;
        // Only the attached editor's datagram port is heard.
        if (from.ip != g_editorAddress.ip || from.port != g_ZWNetSettings.udpPeerPort) continue;
        if (!ZWNetCheckDatagram(g_datagram.data(), size_t(n), g_ZWNetSettings.frameCap)) continue;
        Deliver(g_datagram.data(), size_t(n), pass);
    }
}

void ReceiveStream(uint32_t pass) {
    // What the socket holds is read in one pass (up to 64 reads), so a large message is not held to one read
    // per 10 ms.
    for (int reads = 0; reads < 64; ++reads) {
        int n = kNetWouldBlock;
        uint8_t* at = g_reader.Reserve(65536);
        const size_t room = g_reader.Room();
        if (!WithSocketLock([&] { n = NetReceive(g_editor, at, room); })) return;
        if (n == 0) return Detach("connection closed by the editor");
        if (n == kNetError) return Detach("receive error");
        if (n < 0) break;
        g_reader.Commit(size_t(n));
        const uint8_t* frame = nullptr;
        size_t total = 0;
        int r;
        while ((r = g_reader.Next(&frame, &total)) == kZWNetFrame) Deliver(frame, total, pass);
        if (r == kZWNetBadFrame) {
            ConsolePrint("Editor link: frame from the editor refused (%s): connection closed\n", g_reader.Error());
            return Detach("bad frame");
        }
        if (size_t(n) < room) break;
    }
    SetStatus([](ZWNetStatus& s) {
        s.receiveHeld = g_reader.Held();
        s.receiveExpected = g_reader.Expected();
    });
}

void DrainQueue() {
    for (int attempt = 0; attempt < kDrainAttempts; ++attempt) {
        std::unique_lock<std::mutex> q(g_queueLock);
        if (g_editorQueue.empty()) return;
        QueueEntry& head = g_editorQueue.front();
        int n = kNetError;
        if (!WithSocketLock([&] { n = NetSend(g_editor, head.bytes.data() + head.sent, head.bytes.size() - head.sent); }))
            return;
        if (n == kNetWouldBlock) continue;
        if (n < 0) {
            q.unlock();
            return Detach("send error");
        }
        head.sent += size_t(n);
        if (head.sent == head.bytes.size()) g_editorQueue.pop_front();
    }
}

uint32_t NetworkThread(void*) {
    uint32_t pass = 0;
    int keepAlive = 0;
    while (!g_stop) {
        ++pass;
        const uint32_t timeouts = g_lockTimeouts.exchange(0);
        if (timeouts) ConsolePrint("Editor link: %u socket calls skipped: the socket lock was not free for 5 s\n", timeouts);
        SetStatus([&](ZWNetStatus& s) {
            s.passes = pass;
            s.skippedPasses += timeouts;
        });
        NetAddress peer = {};
        if (g_editor == kNetInvalidSocket) {
            NetSocket s = NetAccept(g_listen, &peer);
            if (s != kNetInvalidSocket) Attach(s, peer);
        } else {
            // One editor at a time: another waits in the listen backlog until this one is lost.
            if (++keepAlive >= kKeepAlivePasses) {
                keepAlive = 0;
                if (!DirectSend(ZWNetMakeFrame(kZWNetKeepAliveEditor, nullptr, 0))) Detach("keep-alive not sent");
            }
            if (g_editor != kNetInvalidSocket) ReceiveDatagrams(pass);
            if (g_editor != kNetInvalidSocket) ReceiveStream(pass);
            if (g_editor != kNetInvalidSocket) DrainQueue();
        }
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

}  // namespace

int ZWNetStartHost() {
    if (g_running) return 1;
    char text[16];
    NetFormatAddress(g_ZWNetSettings.bindAddress, text, sizeof text);
    g_listen = NetListen(g_ZWNetSettings.bindAddress, g_ZWNetSettings.tcpPort, 5);
    if (g_listen == kNetInvalidSocket) {
        ConsolePrint("Editor link: cannot listen on %s:%u (error %d)\n", text, unsigned(g_ZWNetSettings.tcpPort),
                     NetLastError());
        return 0;
    }
    g_stop = 0;
    g_queueDrops = 0;
    g_status = {};
    g_status.receiveExpected = 8;
    g_status.listenPort = NetLocalPort(g_listen);
    NamedThreadDesc desc = {};
    desc.name = "ZWNetwork";
    desc.stackSize = 0x80000;
    desc.function = NetworkThread;
    desc.priority = kThreadPriorityNormal;
    g_thread = StartNamedThread(desc);
    if (!g_thread) {
        NetClose(g_listen);
        return 0;
    }
    g_running = 1;
    ConsolePrint("Editor link: listening on %s:%u\n", text, unsigned(NetLocalPort(g_listen)));
    return 1;
}

void ZWNetStop() {
    if (!g_running) return;
    g_stop = 1;
    JoinNamedThread(g_thread);
    g_thread = nullptr;
    if (g_editor != kNetInvalidSocket) Detach("the game is ending");
    NetClose(g_listen);
    NetClose(g_udp);
    ClearQueue();
    {
        std::lock_guard<std::mutex> lock(g_socketLock);
        for (InboxSlot& s : g_inbox) {
            delete[] s.copy;
            s = {};
        }
        g_inboxRead = g_inboxWrite = 0;
        g_inboxBytes = 0;
    }
    g_running = 0;
}

int ZWNetRunning() { return g_running.load(); }

void ZWNetSetLiveMap(ZWMap* map) {
    if (!map) {
        // The engine's operator new gives the zero-filled storage the map's tables rely on.
        if (!g_ownedMap) g_ownedMap = new ZWMap;
        map = g_ownedMap;
    }
    g_liveMap = map;
    g_ZWItemCommitSink.send = ZWNetSendCommit;
}

void ZWNetClearLiveMap() {
    g_liveMap = nullptr;
    g_ZWItemCommitSink.send = nullptr;
    if (g_ownedMap) g_ownedMap->Destroy();
    delete g_ownedMap;
    g_ownedMap = nullptr;
}
void ZWNetReleaseOwnedLiveMap() {
    if (g_ownedMap && g_liveMap == g_ownedMap) ZWNetClearLiveMap();
}
ZWMap* ZWNetLiveMap() { return g_liveMap; }
void ZWNetSetInboxHandler(ZWNetMessageHandler handler) { g_inboxHandler = handler; }

int ZWNetQueueToEditor(size_t copyLength, int64_t expectedLength, const void* message) {
    if (!g_attached || !message || copyLength < 8) return 0;
    const uint8_t* m = static_cast<const uint8_t*>(message);
    if (expectedLength != -1 && uint64_t(expectedLength) != 8 + uint64_t(LoadLE32(m + 4))) {
        ConsolePrint("***ERROR*** Message Size mismatch (expected %lld(%zu) got %u)\n", (long long)expectedLength,
                     copyLength, LoadLE32(m + 4));
        DebugHook();
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(g_queueLock);
        if (g_editorQueue.size() < size_t(g_ZWNetSettings.queueEntries)) {
            g_editorQueue.push_back({std::vector<uint8_t>(m, m + copyLength), 0});
            g_queueFullReported = 0;
            return 1;
        }
    }
    ++g_queueDrops;
    SetStatus([](ZWNetStatus& s) { s.queueDrops = g_queueDrops; });
    // Once per run of refusals; the console hook itself queues, so the message goes to stderr and the log only.
    if (!g_queueFullReported.exchange(1)) {
        ConsoleForwardHook hook = SetConsoleForwardHook(nullptr);
        ConsolePrint("Editor link: the editor's send queue is full (%u messages): messages dropped\n",
                     g_ZWNetSettings.queueEntries);
        SetConsoleForwardHook(hook);
    }
    return 0;
}

int ZWNetSendUdp(const void* message, size_t length) {
    if (!message || length < 8) return 0;
    if (length > kZWNetLargeDatagram) {
        // Not forwarded: a forwarded line may be the datagram itself.
        ConsoleForwardHook hook = SetConsoleForwardHook(nullptr);
        ConsolePrint("UDP message too big: %d\n", int(length));
        SetConsoleForwardHook(hook);
    }
    // Inside an editor host the datagrams go from the client role's socket.
    if (ZWNetClientRunning()) return ZWNetClientSendUdp(message, length);
    int result = 0;
    for (int attempt = 0; attempt < 101; ++attempt) {
        int n = kNetError;
        bool locked = WithSocketLock([&] {
            if (g_udp == kNetInvalidSocket) return;
            NetAddress to = {g_editorAddress.ip, g_ZWNetSettings.udpPeerPort};
            n = NetSendTo(g_udp, to, message, length);
        });
        if (!locked) return 0;
        if (n >= 0) return 1;
        if (n != kNetWouldBlock) return result;
        std::this_thread::sleep_for(10ms);
    }
    return result;
}

void ZWNetSendCommit(const void* message, size_t length) {
    if (!EditorModeSwitch || !message || length < 8) return;
    const uint8_t* m = static_cast<const uint8_t*>(message);
    uint32_t id = LoadLE32(m);
    if (id == 0x50000000u || id == 0x50010000u) return;
    id |= IsMapWideCommitKind(id) ? 0x0FFF0000u : 0x00180000u;
    std::vector<uint8_t> copy(m, m + length);
    StoreLE32(copy.data(), id);
    // In the client role the world server keeps the commit in its history; the editor server sees the kinds
    // from 0x100 on.
    if (ZWNetClientRunning()) {
        ZWNetQueueToWorldServer(length, copy.data());
        if ((id & 0x7FFFu) >= 0x100u) ZWNetClientQueueToEditor(length, copy.data());
        return;
    }
    if ((id & 0x7FFFu) < 0x100u) return;
    ZWNetQueueToEditor(length, int64_t(length), copy.data());
}

int ZWNetInboxPush(const uint8_t* frame, size_t length) {
    if (!frame || length < 8) return 0;
    // Room is looked at before the copy is made: a full inbox costs no memory.
    bool room = false;
    WithSocketLock([&] {
        room = (g_inboxWrite + 1) % kZWNetInboxSlots != g_inboxRead &&
               (g_inboxBytes == 0 || g_inboxBytes + length <= kZWNetInboxBytes);
    });
    if (!room) return 0;
    uint8_t* copy = new (std::nothrow) uint8_t[length];
    if (!copy) return 0;
    std::memcpy(copy, frame, length);
    bool stored = false;
    WithSocketLock([&] {
        const int next = (g_inboxWrite + 1) % kZWNetInboxSlots;
        if (next == g_inboxRead || (g_inboxBytes && g_inboxBytes + length > kZWNetInboxBytes)) return;
        g_inbox[g_inboxWrite] = {copy, length};
        g_inboxWrite = next;
        g_inboxBytes += length;
        stored = true;
    });
    if (!stored) delete[] copy;
    return stored ? 1 : 0;
}

size_t ZWNetInboxBytes() {
    size_t n = 0;
    WithSocketLock([&] { n = g_inboxBytes; });
    return n;
}

int ZWNetInboxDispatch() {
    int count = 0;
    for (;;) {
        InboxSlot slot = {};
        if (!WithSocketLock([&] {
                if (g_inboxRead == g_inboxWrite) return;
                slot = g_inbox[g_inboxRead];
                g_inbox[g_inboxRead] = {};
                g_inboxRead = (g_inboxRead + 1) % kZWNetInboxSlots;
                g_inboxBytes -= slot.length;
            })) {
            ConsolePrint("Editor link: the inbox lock was not free for 5 s: its messages wait for the next frame\n");
            return count;
        }
        if (!slot.copy) return count;
        if (g_inboxHandler) g_inboxHandler(slot.copy, slot.length);
        delete[] slot.copy;
        ++count;
    }
}

int ZWNetInboxCount() {
    int n = 0;
    WithSocketLock([&] { n = (g_inboxWrite - g_inboxRead + kZWNetInboxSlots) % kZWNetInboxSlots; });
    return n;
}

ZWNetStatus ZWNetGetStatus() {
    std::lock_guard<std::mutex> lock(g_statusLock);
    return g_status;
}

int ZWNetEditorAttached() { return g_attached.load(); }

int ZWNetStatusLine(char* out, size_t size) {
    if (!out || !size) return 0;
    out[0] = 0;
    const ZWNetStatus s = ZWNetGetStatus();
    if (!s.attached) return 0;
    // A pass is about 10 ms.
    const float age = float(s.passes - s.lastKeepAlive) * 0.01f;
    if (s.receiveHeld > 0)
        std::snprintf(out, size, "Editor link: %s, keep-alive %.1f s ago, receiving %zu/%zu KB", s.editorAddress, age,
                      s.receiveHeld / 1024, s.receiveExpected / 1024);
    else
        std::snprintf(out, size, "Editor link: %s, keep-alive %.1f s ago", s.editorAddress, age);
    return 1;
}

void ZWNetSendViewRecord(const float record[8][16]) {
    if (!g_attached || !record) return;
    uint8_t payload[8 + 8 * 16 * 4];
    StoreLE32(payload, 0);
    StoreLE32(payload + 4, 16);
    std::memcpy(payload + 8, record, 8 * 16 * 4);
    const std::vector<uint8_t> m = ZWNetMakeFrame(0x20000006u, payload, sizeof payload);
    ZWNetSendUdp(m.data(), m.size());
}
