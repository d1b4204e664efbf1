#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QTest>
#include <memory>
#include <optional>

#include "core/model/failure.h"
#include "testbed_layout.h"

namespace orva::test {

// The outcome of a coroutine driven to its end from a test: its value or the text of its failure.
template <typename T>
struct Outcome {
    bool finished = false;
    std::optional<T> value;
    std::optional<QString> failure;
};
template <>
struct Outcome<void> {
    bool finished = false;
    std::optional<QString> failure;
};

// The text of the failure a value holds; empty when it holds none.
inline QString textOf(const std::optional<Failure>& failure) {
    return failure ? failure->text() : QString();
}

namespace detail {
template <typename T>
QCoro::Task<> collect(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            out->value = co_await std::move(task);
        }
    } catch (const std::exception& failure) {
        out->failure = failureText(failure);
    }
    out->finished = true;
}
}  // namespace detail

// Runs the event loop until the task ends (QCoro::waitFor hangs on a task that throws).
template <typename T>
Outcome<T> finish(QCoro::Task<T>&& task, int timeoutMs = 120000) {
    auto out = std::make_shared<Outcome<T>>();
    detail::collect<T>(std::move(task), out);
    // A task still running at the limit is reported by `finished` staying false.
    (void)QTest::qWaitFor([&] { return out->finished; }, timeoutMs);
    return *out;
}

// True when the test runs inside the bed's desk namespace (set by `bed exec`).
bool insideBed();
// Runs `bed <args> --state <state>`; returns its exit status. Output goes to the test's log.
int bed(const QStringList& args);
// A fresh path for a known-hosts file in a temporary folder that lives as long as the process.
QString temporaryKnownHosts();
// The program's worker threads (SSH runs, file writes) alive in this process, from the kernel's list.
int workerThreads();

}  // namespace orva::test

// Skips the test function unless it runs inside the test bed.
#define ORVA_REQUIRE_BED()                                                                    \
    do {                                                                                      \
        if (!orva::test::insideBed()) QSKIP("needs the test bed: run through ctest as root"); \
    } while (false)
