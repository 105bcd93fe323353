#pragma once
// Non-blocking IPv4 sockets for the editor link. Addresses are dotted-decimal text or host-order
// numbers; no name look-up is made. Every call returns a NetResult: a count of bytes (>= 0), or
// kNetWouldBlock, or kNetError (the system's error is in NetLastError).
#include <cstddef>
#include <cstdint>

using NetSocket = int;
constexpr NetSocket kNetInvalidSocket = -1;
constexpr int kNetWouldBlock = -1;
constexpr int kNetError = -2;
constexpr int kNetAddressInUse = -3;

constexpr uint32_t kNetLoopback = 0x7F000001u;  // 127.0.0.1, host order

struct NetAddress {
    uint32_t ip;    // host order
    uint16_t port;  // host order
};

// Dotted-decimal IPv4 text to a host-order address; 0 for text that is not one.
int NetParseAddress(const char* text, uint32_t* ip);
// "%d.%d.%d.%d" into out (at least 16 bytes).
void NetFormatAddress(uint32_t ip, char* out, size_t size);

// A listening TCP socket bound to ip:port (port 0: one the system chooses), non-blocking.
NetSocket NetListen(uint32_t ip, uint16_t port, int backlog);
// The accepted connection, non-blocking, with its peer; kNetInvalidSocket when none waits.
NetSocket NetAccept(NetSocket listener, NetAddress* peer);
// A blocking connect with a time-out in milliseconds; the socket is non-blocking afterwards.
NetSocket NetConnect(const NetAddress& to, int timeoutMs);
// A UDP socket, non-blocking; bound to ip:port unless port is 0xFFFF (unbound). On a busy port
// *result is kNetAddressInUse and the socket stays open unbound.
NetSocket NetUdpSocket(uint32_t ip, uint16_t port, int* result);
// The local port of a bound socket; 0 when unknown.
uint16_t NetLocalPort(NetSocket s);

int NetSend(NetSocket s, const void* data, size_t size);
int NetReceive(NetSocket s, void* data, size_t size);  // 0: the peer closed
int NetSendTo(NetSocket s, const NetAddress& to, const void* data, size_t size);
int NetReceiveFrom(NetSocket s, void* data, size_t size, NetAddress* from);
// Waits up to timeoutMs for the socket to become readable: 1 readable, 0 not.
int NetWaitReadable(NetSocket s, int timeoutMs);
void NetClose(NetSocket& s);
int NetLastError();
