#pragma once
// The settings tests and benchmarks give the installer controller, built from the product's defaults by
// the pieces each asks for; a piece changes only the fields it names, so a test's own limit is one more
// line on top:
//   InstallerSettings settings = bedSettings();
//   settings.operationTimeout = 30s;

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <optional>

#include "core/model/settings.h"

namespace orva::test {

class TestSettings {
public:
    // A fresh known-hosts file in a temporary folder that lives as long as the process.
    TestSettings& ownKnownHosts();
    TestSettings& knownHostsAt(const QString& path);
    // Nothing outside is touched: the maker's servers where nothing listens, no documents folder, no page
    // opened by the platform.
    TestSettings& offline();
    // Reports are saved into `folder`.
    TestSettings& documentsIn(const QString& folder);
    // Limits of a few hundred milliseconds and a scan of short windows and few sockets, for peers that
    // are not there or never answer.
    TestSettings& quickLimits();
    // The bed's maker server, trusted through the bed's own CA.
    TestSettings& bedMaker();
    // Limits the bed's controllers keep on a busy machine, far below the product's.
    TestSettings& bedLimits();
    TestSettings& operationLimit(Milliseconds limit);

    operator InstallerSettings() const { return _settings; }

private:
    InstallerSettings _settings;
};

// For tests without a peer: offline, quick limits, a known-hosts file of their own, and reports saved
// into `documentsFolder` (none: the platform names no folder).
TestSettings quickSettings(const std::optional<QString>& documentsFolder = std::nullopt);
// For tests against the bed's controllers: its maker server and CA, its limits, a known-hosts file of
// their own.
TestSettings bedSettings();

// https://<the bed's maker server> followed by the given path (prefixes of the maker server included).
QUrl makerUrl(const QString& path);
// https://127.0.0.1:9 followed by the given path: nothing listens there.
QUrl unreachableUrl(const QString& path);
// The CA of the bed's maker server; none outside the bed.
QList<QSslCertificate> bedCa();

}  // namespace orva::test
