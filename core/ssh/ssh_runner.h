#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "core/model/models.h"
#include "core/model/settings.h"
#include "core/ssh/output_limit.h"
#include "core/system/worker_threads.h"

namespace orva {

class KnownHosts;
struct SshJob;

// Runs one whole shell script on a controller over SSH: one connection per run, password log-in,
// `sh -s` with the script on standard input. Blocking libssh work happens on a worker thread per run;
// output chunks, completion and failure are delivered on the thread that called run (the UI thread).
// Disposal of the runner stops its runs at once: each fails with WorkerThreads::stopped() before the
// runner is gone, and no worker thread outlives it.
class SshRunner : public QObject {
    Q_OBJECT
public:
    struct Limits {
        Milliseconds connectTimeout = 12s;
        Milliseconds handshakeTimeout = 30s;
        Milliseconds drainTimeout = 10s;
        Milliseconds defaultTimeout = 600s;
        // What a run keeps of its output unless the caller says otherwise.
        OutputLimit output{16 << 20, OutputLimit::Past::keepEnds};
        // Characters of output posted to the caller's thread and not yet taken by the observer.
        qint64 backlogLimit = 1 << 20;
    };

    SshRunner(Limits limits, QString knownHostsPath, QObject* parent = nullptr);
    ~SshRunner() override;

    using OutputObserver = std::function<void(const QString&)>;
    using RawObserver = std::function<void(bool isStderr, const QByteArray& bytes)>;

    // A command given as it stands, for a caller that speaks its own protocol with a command on the
    // controller: the command line, what goes to its standard input, its output as raw bytes.
    struct Command {
        QByteArray line;                  // UTF-8
        QByteArray input;                 // written to its standard input, then end of file
        // When set, no end of file follows the input but a line feed this often until the command ends:
        // a sign of life for a command that ends once its connection is gone.
        std::optional<Milliseconds> signOfLife;
        RawObserver onBytes;              // every chunk undecoded, with its stream; nothing is kept
        std::function<void()> onStarted;  // the controller accepted the command: it may now be running
        Milliseconds timeout = 600s;      // from the moment the input was sent
        Milliseconds silenceLimit{0};     // nothing moved for this long: the connection is lost (0: none)
        std::optional<Milliseconds> connectTimeout;  // none: the runner's
    };

    // Completes with the result or fails (throws Failure) with the failure that stopped the run,
    // after the connection has been closed. `timeout` counts from the moment the script was sent;
    // none means the runner's default, and so does no `output` limit.
    QCoro::Task<SshResult> run(QString host, int port, QString username, QString password, QString script,
                               QStringList arguments = {}, OutputObserver onOutput = {},
                               std::optional<Milliseconds> timeout = std::nullopt,
                               std::optional<OutputLimit> output = std::nullopt);

    // Runs the command on one connection of its own, as `run` does a script. Completes with its exit
    // status (-1 when it reported none) or fails with the failure that stopped it.
    QCoro::Task<qint64> execute(QString host, int port, QString username, QString password, Command command);

    // Drops the recorded host key of host:port so that the next run records the key it is shown. The
    // file is rewritten on a worker thread; fails (KnownHostsFailure) when it cannot be rewritten.
    QCoro::Task<> forgetHostKey(QString host, int port);

    // True when the failure of a run is the refusal of a host key that differs from the recorded one.
    static bool isHostKeyMismatch(const std::exception& failure);

    const Limits& limits() const { return _limits; }

    // The argument quoted for the remote shell: '...' with every ' written as '\''.
    static QString _quote(const QString& argument);
    // "sh -s", or "sh -s -- " and the quoted arguments joined by single spaces.
    static QString commandLine(const QStringList& arguments);

private:
    SshJob _job(const QString& host, int port, const QString& username, const QString& password,
                QByteArray input, QByteArray commandLine, Milliseconds timeout) const;
    // Runs the job on a worker thread of its own, delivering its output and its end on this thread.
    QCoro::Task<SshResult> _onWorker(SshJob job, OutputObserver onOutput, RawObserver onBytes,
                                     std::function<void()> onStarted);

    Limits _limits;
    std::shared_ptr<KnownHosts> _knownHosts;
    WorkerThreads _workers;
};

// The Russian text the user sees for any failure of a connection, a remote run or a download, chosen
// by the failure's kind; a failure of no kind (one from outside the program) is read by its words. A
// refused log-in names the factory log-in only when the factory password was the one tried.
QString friendlySshError(const std::exception& failure, bool factoryPasswordTried = true);
// True when the failure is a rejected log-in: by its kind, or for a failure of no kind by its words.
bool isAuthFailure(const std::exception& failure);

}  // namespace orva
