/*
 * Opens a TCP connection to a numeric address within one deadline, trying in turn each address
 * that getaddrinfo yields. connectTcp refuses anything that is not a numeric address before the
 * lookup, then hands each address to connectOnce. connectOnce ties the new socket to the stop
 * token, connects without blocking and polls for the deadline's remaining time. Each failed
 * attempt that tied a socket unties it before closing, and connectFailure maps the last attempt's
 * error code to a fixed message.
 */
#include "core/ssh/ssh_tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "core/model/failure.h"
#include "core/ssh/ssh_deadline.h"
#include "core/system/worker_threads.h"

namespace orva {

namespace {

Failure connectFailure(int error) {
    using Kind = Failure::Kind;
    // Any other code keeps its number in the text; a stop, reported as ECONNABORTED, ends up here.
    switch (error) {
        case ETIMEDOUT:
            return Failure(Kind::timedOut, QStringLiteral("Connection timed out"));
        case ECONNREFUSED:
            return Failure(Kind::refused, QStringLiteral("Connection refused"));
        case ENETUNREACH:
            return Failure(Kind::unreachable, QStringLiteral("Network is unreachable"));
        case EHOSTUNREACH:
            return Failure(Kind::unreachable, QStringLiteral("No route to host (host unreachable)"));
        default:
            return Failure(Kind::connectFailed, QStringLiteral("TCP connect failed (error %1)").arg(error));
    }
}

// True for an IPv4 address in dotted decimal (four numbers, no leading zeros) or an IPv6 address.
// getaddrinfo would also take "192.168.0.020" (as octal, .16) and "10.1" (as 10.0.0.1).
bool isNumericAddress(const QByteArray& host) {
    // Sixteen bytes hold an IPv6 address, the larger of the two forms inet_pton writes.
    unsigned char address[16];
    return ::inet_pton(AF_INET, host.constData(), address) == 1 ||
           ::inet_pton(AF_INET6, host.constData(), address) == 1;
}

// Closes a socket that was tied to the stop token.
void release(int fd, StopToken& stop) {
    stop.untie();
    ::close(fd);
}

// One attempt on one address; returns the connected socket or -1 with the error code.
int connectOnce(const addrinfo& address, const Deadline& deadline, StopToken& stop, int& error) {
    const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    stop.tie(fd);
    // Non-blocking, so connect returns EINPROGRESS and the poll below enforces the deadline
    // instead of the system's own connect timeout.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            error = errno;
            release(fd, stop);
            return -1;
        }
        pollfd watch{fd, POLLOUT, 0};
        int ready = 0;
        do {
            ready = ::poll(&watch, 1, deadline.remainingMs());
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0) {
            // A poll returning zero means the deadline ran out.
            error = ready == 0 ? ETIMEDOUT : errno;
            release(fd, stop);
            return -1;
        }
        socklen_t length = sizeof(error);
        // Once the socket is writable, SO_ERROR holds the outcome of the connect.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        // A stop shuts the connecting socket down, which wakes the poll without an error of its own.
        if (error == 0 && stop.requested()) error = ECONNABORTED;
        if (error != 0) {
            release(fd, stop);
            return -1;
        }
    }
    ::fcntl(fd, F_SETFL, flags);
    return fd;
}

}  // namespace

int connectTcp(const QString& host, int port, Milliseconds timeout, StopToken& stop) {
    const Deadline deadline(timeout);
    const QByteArray name = host.toUtf8();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    // AI_NUMERICHOST keeps getaddrinfo from resolving names, and the check before it rejects the
    // short and octal forms that getaddrinfo would still accept.
    if (!isNumericAddress(name) ||
        ::getaddrinfo(name.constData(), QByteArray::number(port).constData(), &hints, &found) != 0)
        throw Failure::withPart(Failure::Kind::hostNotFound, QStringLiteral("Failed host lookup: '%1'"),
                                host);
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);

    // Starts as a timeout, so a loop that makes no attempt, because the deadline passed or a stop
    // was asked, reports one.
    int error = ETIMEDOUT;
    // All attempts share one deadline, so later addresses get only the time earlier ones left.
    for (const addrinfo* address = found; address != nullptr && !deadline.passed() && !stop.requested();
         address = address->ai_next) {
        const int fd = connectOnce(*address, deadline, stop, error);
        if (fd >= 0) return fd;
    }
    throw connectFailure(error);
}

}  // namespace orva
