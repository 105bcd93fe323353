#include "platform/net/net_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

thread_local int t_lastError = 0;

sockaddr_in ToSockaddr(uint32_t ip, uint16_t port) {
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    a.sin_port = htons(port);
    return a;
}

int MakeNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

int Failure() {
    t_lastError = errno;
    return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? kNetWouldBlock : kNetError;
}

}  // namespace

int NetParseAddress(const char* text, uint32_t* ip) {
    if (!text || !ip) return 0;
    // Four decimal parts of 0-255, nothing else: inet_pton's dotted form.
    in_addr a = {};
    if (inet_pton(AF_INET, text, &a) != 1) return 0;
    *ip = ntohl(a.s_addr);
    return 1;
}

void NetFormatAddress(uint32_t ip, char* out, size_t size) {
    if (!out || !size) return;
    std::snprintf(out, size, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 255u, (ip >> 8) & 255u, ip & 255u);
}

NetSocket NetListen(uint32_t ip, uint16_t port, int backlog) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Failure(), kNetInvalidSocket;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = ToSockaddr(ip, port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0 || !MakeNonBlocking(fd)) {
        Failure();
        close(fd);
        return kNetInvalidSocket;
    }
    return fd;
}

NetSocket NetAccept(NetSocket listener, NetAddress* peer) {
    sockaddr_in a = {};
    socklen_t n = sizeof a;
    int fd = accept4(listener, reinterpret_cast<sockaddr*>(&a), &n, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return Failure(), kNetInvalidSocket;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (peer) peer->ip = ntohl(a.sin_addr.s_addr), peer->port = ntohs(a.sin_port);
    return fd;
}

NetSocket NetConnect(const NetAddress& to, int timeoutMs) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return Failure(), kNetInvalidSocket;
    sockaddr_in a = ToSockaddr(to.ip, to.port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (errno != EINPROGRESS) {
            Failure();
            close(fd);
            return kNetInvalidSocket;
        }
        pollfd p = {fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        if (poll(&p, 1, timeoutMs) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            t_lastError = err ? err : ETIMEDOUT;
            close(fd);
            return kNetInvalidSocket;
        }
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

NetSocket NetUdpSocket(uint32_t ip, uint16_t port, int* result) {
    if (result) *result = 0;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        if (result) *result = kNetError;
        return Failure(), kNetInvalidSocket;
    }
    if (port != 0xFFFF) {
        sockaddr_in a = ToSockaddr(ip, port);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            t_lastError = errno;
            if (result) *result = errno == EADDRINUSE ? kNetAddressInUse : kNetError;
        }
    }
    return fd;
}

uint16_t NetLocalPort(NetSocket s) {
    sockaddr_in a = {};
    socklen_t n = sizeof a;
    if (s < 0 || getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0) return 0;
    return ntohs(a.sin_port);
}

int NetSend(NetSocket s, const void* data, size_t size) {
    ssize_t n = send(s, data, size, MSG_NOSIGNAL);
    return n >= 0 ? int(n) : Failure();
}

int NetReceive(NetSocket s, void* data, size_t size) {
    ssize_t n = recv(s, data, size, 0);
    return n >= 0 ? int(n) : Failure();
}

int NetSendTo(NetSocket s, const NetAddress& to, const void* data, size_t size) {
    sockaddr_in a = ToSockaddr(to.ip, to.port);
    ssize_t n = sendto(s, data, size, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return n >= 0 ? int(n) : Failure();
}

int NetReceiveFrom(NetSocket s, void* data, size_t size, NetAddress* from) {
    sockaddr_in a = {};
    socklen_t n = sizeof a;
    ssize_t r = recvfrom(s, data, size, 0, reinterpret_cast<sockaddr*>(&a), &n);
    if (r < 0) return Failure();
    if (from) from->ip = ntohl(a.sin_addr.s_addr), from->port = ntohs(a.sin_port);
    return int(r);
}

int NetWaitReadable(NetSocket s, int timeoutMs) {
    pollfd p = {s, POLLIN, 0};
    return poll(&p, 1, timeoutMs) == 1 && (p.revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0;
}

void NetClose(NetSocket& s) {
    if (s >= 0) close(s);
    s = kNetInvalidSocket;
}

int NetLastError() { return t_lastError; }
