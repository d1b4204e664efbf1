#pragma once
// What the benchmarks that run an installer controller against the test bed share: the bed's command
// and a way to wait for a controller's task (their settings come from the tests' test_settings.h).
// Header only; each benchmark is one executable run inside the bed's desk namespace.

#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>
#include <QProcess>
#include <QStringList>

#include "testbed_layout.h"

namespace orva::bench {

// Runs `bed COMMAND --state STATE ARGS...`; true when it succeeded.
inline bool bed(const QString& command, const QStringList& args) {
    return QProcess::execute(QStringLiteral(BED_TOOL),
                             QStringList{command, QStringLiteral("--state"), bedStateDir()} + args) ==
           0;
}

// Writes a switch file of /run/orva-bed on the controller NAME.
inline bool setSwitch(const QString& name, const QString& file, const QString& content) {
    return bed(QStringLiteral("ctl"),
               {name, QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                QStringLiteral("mkdir -p /run/orva-bed && echo '%1' >/run/orva-bed/%2").arg(content, file)});
}

namespace detail {
inline QCoro::Task<> awaitTask(QCoro::Task<> task, bool* done) {
    co_await std::move(task);
    *done = true;
}
}  // namespace detail

// Runs the event loop until the controller's task has ended (its operations catch their own failures).
inline void finish(QCoro::Task<> task) {
    bool done = false;
    detail::awaitTask(std::move(task), &done);
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// True inside the bed's desk namespace (`bed exec` sets it); a benchmark elsewhere says so and exits 77.
inline bool insideBed(const char* name) {
    if (qEnvironmentVariable("ORVA_IN_BED") == QStringLiteral("1")) return true;
    std::fprintf(stderr, "%s: not inside the test bed; run it through `bed exec` (see the source)\n", name);
    return false;
}

}  // namespace orva::bench
