#pragma once

#include <QCoroTask>
#include <utility>

namespace orva {

namespace detail {
template <typename T>
QCoro::Task<> runToEnd(QCoro::Task<T> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        // The controller turns its failures into state itself; nothing may escape into the event loop.
    }
}
}  // namespace detail

// Starts a controller operation from a slot without waiting for it.
template <typename T>
void startDetached(QCoro::Task<T>&& task) {
    detail::runToEnd<T>(std::move(task));
}

}  // namespace orva
