// TCP back-end on POSIX sockets. The connection carries the line's bytes;
// nothing but the connect waits: every count, read and write first asks
// poll() with a zero time-out whether the socket is ready (poll, not select,
// which breaks past descriptor 1024). Sends use MSG_NOSIGNAL, so a peer that
// has gone away gives -24, never SIGPIPE. socketError keeps the errno of the
// last failed call. POSIX sockets need no library start-up or clean-up.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "common/platform.h"
#include "port/port_backend.h"
#include "port/port_table.h"

namespace dirir {
namespace {

enum class Ready { kNo, kYes, kFailed };

int32_t Fail(ComPort& p, int error) {
    p.socketError.store(error);
    return COM_ERR_SOCKET;
}

// Zero time-out readiness check. A pending error or a closed peer counts as
// ready: the following receive or send reports it.
Ready CheckReady(ComPort& p, short events) {
    pollfd pfd{p.socket, events, 0};
    int r;
    do {
        r = poll(&pfd, 1, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        p.socketError.store(errno);
        return Ready::kFailed;
    }
    if (r == 0) return Ready::kNo;
    if (pfd.revents & POLLNVAL) {
        p.socketError.store(EBADF);
        return Ready::kFailed;
    }
    return Ready::kYes;
}

bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// Receives (or peeks) what is there without waiting: bytes got, or -1 with
// socketError set. Nothing there yet counts as 0.
ssize_t Receive(ComPort& p, void* buffer, size_t n, int flags) {
    ssize_t r = recv(p.socket, buffer, n, flags | MSG_DONTWAIT);
    if (r >= 0) return r;
    if (WouldBlock(errno)) return 0;
    p.socketError.store(errno);
    return -1;
}

// Resolves the address text: a dotted IPv4 address, else a host name (IPv4).
// 0, or the errno-style code to keep when the name cannot be resolved.
int ResolveAddress(const char* text, in_addr& out) {
    if (inet_aton(text, &out) != 0) return 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(text, nullptr, &hints, &found);
    if (rc != 0 || !found) {
        switch (rc) {
            case EAI_SYSTEM:
                return errno ? errno : EHOSTUNREACH;
            case EAI_AGAIN:
                return EAGAIN;
            case EAI_MEMORY:
                return ENOMEM;
            default:
                return EHOSTUNREACH;
        }
    }
    out = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return 0;
}

// A blocking connect: 0, or the errno of the failure. A connect cut short by a
// signal goes on in the background (calling connect again only gives
// EALREADY), so wait for it to finish and take its outcome.
int Connect(int fd, const sockaddr_in& peer) {
    if (connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return 0;
    if (errno != EINTR) return errno;
    pollfd pfd{fd, POLLOUT, 0};
    int r;
    do {
        r = poll(&pfd, 1, -1);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return errno;
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    return error;
}

// TcpConnect: a blocking connect with the system's own time-out.
int32_t TcpConnect(ComPort& p, int32_t port, const LineSettings&, int32_t txQueueSize,
                   int32_t rxQueueSize) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        p.socketError.store(errno);
        return COM_ERR_NO_SOCKET;
    }
    auto failExit = [&](int32_t code, int error) {
        p.socketError.store(error);
        close(fd);
        return code;
    };
    int on = 1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        return failExit(COM_ERR_SOCKET, errno);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(p.tcpPort & 0xFFFF));
    if (int error = ResolveAddress(p.address, peer.sin_addr)) return failExit(COM_ERR_HOST, error);
    if (int error = Connect(fd, peer)) return failExit(COM_ERR_SOCKET, error);

    p.socket = fd;
    p.portIndex = port;
    p.txQueueSize = txQueueSize;
    p.rxQueueSize = rxQueueSize;
    p.lineErrors.store(0);
    p.socketError.store(0);
    // A negative receive queue size can have no peek buffer.
    p.peekBuffer =
        rxQueueSize < 0
            ? nullptr
            : static_cast<uint8_t*>(HeapAllocBlock(static_cast<std::size_t>(rxQueueSize), false));
    if (!p.peekBuffer) {
        close(fd);
        p.socket = -1;
        return COM_ERR_NO_MEMORY;
    }
    p.open.store(1, std::memory_order_release);
    return COM_OK;
}

int32_t TcpDisconnect(ComPort& p) {
    HeapFreeBlock(p.peekBuffer);
    p.peekBuffer = nullptr;
    p.open.store(0, std::memory_order_release);
    const int fd = p.socket;
    p.socket = -1;
    if (close(fd) != 0) return Fail(p, errno);
    return COM_OK;
}

int32_t TcpConfig(ComPort&, const LineSettings&) {
    return COM_ERR_ARGUMENT;
}

// Bytes that have arrived, peeked into the peek buffer (at most its size).
int32_t Peeked(ComPort& p, bool& failed) {
    failed = false;
    switch (CheckReady(p, POLLIN)) {
        case Ready::kNo:
            return 0;
        case Ready::kFailed:
            failed = true;
            return COM_ERR_SOCKET;
        case Ready::kYes:
            break;
    }
    ssize_t n = Receive(p, p.peekBuffer, static_cast<size_t>(p.rxQueueSize), MSG_PEEK);
    if (n < 0) {
        failed = true;
        return COM_ERR_SOCKET;
    }
    return static_cast<int32_t>(n);
}

int32_t TcpGetnRx(ComPort& p) {
    bool failed;
    return Peeked(p, failed);
}

int32_t TcpGetnTx(ComPort&) {
    return 0;
}

int32_t TcpGetfRx(ComPort& p) {
    bool failed;
    int32_t n = Peeked(p, failed);
    return failed ? n : p.rxQueueSize - n;
}

int32_t TcpGetfTx(ComPort& p) {
    return p.txQueueSize;
}

int32_t TcpGetErrors(ComPort& p) {
    return p.socketError.load();
}

int32_t TcpClearErrors(ComPort& p) {
    p.socketError.store(0);
    return COM_OK;
}

// Drops the bytes that have arrived, and only those: the count is taken
// first, so a peer that keeps sending cannot keep this call running.
int32_t TcpClearRx(ComPort& p) {
    switch (CheckReady(p, POLLIN)) {
        case Ready::kNo:
            return COM_OK;
        case Ready::kFailed:
            return COM_ERR_SOCKET;
        case Ready::kYes:
            break;
    }
    int arrived = 0;
    if (ioctl(p.socket, FIONREAD, &arrived) != 0) return Fail(p, errno);
    uint8_t sink[512];
    while (arrived > 0) {
        size_t chunk =
            static_cast<size_t>(arrived) < sizeof sink ? static_cast<size_t>(arrived) : sizeof sink;
        ssize_t r = Receive(p, sink, chunk, 0);
        if (r < 0) return COM_ERR_SOCKET;
        if (r == 0) break;
        arrived -= static_cast<int>(r);
    }
    return COM_OK;
}

int32_t TcpClearTx(ComPort&) {
    return COM_OK;
}

int32_t TcpClearTxRx(ComPort& p) {
    int32_t rc = TcpClearRx(p);
    return rc < 0 ? rc : COM_OK;
}

int32_t TcpRxChar(ComPort& p) {
    switch (CheckReady(p, POLLIN)) {
        case Ready::kNo:
            return COM_ERR_NO_DATA;
        case Ready::kFailed:
            return COM_ERR_SOCKET;
        case Ready::kYes:
            break;
    }
    uint8_t byte = 0;
    ssize_t n = Receive(p, &byte, 1, MSG_PEEK);
    if (n < 0) return COM_ERR_SOCKET;
    if (n == 0) return COM_ERR_NO_DATA;  // nothing yet, or the peer has closed
    if (Receive(p, &byte, 1, 0) < 0) return COM_ERR_SOCKET;
    return byte;
}

int32_t TcpRxData(ComPort& p, uint8_t* buffer, uint32_t n) {
    switch (CheckReady(p, POLLIN)) {
        case Ready::kNo:
            return COM_ERR_NO_DATA;
        case Ready::kFailed:
            return COM_ERR_SOCKET;
        case Ready::kYes:
            break;
    }
    ssize_t there = Receive(p, buffer, n, MSG_PEEK);
    if (there < 0) return COM_ERR_SOCKET;
    if (static_cast<uint32_t>(there) < n) return COM_ERR_NO_DATA;  // nothing taken
    if (n == 0) return COM_OK;
    ssize_t got = Receive(p, buffer, n, 0);
    if (got < 0) return COM_ERR_SOCKET;
    return static_cast<uint32_t>(got) == n ? COM_OK : COM_ERR_READ;
}

// One send of what is left, never waiting: bytes the system took, 0 when it
// took none, -1 on failure.
ssize_t Send(ComPort& p, const uint8_t* buffer, size_t n) {
    ssize_t r;
    do {
        r = send(p.socket, buffer, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (r < 0 && errno == EINTR);
    if (r >= 0) return r;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    p.socketError.store(errno);
    return -1;
}

int32_t TcpTxChar(ComPort& p, uint8_t byte) {
    switch (CheckReady(p, POLLOUT)) {
        case Ready::kNo:
            return COM_ERR_WRITE;
        case Ready::kFailed:
            return COM_ERR_SOCKET;
        case Ready::kYes:
            break;
    }
    ssize_t r = Send(p, &byte, 1);
    if (r < 0) return COM_ERR_SOCKET;
    return r == 0 ? COM_ERR_WRITE : COM_OK;
}

// Sends what the socket takes until all is sent or it takes no more right now
// (-20); bytes sent before a -20 stay sent.
int32_t TcpTxData(ComPort& p, const uint8_t* buffer, uint32_t n) {
    size_t done = 0;
    for (;;) {
        // Every byte sent is a success, even if the socket is full now: a -20
        // here would make the caller send the bytes again.
        if (done == n && n > 0) return COM_OK;
        switch (CheckReady(p, POLLOUT)) {
            case Ready::kNo:
                return COM_ERR_WRITE;
            case Ready::kFailed:
                return COM_ERR_SOCKET;
            case Ready::kYes:
                break;
        }
        if (done == n) return COM_OK;
        ssize_t r = Send(p, buffer + done, n - done);
        if (r < 0) return COM_ERR_SOCKET;
        if (r == 0) return COM_ERR_WRITE;
        done += static_cast<size_t>(r);
    }
}

int32_t TcpModemLine(ComPort&, ModemLine) {
    return 0;
}
int32_t TcpLineControl(ComPort&, LineControl, bool) {
    return COM_OK;
}

}  // namespace

const PortBackend kTcpBackend = {
    TcpConnect, TcpDisconnect, TcpConfig,      TcpGetnRx,  TcpGetnTx,    TcpGetfRx,
    TcpGetfTx,  TcpGetErrors,  TcpClearErrors, TcpClearRx, TcpClearTx,   TcpClearTxRx,
    TcpRxChar,  TcpRxData,     TcpTxChar,      TcpTxData,  TcpModemLine, TcpLineControl,
};

}  // namespace dirir
