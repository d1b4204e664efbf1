// NetworkNames on macOS: the system's DNS-SD (mDNSResponder) through dns_sd.h.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <unistd.h>
#include <dns_sd.h>

#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/scan/network_names_backend.h"

namespace orva {

namespace {

constexpr const char* kWorkstations = "_workstation._tcp";

// The reverse name of an IPv4 address (host byte order): 40.6.200.10.in-addr.arpa.
std::string reverseName(quint32 address) {
    std::string name;
    for (int shift = 0; shift < 32; shift += 8) name += std::to_string((address >> shift) & 0xff) + '.';
    return name + "in-addr.arpa.";
}

// A domain name in the uncompressed wire form of a PTR record's data, as dotted text; empty when the
// data is not one.
std::string wireName(const unsigned char* data, uint16_t length) {
    std::string name;
    for (size_t at = 0; at < length;) {
        const unsigned label = data[at++];
        if (label == 0) return name;
        if (label > 63 || at + label > length) return {};
        name.append(reinterpret_cast<const char*>(data + at), label).push_back('.');
        at += label;
    }
    return {};
}

QString addressText(const sockaddr* address) {
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
    char text[INET_ADDRSTRLEN];
    if (!inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text)) return {};
    return QString::fromLatin1(text);
}

// One connection to mDNSResponder, shared by the browse and every lookup, served by a thread of its own
// that waits on the connection's socket and on a pipe through which the owner's thread wakes it. The
// owner never waits for the thread, which lets go of the backend when it ends.
class DnsSdNames final : public NetworkNames::Backend, public std::enable_shared_from_this<DnsSdNames> {
public:
    DnsSdNames(std::shared_ptr<NetworkNames::Mailbox> mailbox, int maxLookups)
        : _mailbox(std::move(mailbox)), _lookupsLeft(maxLookups) {}

    ~DnsSdNames() override {
        for (const int fd : _wake)
            if (fd >= 0) ::close(fd);
    }

    bool start() {
        if (::pipe(_wake) != 0) return false;
        for (const int fd : _wake) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
        std::thread(&DnsSdNames::run, shared_from_this()).detach();
        return true;
    }

    void lookUp(quint32 address) override {
        {
            const std::lock_guard<std::mutex> lock(_mutex);
            _requests.push_back(address);
        }
        wake();
    }

    void stop() override {
        {
            const std::lock_guard<std::mutex> lock(_mutex);
            _stopping = true;
        }
        wake();
    }

private:
    void wake() {
        const char byte = 0;
        (void)!::write(_wake[1], &byte, 1);  // a full pipe is awake already
    }

    bool stopping() {
        const std::lock_guard<std::mutex> lock(_mutex);
        return _stopping;
    }

    static void run(std::shared_ptr<DnsSdNames> self) {
        // Fails at once where mDNSResponder does not answer.
        if (DNSServiceCreateConnection(&self->_connection) != kDNSServiceErr_NoError) return;
        DNSServiceRef browse = self->_connection;
        if (DNSServiceBrowse(&browse, kDNSServiceFlagsShareConnection, kDNSServiceInterfaceIndexAny, kWorkstations,
                             "local.", &DnsSdNames::onService, self.get()) == kDNSServiceErr_NoError)
            self->serve();
        // Ends the browse and every lookup on the connection with it.
        DNSServiceRefDeallocate(self->_connection);
    }

