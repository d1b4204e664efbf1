#pragma once
// What NetworkNames shares with its platform's backend (network_names_avahi.cpp on Linux,
// network_names_dnssd.cpp on macOS; the build takes one).

#include <QString>
#include <QtGlobal>
#include <memory>
#include <mutex>

#include "core/scan/network_names.h"

namespace orva {

struct NetworkNames::Mailbox {
    std::mutex mutex;
    NetworkNames* owner = nullptr;  // cleared, under the lock, when the owner goes

    // From the backend's thread: the daemon's answer that the host at this dotted IPv4 address has
    // this multicast DNS name. Reaches the owner through its event loop, or nothing once it is gone.
    void deliver(const QString& address, const QString& dnsName);
};

// The platform's client of the daemon. Everything it does with the daemon happens on its own thread,
// which it starts and which lets go of it when it has stopped; neither call below waits for it.
class NetworkNames::Backend {
public:
    virtual ~Backend() = default;
    // Asks for the reverse name of an IPv4 address (host byte order).
    virtual void lookUp(quint32 address) = 0;
    // Drops every browse and lookup; nothing more is delivered.
    virtual void stop() = 0;
};

// Connects to the daemon and starts browsing the workstations, on the backend's thread.
std::shared_ptr<NetworkNames::Backend> startNameBackend(std::shared_ptr<NetworkNames::Mailbox> mailbox,
                                                        int maxLookups);

}  // namespace orva
