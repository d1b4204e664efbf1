// NetworkNames on Linux: the desktop's Avahi daemon through libavahi-client, over the system bus.
#include <fcntl.h>
#include <unistd.h>
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/defs.h>
#include <avahi-common/simple-watch.h>

#include <QtEndian>
#include <thread>
#include <utility>
#include <vector>

#include "core/scan/network_names_backend.h"

namespace orva {

namespace {

constexpr const char* kWorkstations = "_workstation._tcp";

// Answers that came by multicast on a local interface (or from the daemon's own records); a wide-area
// answer is unicast DNS from elsewhere.
bool linkLocal(AvahiLookupResultFlags flags) {
    return (flags & AVAHI_LOOKUP_RESULT_WIDE_AREA) == 0 &&
           (flags & (AVAHI_LOOKUP_RESULT_MULTICAST | AVAHI_LOOKUP_RESULT_LOCAL)) != 0;
}

QString addressText(const AvahiAddress* address) {
    char text[AVAHI_ADDRESS_STR_MAX];
    return QString::fromLatin1(avahi_address_snprint(text, sizeof text, address));
}

// The client runs an AvahiSimplePoll loop on its own thread. The owner's thread only queues requests
// and wakes the loop through a pipe; it never waits for the thread, which may sit in a call to the
// system bus for a while (a daemon that hangs), and which lets go of the backend when it ends.
class AvahiNames final : public NetworkNames::Backend, public std::enable_shared_from_this<AvahiNames> {
public:
    AvahiNames(std::shared_ptr<NetworkNames::Mailbox> mailbox, int maxLookups)
        : _mailbox(std::move(mailbox)), _lookupsLeft(maxLookups) {}

    ~AvahiNames() override {
        for (const int fd : _wake)
            if (fd >= 0) ::close(fd);
    }

    bool start() {
        if (::pipe2(_wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        std::thread(&AvahiNames::run, shared_from_this()).detach();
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

    // The thread: connect, browse, answer requests until stopped or the daemon goes.
    static void run(std::shared_ptr<AvahiNames> self) {
        AvahiSimplePoll* poll = avahi_simple_poll_new();
        if (!poll) return;
        self->_poll = poll;
        const AvahiPoll* api = avahi_simple_poll_get(poll);
        AvahiWatch* watch = api->watch_new(api, self->_wake[0], AVAHI_WATCH_IN, &AvahiNames::onWake, self.get());
        int error = 0;
        // Without AVAHI_CLIENT_NO_FAIL: where no daemon is registered on the bus, this fails at once.
        self->_client = avahi_client_new(api, AvahiClientFlags(0), &AvahiNames::onClient, self.get(), &error);
        if (self->_client && watch && !self->stopping()) {
            // The client owns the browser: freeing the client frees it.
            avahi_service_browser_new(self->_client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, kWorkstations, "local",
                                      AVAHI_LOOKUP_USE_MULTICAST, &AvahiNames::onService, self.get());
            self->takeRequests();
            if (!self->stopping()) avahi_simple_poll_loop(poll);
        }
        // Frees the browser and every resolver with it.
        if (self->_client) avahi_client_free(self->_client);
        if (watch) api->watch_free(watch);
        avahi_simple_poll_free(poll);
    }

    bool stopping() {
        const std::lock_guard<std::mutex> lock(_mutex);
        return _stopping;
    }

    static void onWake(AvahiWatch*, int fd, AvahiWatchEvent, void* userdata) {
        auto* self = static_cast<AvahiNames*>(userdata);
        char bytes[64];
        while (::read(fd, bytes, sizeof bytes) > 0) {
        }
        if (self->stopping()) {
            avahi_simple_poll_quit(self->_poll);
            return;
        }
        self->takeRequests();
    }

    void takeRequests() {
        std::vector<quint32> requests;
        {
            const std::lock_guard<std::mutex> lock(_mutex);
            requests.swap(_requests);
        }
        for (const quint32 address : requests) {
            if (!spendLookup()) return;
            AvahiAddress target{};
            target.proto = AVAHI_PROTO_INET;
            target.data.ipv4.address = qToBigEndian(address);
            avahi_address_resolver_new(_client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, &target,
                                       AVAHI_LOOKUP_USE_MULTICAST, &AvahiNames::onAddress, this);
        }
    }

    bool spendLookup() {
        if (_lookupsLeft <= 0) return false;
        --_lookupsLeft;
        return true;
    }

    static void onClient(AvahiClient*, AvahiClientState state, void* userdata) {
        auto* self = static_cast<AvahiNames*>(userdata);
        // The daemon went away (or the bus): nothing more will answer.
        if (state == AVAHI_CLIENT_FAILURE && self->_poll) avahi_simple_poll_quit(self->_poll);
    }

    static void onService(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                          AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                          AvahiLookupResultFlags flags, void* userdata) {
        auto* self = static_cast<AvahiNames*>(userdata);
        if (event != AVAHI_BROWSER_NEW || !linkLocal(flags) || !self->spendLookup()) return;
        avahi_service_resolver_new(self->_client, interface, protocol, name, type, domain, AVAHI_PROTO_INET,
                                   AvahiLookupFlags(AVAHI_LOOKUP_USE_MULTICAST | AVAHI_LOOKUP_NO_TXT),
                                   &AvahiNames::onResolved, self);
    }

    static void onResolved(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                           const char*, const char*, const char*, const char* hostName,
                           const AvahiAddress* address, uint16_t, AvahiStringList*,
                           AvahiLookupResultFlags flags, void* userdata) {
        auto* self = static_cast<AvahiNames*>(userdata);
        if (event == AVAHI_RESOLVER_FOUND && linkLocal(flags) && address && address->proto == AVAHI_PROTO_INET &&
            hostName)
            self->_mailbox->deliver(addressText(address), QString::fromUtf8(hostName));
        avahi_service_resolver_free(resolver);  // one answer is all a scan needs
    }

    static void onAddress(AvahiAddressResolver* resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                          const AvahiAddress* address, const char* name, AvahiLookupResultFlags flags,
                          void* userdata) {
        auto* self = static_cast<AvahiNames*>(userdata);
        if (event == AVAHI_RESOLVER_FOUND && linkLocal(flags) && address && name)
            self->_mailbox->deliver(addressText(address), QString::fromUtf8(name));
        avahi_address_resolver_free(resolver);
    }

    std::shared_ptr<NetworkNames::Mailbox> _mailbox;
    int _wake[2] = {-1, -1};
    std::mutex _mutex;  // guards the two fields below
    std::vector<quint32> _requests;
    bool _stopping = false;
    // Touched on the thread only.
    int _lookupsLeft;
    AvahiSimplePoll* _poll = nullptr;
    AvahiClient* _client = nullptr;
};

}  // namespace

std::shared_ptr<NetworkNames::Backend> startNameBackend(std::shared_ptr<NetworkNames::Mailbox> mailbox,
                                                        int maxLookups) {
    auto names = std::make_shared<AvahiNames>(std::move(mailbox), maxLookups);
    if (!names->start()) return nullptr;
    return names;
}

}  // namespace orva
