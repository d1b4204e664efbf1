/*
 * Turns what a probe of the controller found into the words and orders the screens show. It maps
 * operations to their keys and back, writes sizes in КБ or МБ, orders backups for a restore, and
 * names a backup's reason from its file name. ControllerInfo holds one probe's findings and
 * derives from them the gateway's status, its local address and how its release compares with the
 * cloud's; that comparison rests on compareVersions and gatewayRevisionKnown. ProbeValues keeps
 * the values by key and also the order in which keys first came.
 */
#include "core/model/models.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace orva {

QString operationKey(InstallerOperation operation) {
    switch (operation) {
        case InstallerOperation::install:
            return QStringLiteral("install");
        case InstallerOperation::update:
            return QStringLiteral("update");
        case InstallerOperation::restore:
            return QStringLiteral("restore");
        case InstallerOperation::backup:
            return QStringLiteral("backup");
        case InstallerOperation::remove:
            return QStringLiteral("remove");
    }
    // Reached only by a value outside the enumerators, which gets no key.
    return {};
}

// The inverse of operationKey, found by trying every operation in turn; a word that no operation
// gives yields none.
std::optional<InstallerOperation> operationOfKey(const QString& word) {
    for (const InstallerOperation operation :
         {InstallerOperation::install, InstallerOperation::update, InstallerOperation::restore,
          InstallerOperation::backup, InstallerOperation::remove})
        if (operationKey(operation) == word) return operation;
    return std::nullopt;
}

namespace {

// One decimal, the nearest digit, an exact half going up (std::round goes half away from zero; the
// tenths are scaled first so 0.25 gives 0.3).
QString oneDecimal(double value) {
    return QString::number(std::round(value * 10.0) / 10.0, 'f', 1);
}

}  // namespace

QString ControllerCandidate::serialOf(const QString& name) {
    // The probe takes the letters and digits after the host name's last hyphen; a Wiren Board's name is
    // "wirenboard-" and its serial, nothing else.
    static const QRegularExpression wirenBoard(QStringLiteral("^wirenboard-([A-Za-z0-9]+)$"),
                                               QRegularExpression::CaseInsensitiveOption);
    // A name not of that form gives no captured text. Case is ignored, so "WirenBoard-AB12" and
    // "wirenboard-AB12" both give "AB12"; a second hyphen after the prefix does not match, since
    // the class holds no hyphen.
    return wirenBoard.match(name).captured(1);
}

QString sizeInWords(qint64 bytes) {
    // Below 0.1 MB every size would read 0.0 МБ or 0.1 МБ alike. Compared without multiplying: a size
    // the controller tells may be as large as the type holds.
    if (bytes <= 1048576 / 10) return oneDecimal(static_cast<double>(bytes) / 1024.0) + QStringLiteral(" КБ");
    // The bound is the integer 104857: 104857 bytes give 104857/1024 = 102.399…, so "102.4 КБ",
    // while 104858 bytes give "0.1 МБ".
    return oneDecimal(static_cast<double>(bytes) / 1048576.0) + QStringLiteral(" МБ");
}

// Newest first, then every damaged or empty copy moved behind all sound ones. Both steps are
// stable, so each group stays newest first, and copies of equal time keep the order they were
// given in.
QList<BackupEntry> restoreOrder(const QList<BackupEntry>& backups) {
    QList<BackupEntry> ordered = backups;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const BackupEntry& a, const BackupEntry& b) { return a.modified() > b.modified(); });
    std::stable_partition(ordered.begin(), ordered.end(),
                          [](const BackupEntry& entry) { return !entry.damagedOrEmpty(); });
    return ordered;
}

QString BackupEntry::reason() const {
    struct Rule {
        const char16_t* fragment;
        const char16_t* text;
    };
    static constexpr Rule rules[] = {
        {u"before-update", u"перед обновлением"},
        {u"before-restore", u"перед восстановлением"},
        {u"before-remove", u"перед удалением ORVA — прежний дом целиком"},
        {u"before-install", u"перед установкой"},
        {u"manual", u"ручная копия"},
    };
    // The first rule in table order whose fragment the name holds decides, so a name holding two
    // fragments reads as the earlier one. Matching is case-sensitive, and a name with no fragment
    // is a plain copy.
    for (const Rule& rule : rules)
        if (_name.contains(QString::fromUtf16(rule.fragment), Qt::CaseSensitive))
            return QString::fromUtf16(rule.text);
    return QStringLiteral("копия");
}

void ProbeValues::insert(const QString& key, const QString& value) {
    // A key already present keeps its first place in _keys; only its value is replaced.
    if (!_values.contains(key)) _keys.append(key);
    _values.insert(key, value);
}

std::optional<QString> ProbeValues::value(const QString& key) const {
    const auto it = _values.constFind(key);
    // None tells a key never inserted apart from one inserted with an empty value.
    if (it == _values.constEnd()) return std::nullopt;
    return *it;
}

