#pragma once

#include <QString>
#include <QtGlobal>
#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

#include "core/scan/scan_pacing.h"

class QSocketNotifier;
class QTimer;

namespace orva {

// One probe of one port: connect attempts paced by the scan's ScanPacing. The first attempt that
// connects decides "open" (its connection is closed at once, nothing sent); a refusal decides "closed"
// (the host answered, more attempts would only be refused too); so does the end of the probe. Other
// failures of an attempt (unreachable, out of descriptors) end only that attempt. Never fails.
//
// The attempts are plain non-blocking sockets watched by socket notifiers. QTcpSocket does not serve
// here: after a refusal it calls connect() once more, which sends a new SYN, so on a lossy link a
// refusal can go unseen until the probe's end.
//
// Await decided() once, after start(). The last thing a deciding event does is resume the waiter,
// which may destroy the probe: nothing touches the probe after that.
class PortProbe {
public:
    PortProbe(const QString& host, quint16 port, std::shared_ptr<ScanPacing> pacing);
    ~PortProbe();
    PortProbe(const PortProbe&) = delete;
    PortProbe& operator=(const PortProbe&) = delete;

    void start();

    // Awaits the decision: true when the port is open.
    struct Decision {
        PortProbe* probe;
        bool await_ready() const noexcept { return probe->_open.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { probe->_waiter = waiter; }
        bool await_resume() const noexcept { return *probe->_open; }
    };
    Decision decided() { return Decision{this}; }

private:
    using Clock = std::chrono::steady_clock;
    enum class Outcome { pending, connected, refused, failed };
    struct Attempt {
        int socket = -1;
        QSocketNotifier* notifier = nullptr;
        Clock::time_point started;
        Outcome outcome = Outcome::pending;
    };

    void launch();
    void onTimer();
    // What became of attempt `index`: a connection, a refusal, or another failure.
    void settle(size_t index, Outcome outcome);
    // When the next attempt is due, none when all are made.
    std::optional<Clock::time_point> nextAttempt() const;
    // When the probe gives up: one gap after the time of its last attempt.
    Clock::time_point deadline() const;
    void arm();
    void decide(bool open);
    void tearDown();
    // Runs one event's work, then arms the timer or, when the work decided the probe, resumes the waiter.
    template <typename Work>
    void handle(Work work);

    quint32 _address = 0;  // IPv4, host byte order
    bool _valid = false;
    quint16 _port;
    std::shared_ptr<ScanPacing> _pacing;
    QTimer* _timer = nullptr;  // parent of the attempts' notifiers; deleted from the event loop
    std::vector<Attempt> _attempts;
    Clock::time_point _started;
    bool _busy = false;
    std::optional<bool> _open;
    std::coroutine_handle<> _waiter;
};

}  // namespace orva
