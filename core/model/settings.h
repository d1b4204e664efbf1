#pragma once

#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

namespace orva {

using namespace std::chrono_literals;
using Milliseconds = std::chrono::milliseconds;

// The two services of the platform the controller needs. The app registers real ones at start-up;
// an unregistered service answers with failure (no folder, page not opened).
struct PlatformServices {
    // The application's documents folder, or none when the platform cannot name one. Asked on a worker
    // thread, beside the writing of the report.
    std::function<std::optional<QString>()> documentsFolder;
    // Opens a URL with the system's default handler; true when the platform opened it.
    std::function<bool(const QUrl&)> openUrl;
};

// Everything fixed when the installer controller is created. The app uses the defaults; tests pass
// their own (short time limits, a temporary known-hosts file, the test bed's servers and CA).
struct InstallerSettings {
    QUrl installerUrl = QUrl(QStringLiteral(ORVA_INSTALLER_URL));
    QUrl versionUrl = QUrl(QStringLiteral(ORVA_VERSION_URL));

    QString factoryPassword = QStringLiteral("tulipcrane");
    QString defaultPort = QStringLiteral("22");
    QString defaultUsername = QStringLiteral("root");

    Milliseconds connectTimeout = 12s;    // TCP connect to the controller
    Milliseconds handshakeTimeout = 30s;  // SSH key exchange and authentication
    Milliseconds probeRunTimeout = 60s;   // the probe script
    Milliseconds operationTimeout = 600s; // an operation's script
    Milliseconds drainTimeout = 10s;      // output still arriving after the command ended
    Milliseconds versionTimeout = 10s;    // the cloud version document
    Milliseconds downloadTimeout = 30s;   // the official installer

    // ---- An operation's run on the controller, which goes on without the connection ----
    // A connection over which nothing arrives this long is taken for lost: the run's follower sends a
    // sign of life every second, so a cut link is noticed within this time.
    Milliseconds linkSilence = 4s;
    // Between two attempts to reach the controller again while the run goes on, and the TCP connect
    // of such an attempt: a link that comes back is used again within a few seconds.
    Milliseconds reconnectInterval = 2s;
    Milliseconds reconnectConnect = 3s;
    // How often a screen that tells of a run going on on the controller looks at its record, so it
    // learns soon after the run ended; one look is a few hundred bytes over one connection.
    Milliseconds runLookInterval = 5s;

    // ---- The scan ----
    // The longest one port of one address is probed: a live host on a LAN answers far sooner.
    Milliseconds scanProbeWindow = 700ms;
    // The shortest a probe's window becomes when every answer seen was fast: long enough for a
    // controller on Wi-Fi that wakes from power saving only at the access point's beacons (about
    // 100 ms apart, a few of them skipped).
    Milliseconds scanShortestProbeWindow = 300ms;
    // Connect attempts (SYNs) of one probe: with 10 % of the packets lost each way one attempt fails
    // in 5 (a lost SYN or a lost SYN-ACK), five fail together once in 4000.
    int scanAttemptsPerProbe = 5;
    // Sockets a scan holds at once: five attempts on each of 256 addresses, so a whole /24 goes out
    // at once. A scan never takes more than half of the descriptors still free (ControllerScanner).
    int scanMaxSockets = 1280;
    // Multicast DNS lookups of one scan (the reverse name of every host that answered, the workstations
    // announced on the link resolved): a /24 holds 254 hosts, and a link that announces more than the
    // rest cannot make the daemon's client grow without end.
    int scanNameLookups = 1024;
    // How long after a scan's sweep has ended the names asked for during it may still arrive: a
    // responder answers within a quarter of a second, a host found at the sweep's last moment too.
    Milliseconds scanNamesLinger = 2s;
    // A host name is one DNS label: at most 63 bytes, which no longer text of ours needs to exceed.
    static constexpr qsizetype networkNameMaxLength = 63;

    // What a controller's output may take of the desktop's memory, so that one whose command prints
    // without end (or any device that accepts the factory password) cannot exhaust it. Counted in
    // characters of decoded text (a character of output is at least one byte).
    // A probe prints a few KiB: more than this on one stream is no probe report, and the run fails.
    qint64 probeOutputLimit = 1 << 20;
    // An operation's engineering log and the output its run keeps, together: the log half of it,
    // each stream of the run a quarter. Past that the start and the most recent output are kept.
    qint64 operationOutputLimit = 64 << 20;
    // Output handed from a run's worker to the UI thread and not yet taken: the worker reads nothing
    // more from the connection until the UI has caught up, so the peer waits instead of a queue growing.
    qint64 outputBacklogLimit = 1 << 20;

    // ---- What the maker's server may make the program hold ----
    // The official installer is a shell script of some tens of KiB; 16 MiB leaves it room to grow many
    // times over and still keeps a broken or hostile server from filling the desktop's memory.
    qint64 installerMaxBytes = 16 * 1024 * 1024;
    // The version document is two short strings in JSON; 64 KiB is far beyond any real one.
    qint64 versionMaxBytes = 64 * 1024;
    // "version" and "revision" are short labels; a longer one is no version the screens could show.
    int cloudFieldMaxLength = 64;

    // ---- What a controller's probe values may take ----
    // A probe value is a short name, version or address; 256 characters hold any real one, and a longer
    // one (a PRODUCT= of megabytes) would only stall the screens' text layout.
    static constexpr qsizetype probeValueMaxLength = 256;

    // The store of known controller host keys (OpenSSH known_hosts format). Empty: the file
    // "known_hosts" in the application's data folder.
    QString knownHostsPath;

    // Certificate authorities trusted in addition to the system's (the tests' own CA); empty in the app.
    QList<QSslCertificate> extraCaCertificates;

    PlatformServices platform;
};

// The soft limit on open files the program asks for at start: a scan takes at most half of the
// descriptors still free, so it needs twice its sockets free, and a third share is left for everything
// else the program has open when the scan starts.
qint64 openFilesWanted(const InstallerSettings& settings);

// The known-hosts path actually used for the settings (resolves the default).
QString knownHostsFile(const InstallerSettings& settings);

}  // namespace orva
