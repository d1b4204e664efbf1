#pragma once

#include <QCoroTask>
#include <QObject>
#include <coroutine>
#include <exception>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

#include "core/model/failure.h"

namespace orva {

// Asks one piece of blocking work to stop; safe from any thread. A socket tied to the token is shut
// down when the stop is asked, so every wait on it (a connect, libssh's polls) returns at once.
class StopToken {
public:
    bool requested() const;
    void request();
    // Ties the socket to the token until untie(); a token already stopped shuts it down at once.
    void tie(int fd);
    // Called before the tied socket is closed, so a stop never reaches a number used again.
    void untie();

private:
    mutable std::mutex _lock;
    bool _requested = false;
    int _fd = -1;
};

class WorkerContext;

namespace detail {

// One piece of work as its owner's thread sees it: it lives in the waiting coroutine's frame, and the
// worker posts its deliveries and then its end to it.
class WorkRelay : public QObject {
public:
    StopToken stop;
    std::thread thread;
    bool ended = false;
    bool orphaned = false;  // the owner went away and joined the thread itself

    void post(std::function<void()> deliver);
    void postEnd();

    // Awaits the end of the work.
    struct End {
        WorkRelay& relay;
        bool await_ready() const noexcept { return relay.ended; }
        void await_suspend(std::coroutine_handle<> waiting) noexcept { relay._waiting = waiting; }
        void await_resume() const noexcept {}
    };

private:
    std::coroutine_handle<> _waiting;
};

template <typename T>
struct WorkOutcome {
    std::optional<T> value;
    std::exception_ptr failure;
};

template <typename T>
std::function<void(WorkerContext&)> bodyFor(std::function<T(WorkerContext&)> work, WorkOutcome<T>& outcome) {
    return [work = std::move(work), &outcome](WorkerContext& context) {
        try {
            outcome.value.emplace(work(context));
        } catch (...) {
            outcome.failure = std::current_exception();
        }
    };
}

}  // namespace detail

// What a piece of work sees on its own thread.
class WorkerContext {
public:
    explicit WorkerContext(detail::WorkRelay& relay) : _relay(relay) {}

    StopToken& stop() { return _relay.stop; }
    // Runs `deliver` on the owner's thread, in the order posted and before the work's end; dropped
    // once the work was asked to stop.
    void post(std::function<void()> deliver) { _relay.post(std::move(deliver)); }

private:
    detail::WorkRelay& _relay;
};

// Blocking work, each piece on a thread of its own, owned by one object of the UI thread. Disposal
// stops every piece still running, joins its thread and ends its waiting task with `stopped()`
// before the owner is gone: no thread outlives its owner or posts into it afterwards.
class WorkerThreads : public QObject {
    Q_OBJECT
public:
    explicit WorkerThreads(QObject* parent = nullptr) : QObject(parent) {}
    ~WorkerThreads() override;

    // Completes on the caller's thread with the work's value or failure. A failure of work that was
    // asked to stop is `stopped()`.
    template <typename T>
    QCoro::Task<T> run(std::function<T(WorkerContext&)> work);

    // The failure of work whose owner went away before it ended.
    static Failure stopped();
    // The name each worker thread carries (at most 15 characters, as Linux allows).
    static constexpr const char* threadName = "orva-worker";

private:
    void start(detail::WorkRelay& relay, const std::function<void(WorkerContext&)>& body);
    void finish(detail::WorkRelay& relay);

    std::list<detail::WorkRelay*> _active;
    bool _closing = false;
};

template <typename T>
QCoro::Task<T> WorkerThreads::run(std::function<T(WorkerContext&)> work) {
    static_assert(!std::is_void_v<T>, "work gives a value");
    if (_closing) throw stopped();
    detail::WorkRelay relay;
    detail::WorkOutcome<T> outcome;
    const std::function<void(WorkerContext&)> body = detail::bodyFor<T>(std::move(work), outcome);
    start(relay, body);
    co_await detail::WorkRelay::End{relay};
    // An orphaned piece was joined by the owner's disposal, which is resuming this task: the owner
    // must not be touched any more.
    if (!relay.orphaned) finish(relay);
    if (outcome.failure) {
        if (relay.stop.requested()) throw stopped();
        std::rethrow_exception(outcome.failure);
    }
    co_return std::move(*outcome.value);
}

}  // namespace orva