ControllerInfo::ControllerInfo(QString address, QString hostname, QString model, QString serial,
                               QString wbVersion, bool gatewayInstalled, bool gatewayActive,
                               bool gatewayHealthy, QString gatewayVersion, QString gatewayRevision,
                               bool mqttActive, bool sprutFound, qint64 backupCount, QString backupLatest,
                               QList<BackupEntry> backups, QString freeDisk, QString lanIp, bool isWb,
                               std::optional<ControllerRun> run)
    : _address(std::move(address)),
      _hostname(std::move(hostname)),
      _model(std::move(model)),
      _serial(std::move(serial)),
      _wbVersion(std::move(wbVersion)),
      _gatewayInstalled(gatewayInstalled),
      _gatewayActive(gatewayActive),
      _gatewayHealthy(gatewayHealthy),
      _gatewayVersion(std::move(gatewayVersion)),
      _gatewayRevision(std::move(gatewayRevision)),
      _mqttActive(mqttActive),
      _sprutFound(sprutFound),
      _backupCount(backupCount),
      _backupLatest(std::move(backupLatest)),
      _backups(std::move(backups)),
      _freeDisk(std::move(freeDisk)),
      _lanIp(std::move(lanIp)),
      _isWb(isWb),
      _run(std::move(run)) {}

QString ControllerInfo::backupSummary() const {
    // A count below 1, negative included, reads as no copies; the latest one is named only when it
    // is known.
    if (_backupCount < 1) return QStringLiteral("копий нет");
    if (!_backupLatest.isEmpty())
        return QString::number(_backupCount) + QStringLiteral(", свежая: ") + _backupLatest;
    return QString::number(_backupCount);
}

namespace {

// The numbers of a version such as "1.9.0", "v1.9" or "1.9.0-rc1"; none for any other text. A part
// longer than any release number is no version either.
std::optional<QList<qint64>> versionNumbers(const QString& text) {
    QString version = text.trimmed();
    if (version.startsWith(u'v') || version.startsWith(u'V')) version.remove(0, 1);
    const qsizetype suffix = version.indexOf(QRegularExpression(QStringLiteral("[-+]")));
    if (suffix >= 0) version.truncate(suffix);
    QList<qint64> numbers;
    // For example, "v1.9.0-rc1" loses its "v" and its suffix and gives 1, 9, 0, while "1..2" has
    // an empty part and gives none. The bound of 9 digits keeps toLongLong within qint64.
    for (const QString& part : version.split(u'.')) {
        if (part.isEmpty() || part.size() > 9 ||
            !std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return std::nullopt;
        numbers.append(part.toLongLong());
    }
    return numbers;
}

}  // namespace

std::optional<int> compareVersions(const QString& a, const QString& b) {
    const std::optional<QList<qint64>> left = versionNumbers(a);
    const std::optional<QList<qint64>> right = versionNumbers(b);
    if (!left || !right) return std::nullopt;
    // A missing part counts as 0, so "1.9" equals "1.9.0". Suffixes were dropped, so "1.9.0-rc1"
    // also equals "1.9.0".
    for (qsizetype i = 0; i < std::max(left->size(), right->size()); ++i) {
        const qint64 x = left->value(i, 0);
        const qint64 y = right->value(i, 0);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

CloudRelease ControllerInfo::cloudRelease(const std::optional<QString>& cloudVersion,
                                          const std::optional<QString>& cloudRevision) const {
    const bool cloudRevisionTold = cloudRevision && !cloudRevision->isEmpty();
    // An absent cloud version becomes an empty text, which versionNumbers rejects, so the
    // revisions alone then decide.
    if (const std::optional<int> order = compareVersions(_gatewayVersion, cloudVersion.value_or(QString()))) {
        if (*order < 0) return CloudRelease::newer;
        if (*order > 0) return CloudRelease::older;
        // Builds of one version are told apart only when both revisions are known.
        if (cloudRevisionTold && gatewayRevisionKnown() && _gatewayRevision != *cloudRevision)
            return CloudRelease::otherBuild;
        return CloudRelease::same;
    }
    // Versions that cannot be compared: with no cloud revision the release is unknown, matching
    // known revisions make it the same, and any other case, an unknown gateway revision included,
    // counts as newer.
    if (!cloudRevisionTold) return CloudRelease::unknown;
    if (gatewayRevisionKnown() && _gatewayRevision == *cloudRevision) return CloudRelease::same;
    return CloudRelease::newer;
}

bool ControllerInfo::gatewayRevisionKnown() const {
    // The word "unknown" counts as no revision, just as an empty one does.
    return !_gatewayRevision.isEmpty() && _gatewayRevision != QStringLiteral("unknown");
}

QString ControllerInfo::gatewayStatus() const {
    // The checks run in order, so health only matters once the gateway is both installed and
    // active.
    if (!_gatewayInstalled) return QStringLiteral("Не установлен");
    if (!_gatewayActive) return QStringLiteral("Установлен, но остановлен");
    if (!_gatewayHealthy) return QStringLiteral("Запущен, но не подключён к оборудованию");
    return QStringLiteral("Работает");
}

QString ControllerInfo::localUrl() const {
    // With no LAN address there is no local page; otherwise it is plain http on port 8088.
    if (_lanIp.isEmpty()) return {};
    return QStringLiteral("http://") + _lanIp + QStringLiteral(":8088/");
}

}  // namespace orva
