#include "core/system/worker_threads.h"

#include <pthread.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>

namespace orva {

bool StopToken::requested() const {
    const std::lock_guard guard(_lock);
    return _requested;
}

void StopToken::request() {
    const std::lock_guard guard(_lock);
    _requested = true;
    if (_fd >= 0) ::shutdown(_fd, SHUT_RDWR);
}

void StopToken::tie(int fd) {
    const std::lock_guard guard(_lock);
    _fd = fd;
    if (_requested) ::shutdown(_fd, SHUT_RDWR);
}

void StopToken::untie() {
    const std::lock_guard guard(_lock);
    _fd = -1;
}

namespace detail {

void WorkRelay::post(std::function<void()> deliver) {
    QMetaObject::invokeMethod(
        this,
        [this, deliver = std::move(deliver)] {
            if (!stop.requested()) deliver();
        },
        Qt::QueuedConnection);
}

void WorkRelay::postEnd() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            ended = true;
            if (_waiting) std::exchange(_waiting, {}).resume();
        },
        Qt::QueuedConnection);
}

}  // namespace detail

WorkerThreads::~WorkerThreads() {
    _closing = true;
    for (detail::WorkRelay* relay : _active) relay->stop.request();
    for (detail::WorkRelay* relay : _active) relay->thread.join();
    const std::list<detail::WorkRelay*> orphans = std::exchange(_active, {});
    for (detail::WorkRelay* relay : orphans) {
        relay->orphaned = true;
        // What the thread posted arrives now, its end last, and the waiting task ends with it. The
        // relay may be gone afterwards.
        QCoreApplication::sendPostedEvents(relay, QEvent::MetaCall);
    }
}

Failure WorkerThreads::stopped() {
    return Failure(Failure::Kind::stopped,
                   QStringLiteral("Stopped before its end: the installer is closing"));
}

namespace {

// Named, so that a debugger, top and the tests can tell the program's own blocking work.
void nameThisThread() {
#if defined(__APPLE__)
    pthread_setname_np(WorkerThreads::threadName);
#else
    pthread_setname_np(pthread_self(), WorkerThreads::threadName);
#endif
}

}  // namespace

void WorkerThreads::start(detail::WorkRelay& relay, const std::function<void(WorkerContext&)>& body) {
    _active.push_back(&relay);
    relay.thread = std::thread([&relay, body] {
        nameThisThread();
        WorkerContext context(relay);
        body(context);
        relay.postEnd();
    });
}

void WorkerThreads::finish(detail::WorkRelay& relay) {
    // The end was the thread's last act: this join returns at once.
    relay.thread.join();
    _active.remove(&relay);
}

}  // namespace orva
