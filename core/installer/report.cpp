/*
 * Builds the plain-text report of an operation and its file name. reportText puts together a fixed
 * list of lines, each controller field falling back to a dash when there is no info, then inserts
 * optional lines at fixed indexes. The helpers format the date, the file-name stamp and Russian
 * counts.
 */
#include "core/installer/report.h"

#include <QStringList>

namespace orva {

namespace {

// The text of every controller field when no ControllerInfo is at hand.
const QString dash = QStringLiteral("—");

QString gatewayState(const std::optional<ControllerInfo>& info) {
    return info ? info->gatewayStatus() : dash;
}

// "1 раз", "3 раза", "12 раз", "22 раза".
QString times(int count) {
    // Russian plural: "раза" when the last digit is 2 to 4, unless the last two digits are 12 to
    // 14. For 22: 22 % 10 = 2 and tens = 22, so "22 раза". For 13: 3, but tens = 13, so "13 раз".
    const int tens = count % 100;
    const bool few = count % 10 >= 2 && count % 10 <= 4 && (tens < 12 || tens > 14);
    return QString::number(count) + (few ? QStringLiteral(" раза") : QStringLiteral(" раз"));
}

// What the report says of the link during the run; empty when it held from the start to the end.
QString linkNote(const RunNotes& notes) {
    // Attaching is reported even with no drops, and any drops are added to the same line; attached
    // with 2 drops ends "потом связь прерывалась 2 раза".
    if (notes.attached)
        return QStringLiteral("Связь: программа подключилась к операции, уже шедшей на контроллере") +
               (notes.linkDrops > 0 ? QStringLiteral(", потом связь прерывалась ") + times(notes.linkDrops)
                                    : QString());
    if (notes.linkDrops > 0)
        return QStringLiteral("Связь: прерывалась ") + times(notes.linkDrops) +
               QStringLiteral(" во время операции, операция шла дальше на контроллере");
    return {};
}

}  // namespace

QString operationName(InstallerOperation operation) {
    switch (operation) {
        case InstallerOperation::install:
            return QStringLiteral("Установить ORVA Gateway");
        case InstallerOperation::update:
            return QStringLiteral("Обновить Gateway");
        case InstallerOperation::restore:
            return QStringLiteral("Восстановить из копии");
        case InstallerOperation::backup:
            return QStringLiteral("Создать резервную копию");
        case InstallerOperation::remove:
            return QStringLiteral("Удалить ORVA Gateway");
    }
    return {};
}

QString reportDate(std::chrono::system_clock::time_point moment) {
    // QDateTime holds milliseconds only; the microseconds are taken from the clock itself.
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(moment.time_since_epoch()).count();
    // Splits the time into milliseconds and a 0–999 remainder. For micros = -1500, C++ division
    // gives millis -1 and extra -500; the adjustment makes millis -2 and extra 500, since -2000 +
    // 500 = -1500.
    qint64 millis = micros / 1000;
    qint64 extra = micros % 1000;
    if (extra < 0) {  // before 1970: keep the remainder positive
        extra += 1000;
        --millis;
    }
    // fromMSecsSinceEpoch gives local time, so the text follows the machine's time zone.
    QString text = QDateTime::fromMSecsSinceEpoch(millis).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // The extra digits follow the milliseconds directly: 123 ms and 45 µs give "…09.123045".
    if (extra != 0) text += QStringLiteral("%1").arg(extra, 3, 10, QLatin1Char('0'));
    return text;
}

QString reportStamp(const QDateTime& localTime) {
    QString iso = localTime.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
    // Colons become dashes so the stamp can stand in a file name, and everything from the dot on
    // is cut, so HH:mm:ss.zzz turns into HH-mm-ss.
    iso.replace(u':', u'-');
    return iso.left(iso.indexOf(u'.'));
}

QString reportFileName(const QDateTime& localTime, int copy) {
    // A copy of 1 or less has no suffix; copy 3 gives "-3".
    const QString suffix = copy > 1 ? QStringLiteral("-%1").arg(copy) : QString();
    return QStringLiteral("ORVA-отчёт-") + reportStamp(localTime) + suffix + QStringLiteral(".txt");
}

QString reportText(InstallerOperation operation, std::optional<bool> success, const QString& message,
                   const std::optional<ControllerInfo>& info, const QString& targetIp, const QString& log,
                   std::chrono::system_clock::time_point when, const RunNotes& notes) {
    const auto field = [&](QString (*read)(const ControllerInfo&)) { return info ? read(*info) : dash; };
    QStringList items{
        QStringLiteral("ORVA Installer"),
        QStringLiteral("Дата: ") + reportDate(when),
        QStringLiteral("Действие: ") + operationName(operation),
        QStringLiteral("Результат: ") + (!success   ? QStringLiteral("неизвестен")
                                         : *success ? QStringLiteral("успешно")
                                                    : QStringLiteral("ошибка")),
        QStringLiteral("Сообщение: ") + message,
        QString(),
        QStringLiteral("Контроллер: ") + (info ? info->hostname() : targetIp) + QStringLiteral(" (") +
            targetIp + u')',
        QStringLiteral("Модель: ") + field([](const ControllerInfo& i) { return i.model(); }),
        QStringLiteral("Серийный номер: ") + field([](const ControllerInfo& i) { return i.serial(); }),
        QStringLiteral("Версия WB: ") + field([](const ControllerInfo& i) { return i.wbVersion(); }),
        QStringLiteral("Gateway: ") + gatewayState(info) + QStringLiteral(", версия ") +
            field([](const ControllerInfo& i) { return i.gatewayVersion(); }) + QStringLiteral(" (") +
            (info ? info->gatewayRevision() : QString()) + u')',
        QStringLiteral("MQTT: ") +
            (info && info->mqttActive() ? QStringLiteral("работает") : QStringLiteral("не найден")),
        QStringLiteral("Копии: ") + field([](const ControllerInfo& i) { return i.backupSummary(); }),
        QStringLiteral("Свободно на диске: ") + field([](const ControllerInfo& i) { return i.freeDisk(); }),
        QString(),
        QStringLiteral("--- инженерный лог ---"),
        log,
    };
    // The order of inserts matters. The link line goes in at 5, right after the message at 4. Then
    // an update or restore line goes in at 3, right after the operation's name, and moves the link
    // line down by one. Update and restore never both insert.
    if (const QString link = linkNote(notes); !link.isEmpty()) items.insert(5, link);
    if (operation == InstallerOperation::update && notes.previousVersion)
        items.insert(3, QStringLiteral("Прежняя версия: ") + *notes.previousVersion);
    if (operation == InstallerOperation::restore)
        items.insert(3, QStringLiteral("Копия: ") + notes.backupName.value_or(QStringLiteral("не выбрана")));
    return items.join(u'\n');
}

}  // namespace orva
