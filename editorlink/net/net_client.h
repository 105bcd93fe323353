#pragma once
// The editor link's client role: inside an editor host's process one network thread "ZWNetClient" connects to
// the editor server (the TCP port setting, 35001) and to the world server (TCP 30499 unless the host names a
// port), logs in to the world server, and hands the editor server's messages to the host's editor callback and
// the world server's to the world-server filter. Datagrams go to the editor host's port 35003 and are taken
// only from the editor host's address.
#include <cstddef>
#include <cstdint>

constexpr uint32_t kZWNetLogin = 0x8889u;
constexpr uint32_t kZWNetLoginAccepted = 0x8888u;
constexpr uint32_t kZWNetSwitchOffA = 0x8886u;
constexpr uint32_t kZWNetSwitchOffB = 0x8887u;
constexpr uint16_t kZWWorldServerPort = 30499;
constexpr size_t kZWHostField = 64;
constexpr size_t kZWLoginField = 32;

using ZWEditorCallback = void (*)(const uint8_t* message, int64_t length);

struct ZWClientConfig {
    char editorHost[kZWHostField];
    char worldHost[kZWHostField];
    uint16_t worldPort;
    char user[kZWLoginField];
    char password[kZWLoginField];  // goes to the world server in its login only; never printed
    int guest;
};

// Starts the client thread once with the stored texts; 1 when it runs, 0 with a message for a host address that
// is not dotted IPv4 text or a thread that cannot start.
int ZWNetStartClient(const ZWClientConfig& config, ZWEditorCallback editorCallback);
// Ends the thread and closes its sockets (the tests and the host's shut-down).
void ZWNetStopClient();
int ZWNetClientRunning();

// The login frame 0x8889: flags 0, user[32], password[32] ("Guest" and an empty password for a guest).
void ZWNetMakeLogin(const ZWClientConfig& config, uint8_t out[8 + 68]);
// Queues the login on the world-server queue.
void ZWNetSendLogin();
// A copy for the world server while its socket is open; length must be 8 + the payload length. 1 queued.
int ZWNetQueueToWorldServer(size_t length, const void* message);
// A copy for the editor server while connected. 1 queued.
int ZWNetClientQueueToEditor(size_t length, const void* message);
// One datagram to the editor host's datagram port (the host role's local port setting, 35003) from the client's
// datagram socket; 1 sent, 0 while there is no socket or the send fails (would-block retried, at most 101 tries).
int ZWNetClientSendDatagram(const void* message, size_t length);

struct ZWClientStatus {
    int editorConnected;
    int worldConnected;
    int loggedIn;
    int switchedOff;
    uint32_t passes;
    uint32_t datagramsRefused;  // from another address than the editor host's
    uint16_t udpLocalPort;      // the datagram socket's port, 0 none
};
ZWClientStatus ZWNetClientStatus();

// The game's start-up inside an editor host (filled by the game's shared object): makes the live map the client
// role rebuilds when none is live. ZWInitClient calls it once the main pack is set aside; empty in the tests and the
// program, where the map is made by its owner.
extern void (*g_ZWHostGameStart)();

extern "C" {
// Copies the texts with bounds (host names 63 characters, user name and password 31; longer fails the call with
// 0), mounts no main pack, stores the callbacks and starts the client role. An empty world host is 127.0.0.1; a
// world port of 0 is the default (30499, +2 with "DebugPorts"). The thread's handle, 0 on failure.
uintptr_t ZWInitClient(const char* editorHost, const char* worldHost, int worldPort, const char* user,
                       const char* password, int guest, ZWEditorCallback editorCallback,
                       void (*worldCallback)(const uint8_t* message, int64_t length));
}
