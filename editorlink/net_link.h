#pragma once
// The editor link's transport, host role: one network thread "ZWNetwork" owns every socket. It listens for
// one editor on TCP (loopback unless the bind address names another), greets it with the hello, keeps the
// link alive, takes the editor's datagrams (from the attached editor's address only), and hands every message
// to the main thread through a 128-slot inbox that the frame's editor hook empties.
#include <cstddef>
#include <cstdint>

class ZWMap;

struct ZWNetSettings {
    uint32_t bindAddress;    // host order; 127.0.0.1 unless the command line names another
    uint16_t tcpPort;        // 35001
    uint16_t udpPeerPort;    // 35002: the editor's datagram port
    uint16_t udpLocalPort;   // 35003; raised by 1 after each bind refused as in use
    uint32_t frameCap;       // largest payload taken from a peer (kZWNetDefaultFrameCap, 16 MiB)
    uint32_t queueEntries;   // bound of the editor's send queue (2048)
};
extern ZWNetSettings g_ZWNetSettings;
void ZWNetResetSettings();

constexpr int kZWNetInboxSlots = 128;
// The bytes the inbox's copies may hold together; a message that would pass it waits for the main thread (one
// message always goes into an empty inbox, however large).
constexpr size_t kZWNetInboxBytes = size_t(16) << 20;
constexpr int kZWNetQueueEntries = 2048;

// "ADDRESS" or "ADDRESS:PORT" (dotted IPv4) into the bind address and the TCP port; 0 for bad text.
int ZWNetParseBindText(const char* text, ZWNetSettings& settings);

// Starts the network thread once; 1 when it runs (or already ran), 0 with a message when the listening socket
// or the thread cannot be made.
int ZWNetStartHost();
// Stops the thread, closes every socket and frees the queues and the inbox.
void ZWNetStop();
int ZWNetRunning();

// Records the map that commits and replays act on (a new, empty map when none is given, kept until
// ZWNetClearLiveMap) and installs ZWNetSendCommit as the hook of the map's outgoing commits (the item
// exports' commit sink).
void ZWNetSetLiveMap(ZWMap* map);
ZWMap* ZWNetLiveMap();
// Forgets the map (freeing one it made) and the outgoing-commit hook: the game's shut-down.
void ZWNetClearLiveMap();
// ZWNetClearLiveMap when the live map is the one ZWNetSetLiveMap made (the client role's own, without a game map).
void ZWNetReleaseOwnedLiveMap();

// The main thread's handler of inbox messages (message, total length).
using ZWNetMessageHandler = void (*)(const uint8_t* message, size_t length);
void ZWNetSetInboxHandler(ZWNetMessageHandler handler);

// Queues a copy of copyLength bytes for the editor while one is attached. expectedLength, unless -1, must be
// 8 + the header's payload length (an internal error otherwise). 1 queued; 0 when no editor is attached, the
// sizes disagree or the queue is full (a drop is counted and reported once).
int ZWNetQueueToEditor(size_t copyLength, int64_t expectedLength, const void* message);
// One datagram to the attached editor's datagram port; 0 when there is no datagram socket.
int ZWNetSendUdp(const void* message, size_t length);
// The map's outgoing-commit hook: only in editor mode; ids 0x50000000 and 0x50010000 never go.
void ZWNetSendCommit(const void* message, size_t length);

// Network thread: a copy of the frame into the inbox. 0 when the ring is full (127 wait), the copies would pass
// kZWNetInboxBytes, or there is no memory.
int ZWNetInboxPush(const uint8_t* frame, size_t length);
// The bytes the inbox's copies hold.
size_t ZWNetInboxBytes();
// Main thread, once per frame: hands every waiting message to the handler, then frees it. Returns the count.
int ZWNetInboxDispatch();
int ZWNetInboxCount();

struct ZWNetStatus {
    int attached;
    char editorAddress[16];
    uint32_t passes;
    uint32_t lastKeepAlive;     // pass of the editor's last keep-alive
    size_t receiveHeld, receiveExpected;
    uint32_t queueDrops;
    uint32_t skippedPasses;     // passes skipped after a lock time-out
    uint16_t udpLocalPort;      // the port the datagram socket is bound to, 0 none
    uint16_t listenPort;        // the listening port
};
ZWNetStatus ZWNetGetStatus();
int ZWNetEditorAttached();

// The link's status line while an editor is attached: its address, the keep-alive age, the kilobytes of a
// message under way; 0 (out empty) with none attached.
int ZWNetStatusLine(char* out, size_t size);
// The renderer's eight-record view table to the editor as a datagram (0x20000006: 0, 16, then the records).
void ZWNetSendViewRecord(const float record[8][16]);

// Activity level the status line shows: set to 256 by each message, decays per frame.
extern int32_t g_ZWNetActivity;