    void serve() {
        const int daemon = DNSServiceRefSockFD(_connection);
        while (!stopping()) {
            takeRequests();
            fd_set ready;
            FD_ZERO(&ready);
            FD_SET(daemon, &ready);
            FD_SET(_wake[0], &ready);
            if (::select(std::max(daemon, _wake[0]) + 1, &ready, nullptr, nullptr, nullptr) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (FD_ISSET(_wake[0], &ready)) {
                char bytes[64];
                while (::read(_wake[0], bytes, sizeof bytes) > 0) {
                }
            }
            // The daemon closed the connection or sent what cannot be read: nothing more will answer.
            if (FD_ISSET(daemon, &ready) && DNSServiceProcessResult(_connection) != kDNSServiceErr_NoError) return;
        }
    }

    void takeRequests() {
        std::vector<quint32> requests;
        {
            const std::lock_guard<std::mutex> lock(_mutex);
            requests.swap(_requests);
        }
        for (const quint32 address : requests) {
            if (!spendLookup()) return;
            DNSServiceRef query = _connection;
            // Multicast on the local links only, never a unicast DNS server's reverse zone.
            DNSServiceQueryRecord(&query, kDNSServiceFlagsShareConnection | kDNSServiceFlagsForceMulticast,
                                  kDNSServiceInterfaceIndexAny, reverseName(address).c_str(), kDNSServiceType_PTR,
                                  kDNSServiceClass_IN, &DnsSdNames::onReverse, this);
        }
    }

    bool spendLookup() {
        if (_lookupsLeft <= 0) return false;
        --_lookupsLeft;
        return true;
    }

    static void onService(DNSServiceRef, DNSServiceFlags flags, uint32_t interface, DNSServiceErrorType error,
                          const char* name, const char* type, const char* domain, void* context) {
        auto* self = static_cast<DnsSdNames*>(context);
        if (error != kDNSServiceErr_NoError || !(flags & kDNSServiceFlagsAdd) || !self->spendLookup()) return;
        DNSServiceRef resolve = self->_connection;
        DNSServiceResolve(&resolve, kDNSServiceFlagsShareConnection, interface, name, type, domain,
                          &DnsSdNames::onResolved, self);
    }

    static void onResolved(DNSServiceRef resolve, DNSServiceFlags, uint32_t interface, DNSServiceErrorType error,
                           const char*, const char* hostTarget, uint16_t, uint16_t, const unsigned char*,
                           void* context) {
        auto* self = static_cast<DnsSdNames*>(context);
        if (error == kDNSServiceErr_NoError && hostTarget) {
            DNSServiceRef addresses = self->_connection;
            DNSServiceGetAddrInfo(&addresses, kDNSServiceFlagsShareConnection, interface, kDNSServiceProtocol_IPv4,
                                  hostTarget, &DnsSdNames::onAddress, self);
        }
        DNSServiceRefDeallocate(resolve);  // one answer is all a scan needs
    }

    static void onAddress(DNSServiceRef query, DNSServiceFlags flags, uint32_t, DNSServiceErrorType error,
                          const char* hostName, const sockaddr* address, uint32_t, void* context) {
        auto* self = static_cast<DnsSdNames*>(context);
        if (error == kDNSServiceErr_NoError && (flags & kDNSServiceFlagsAdd) && address &&
            address->sa_family == AF_INET && hostName)
            self->_mailbox->deliver(addressText(address), QString::fromUtf8(hostName));
        DNSServiceRefDeallocate(query);
    }

    static void onReverse(DNSServiceRef query, DNSServiceFlags flags, uint32_t, DNSServiceErrorType error,
                          const char* fullName, uint16_t, uint16_t, uint16_t length, const void* data, uint32_t,
                          void* context) {
        auto* self = static_cast<DnsSdNames*>(context);
        if (error == kDNSServiceErr_NoError && (flags & kDNSServiceFlagsAdd) && fullName) {
            // The address is read back from the name asked for: d.c.b.a.in-addr.arpa.
            const QStringList parts = QString::fromLatin1(fullName).split(u'.');
            const std::string name = wireName(static_cast<const unsigned char*>(data), length);
            if (parts.size() >= 4 && !name.empty())
                self->_mailbox->deliver(parts[3] + u'.' + parts[2] + u'.' + parts[1] + u'.' + parts[0],
                                        QString::fromUtf8(name.c_str()));
        }
        DNSServiceRefDeallocate(query);
    }

    std::shared_ptr<NetworkNames::Mailbox> _mailbox;
    int _wake[2] = {-1, -1};
    std::mutex _mutex;  // guards the two fields below
    std::vector<quint32> _requests;
    bool _stopping = false;
    // Touched on the thread only.
    int _lookupsLeft;
    DNSServiceRef _connection = nullptr;
};

}  // namespace

std::shared_ptr<NetworkNames::Backend> startNameBackend(std::shared_ptr<NetworkNames::Mailbox> mailbox,
                                                        int maxLookups) {
    auto names = std::make_shared<DnsSdNames>(std::move(mailbox), maxLookups);
    if (!names->start()) return nullptr;
    return names;
}

}  // namespace orva
