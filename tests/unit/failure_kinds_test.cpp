// The user's message and the log-in test of a failure: chosen by its kind for our own failures, whatever
// words their texts hold; a failure from outside the program is read by its words.
#include <QTest>
#include <stdexcept>

#include "core/model/failure.h"
#include "core/ssh/known_hosts.h"
#include "core/ssh/ssh_runner.h"

using namespace orva;
using Kind = Failure::Kind;

// Registering Kind as a metatype lets it serve as a QTest data column and be read back with
// QFETCH.
Q_DECLARE_METATYPE(Failure::Kind)

namespace {

// The expected log-in message carries the factory credentials as a hint. Passing false as the
// second argument of friendlySshError drops that hint, leaving only the first sentence.
const QString loginText =
    QStringLiteral("Контроллер не принял логин или пароль. По умолчанию это root / tulipcrane.");
const QString timeText =
    QStringLiteral("Контроллер не ответил вовремя. Проверь, что он включён и в той же сети.");
const QString refusedText =
    QStringLiteral("Контроллер отказал в соединении: SSH может быть выключен или занят другой порт.");
const QString addressText = QStringLiteral("Адрес недоступен из этой сети. Проверь IP контроллера.");
const QString noCommandText = QStringLiteral(
    "Не удалось подключиться: контроллер принял вход, но не дал запустить команду. Перезагрузи контроллер и "
    "попробуй ещё раз.");
// The numbers come from withRoom({6292, 512}) in ownFailure, read as KiB needed and free. 6292 /
// 1024 ≈ 6.1 МБ needed and 512 / 1024 = 0.5 МБ free. The order matches the word rule's row, where
// 1 KiB needed and 2 KiB free give "свободно 2.0 КБ, а операции нужно 1.0 КБ".
const QString noRoomText = QStringLiteral(
    "На контроллере не хватает места: на диске /run свободно 0.5 МБ, а операции нужно 6.1 МБ. Операция не "
    "начата. Освободи место на контроллере (например, перезагрузи его) и попробуй ещё раз.");
const QString makerLateText = QStringLiteral(
    "Сервер ORVA не ответил вовремя. Проверь, что компьютер подключён к интернету, и попробуй ещё раз.");
const QString cutOffText =
    QStringLiteral("Официальный установщик недоступен: сервер ORVA оборвал передачу. Попробуй ещё раз.");
// In an expected message: the failure's whole text, and the words it was made of.
const QString theText = QStringLiteral("{text}");
const QString theWords = QStringLiteral("{words}");

// Words that each name some other kind, as a variable part of a text may (a path, a host name, a
// library's reason), and what they give as the text of a failure from outside: the word rules' message
// and log-in test. The prefixes of the HTTPS client and of state failures are among them.
struct Misleading {
    // The text to build a failure from, whether one of our own kind or one from outside.
    QString words;
    // The message friendlySshError must give when these words come in an exception that has no
    // kind.
    QString outside;
    // What isAuthFailure must say for those words from outside. It follows its own word rules,
    // separately from the message: the HTTPS timeout row gets the server's message yet a true
    // log-in test.
    bool outsideAuth;
};
// Eight rows, each made so that its words alone would point away from the kind under test. The
// "Bad state: HTTPS (too large)…" row shows that the bad-state prefix is cut and the rest shown as
// it is. The std::bad_alloc row shows the generic "Не удалось подключиться: " fallback.
const QList<Misleading> misleading = {
    {QStringLiteral("Permission denied: auth password"), loginText, true},
    {QStringLiteral("/srv/timeouts/refused/unreachable"), timeText, false},
    {QStringLiteral("/srv/refused/unreachable"), refusedText, false},
    {QStringLiteral("HTTPS (timeout): Bad state: Failed host lookup: 'auth.example'"), makerLateText, true},
    {QStringLiteral(
         "Bad state: HTTPS (too large): the peer accepted the connection but sent no SSH greeting"),
     QStringLiteral("HTTPS (too large): the peer accepted the connection but sent no SSH greeting"), false},
    {QStringLiteral("Run not started: no room on the controller's disk (1 KiB needed, 2 KiB free)"),
     QStringLiteral(
         "На контроллере не хватает места: на диске /run свободно 2.0 КБ, а операции нужно 1.0 КБ. "
         "Операция не начата. Освободи место на контроллере (например, перезагрузи его) и попробуй "
         "ещё раз."),
     false},
    {QStringLiteral("Connection to the controller lost: The SSH server has no algorithm in common with the "
                    "program"),
     QStringLiteral("Не удалось подключиться: у программы и этого старого SSH-сервера нет общего способа "
                    "шифрования. Обнови SSH-сервер контроллера; подробности — в инженерном логе."),
     false},
    {QStringLiteral("std::bad_alloc"), QStringLiteral("Не удалось подключиться: std::bad_alloc"), false},
};

// A failure of the kind made of the words: the text itself, or the text's variable part.
Failure ownFailure(Kind kind, const QString& words, bool asPart) {
    // A bad-state failure is built from its words only, so both passes of asPart give the same
    // failure for this kind.
    if (kind == Kind::badState) return Failure::badState(words);
    // With asPart set, the words go in as the variable part of the "Failed at %1." template;
    // otherwise the words are the whole text.
    Failure failure =
        asPart ? Failure::withPart(kind, QStringLiteral("Failed at %1."), words) : Failure(kind, words);
    // The room is the failure's own, never read from its text.
    return std::move(failure).withRoom({6292, 512});
}

}  // namespace

// Checks that friendlySshError and isAuthFailure choose by a failure's kind when it has one, and
// fall back to word rules only for exceptions without a kind.
class FailureKindsTest : public QObject {
    Q_OBJECT
private slots:
    // One row per kind: the message friendlySshError must give and whether isAuthFailure must
    // report a log-in failure. Kinds without a message of their own share the fallback.
    void ownKindDecides_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("friendly");
        QTest::addColumn<bool>("auth");
        // The fallback message: the generic prefix followed by the failure's whole text.
        const QString fallback = QStringLiteral("Не удалось подключиться: ") + theText;
        QTest::newRow("timed out") << Kind::timedOut << timeText << false;
        QTest::newRow("refused") << Kind::refused << refusedText << false;
        QTest::newRow("unreachable") << Kind::unreachable << addressText << false;
        QTest::newRow("host not found") << Kind::hostNotFound << addressText << false;
        QTest::newRow("connect failed") << Kind::connectFailed << fallback << false;
        QTest::newRow("SSH client") << Kind::sshClient << fallback << false;
        QTest::newRow("not SSH")
            << Kind::notSsh
            << QStringLiteral(
                   "Не удалось подключиться: по этому адресу отвечает не SSH-сервер контроллера — обмен "
                   "ключами SSH не завершился. Проверь адрес и порт.")
            << false;
        QTest::newRow("no SSH greeting")
            << Kind::noSshGreeting
            << QStringLiteral(
                   "Не удалось подключиться: по этому адресу что-то отвечает на порту SSH, но "
                   "SSH-сервера там нет. Проверь адрес и порт.")
            << false;
        QTest::newRow("no algorithm in common")
            << Kind::noCommonAlgorithm
            << QStringLiteral(
                   "Не удалось подключиться: у программы и этого старого SSH-сервера нет общего "
                   "способа шифрования. Обнови SSH-сервер контроллера; подробности — в инженерном "
                   "логе.")
            << false;
        QTest::newRow("no log-in with a password")
            << Kind::noPasswordLogin
            << QStringLiteral(
                   "Не удалось подключиться: контроллер не принимает вход по паролю, а программа "
                   "входит только с паролем. Разреши вход по паролю в настройках SSH контроллера.")
            << false;
        // In this table, only this kind and closedAtLogin count as log-in failures.
        QTest::newRow("log-in refused") << Kind::loginRefused << loginText << true;
        QTest::newRow("closed at log-in") << Kind::closedAtLogin << loginText << true;
        QTest::newRow("no command") << Kind::noCommand << noCommandText << false;
        QTest::newRow("connection lost")
            << Kind::connectionLost
            << QStringLiteral(
                   "Связь с контроллером прервалась во время операции. Проверь, что он включён и в "
                   "той же сети; что успело выполниться, видно в инженерном логе.")
            << false;
        QTest::newRow("too much output")
            << Kind::tooMuchOutput
            << QStringLiteral(
                   "Контроллер прислал больше данных, чем может дать проверка: так отвечает не "
                   "контроллер Wiren Board или сломанная программа на нём. Начало ответа — в "
                   "инженерном логе.")
            << false;
        QTest::newRow("host key mismatch") << Kind::hostKeyMismatch << fallback << false;
        // This kind shows its text unchanged, with no prefix.
        QTest::newRow("host key not kept") << Kind::hostKeyNotKept << theText << false;
        QTest::newRow("stopped") << Kind::stopped << fallback << false;
        QTest::newRow("run control broken") << Kind::runControlBroken << fallback << false;
        QTest::newRow("script incomplete")
            << Kind::scriptIncomplete
            << QStringLiteral(
                   "Сценарий операции дошёл до контроллера не целиком, и запускать его не стали. "
                   "Попробуй ещё раз.")
            << false;
        QTest::newRow("run folder missing")
            << Kind::runFolderMissing
            << QStringLiteral("На контроллере не удалось подготовить папку для операции. Операция не начата.")
            << false;
        // Every misleading row gives the same room numbers here, those set by withRoom, so the "1
        // KiB needed, 2 KiB free" words have no effect on the message.
        QTest::newRow("no room") << Kind::noRoom << noRoomText << false;
        QTest::newRow("run not started")
            << Kind::runNotStarted
            << QStringLiteral("Операция не запустилась на контроллере. Попробуй ещё раз.") << false;
        // A bad-state failure shows the words it was made of, not its text, and without the
        // fallback prefix.
        QTest::newRow("bad state") << Kind::badState << theWords << false;
        QTest::newRow("HTTPS timed out") << Kind::httpsTimedOut << makerLateText << false;
        QTest::newRow("HTTPS unreachable") << Kind::httpsUnreachable
                                           << QStringLiteral(
                                                  "Сервер ORVA недоступен. Проверь, что компьютер подключён "
                                                  "к интернету, и попробуй ещё раз.")
                                           << false;
        QTest::newRow("HTTPS cut off") << Kind::httpsCutOff << cutOffText << false;
        QTest::newRow("HTTPS too large")
            << Kind::httpsTooLarge
            << QStringLiteral(
                   "Официальный установщик недоступен: сервер ORVA прислал намного больше, чем "
                   "весит установщик.")
            << false;
        QTest::newRow("HTTPS failed") << Kind::httpsFailed << fallback << false;
    }
    // For each kind, every misleading row is built both as whole text and as a part: 8 rows × 2 =
    // 16 failures. Each must keep the kind and get that kind's message, never the one its words
    // would suggest.
    void ownKindDecides() {
        QFETCH(Kind, kind);
        QFETCH(QString, friendly);
        QFETCH(bool, auth);
        for (const Misleading& each : misleading) {
            const QString& words = each.words;
            for (const bool asPart : {false, true}) {
                const Failure failure = ownFailure(kind, words, asPart);
                QCOMPARE(failure.kind(), kind);
                // friendly is copied before replace, because QString::replace changes its object
                // in place and the template is needed again for the next failure.
                const QString expected =
                    QString(friendly).replace(theText, failure.text()).replace(theWords, words);
                QCOMPARE(friendlySshError(failure), expected);
                QCOMPARE(isAuthFailure(failure), auth);
                // Thrown and caught as any failure, it is still known by its kind.
                try {
                    // Caught only as std::exception, so the std::exception overloads must recover
                    // the kind from the object itself, not from its static type.
                    throw failure;
                } catch (const std::exception& caught) {
                    QCOMPARE(friendlySshError(caught), expected);
                    QCOMPARE(isAuthFailure(caught), auth);
                }
                // A password of the user's own was tried: the factory log-in is no hint.
                QCOMPARE(friendlySshError(failure, false),
                         auth ? QStringLiteral("Контроллер не принял логин или пароль.") : expected);
            }
        }
    }

    // A failure that is not ours has no kind: its words decide, as they always did.
    void outsideFailuresAreReadByWords_data() {
        // Each row is named by its words and expects the message and log-in result the word rules
        // give.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("friendly");
        QTest::addColumn<bool>("auth");
        for (const Misleading& each : misleading)
            QTest::newRow(qPrintable(each.words)) << each.words << each.outside << each.outsideAuth;
    }
    void outsideFailuresAreReadByWords() {
        QFETCH(QString, text);
        QFETCH(QString, friendly);
        QFETCH(bool, auth);
        // A standard exception has no kind, so only its words can decide.
        const std::runtime_error outside(text.toStdString());
        QCOMPARE(friendlySshError(outside), friendly);
        QCOMPARE(isAuthFailure(outside), auth);
        // Held as a value it is of no kind, and read the same.
        const Failure held = Failure::of(outside);
        // Failure::of gives an exception without a kind the kind unknown and keeps its text word
        // for word.
        QCOMPARE(held.kind(), Kind::unknown);
        QCOMPARE(held.text(), text);
        QCOMPARE(friendlySshError(held), friendly);
        QCOMPARE(isAuthFailure(held), auth);
    }

    // A failure taken as a value keeps what happened: its kind and what it knows beyond its text.
    void aValueKeepsWhatHappened() {
        // Two fingerprints already on record and a different one now presented.
        const HostKeyFingerprints keys{{QStringLiteral("SHA256:old")}, QStringLiteral("SHA256:new")};
        try {
            // Thrown as its own type, HostKeyMismatch carries the fingerprints beyond its text.
            // Failure::of must keep them when taking it as a value.
            throw HostKeyMismatch(keys);
        } catch (const std::exception& caught) {
            const Failure held = Failure::of(caught);
            QCOMPARE(held.kind(), Kind::hostKeyMismatch);
            QCOMPARE(held.fingerprints().recorded, keys.recorded);
            QCOMPARE(held.fingerprints().presented, keys.presented);
            // The mismatch is still recognised on the held value, with no exception to inspect.
            QVERIFY(SshRunner::isHostKeyMismatch(held));
            // The held value's text is the same text failureText reads from the caught exception.
            QCOMPARE(held.text(), failureText(caught));
        }
        // A detail added with withDetail travels with the value. Copying it into an optional keeps
        // both the kind and the detail.
        const Failure lost =
            Failure(Kind::connectionLost, QStringLiteral("lost")).withDetail(QStringLiteral("why"));
        const std::optional<Failure> copied = lost;
        QCOMPARE(copied->kind(), Kind::connectionLost);
        QCOMPARE(copied->detail(), QStringLiteral("why"));
        // A failure of another kind has empty fingerprints rather than any left over.
        QVERIFY(copied->fingerprints().recorded.isEmpty());
    }
};

// Runs the test under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(FailureKindsTest)
#include "failure_kinds_test.moc"
