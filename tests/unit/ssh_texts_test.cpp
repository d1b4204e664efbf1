// The pure texts of the SSH runner: the user's messages for failures, the log-in test, the quoting
// of arguments and the command line.
#include <QTest>
#include <stdexcept>

#include "core/model/failure.h"
#include "core/ssh/known_hosts.h"
#include "core/ssh/ssh_runner.h"

using namespace orva;

namespace {

// These texts are compared verbatim against friendlySshError's output, so any change to its
// wording must be made here as well. The log-in text ends with a hint naming the factory log-in;
// passing false as the second argument drops that hint.
const QString loginText =
    QStringLiteral("Контроллер не принял логин или пароль. По умолчанию это root / tulipcrane.");
const QString timeText =
    QStringLiteral("Контроллер не ответил вовремя. Проверь, что он включён и в той же сети.");
const QString refusedText =
    QStringLiteral("Контроллер отказал в соединении: SSH может быть выключен или занят другой порт.");
const QString addressText = QStringLiteral("Адрес недоступен из этой сети. Проверь IP контроллера.");
const QString notSshText = QStringLiteral(
    "Не удалось подключиться: по этому адресу отвечает не SSH-сервер контроллера — обмен ключами SSH не "
    "завершился. Проверь адрес и порт.");
const QString noCommandText = QStringLiteral(
    "Не удалось подключиться: контроллер принял вход, но не дал запустить команду. Перезагрузи контроллер и "
    "попробуй ещё раз.");
const QString lostText = QStringLiteral(
    "Связь с контроллером прервалась во время операции. Проверь, что он включён и в той же сети; что успело "
    "выполниться, видно в инженерном логе.");

}  // namespace

class SshTextsTest : public QObject {
    Q_OBJECT
private slots:
    // Classification reads words in the text without regard to case, in a fixed order. Log-in
    // words ("authentication", "password", "permission denied", "auth") come first, then time-out,
    // then refused, then unreachable or host lookup. The rows that hold two such words check this
    // order: "Auth timed out" is a log-in failure, "timeout, refused" a time-out, and "refused:
    // unreachable" a refusal. Only the log-in class counts as an authentication failure.
    void friendlyAndAuth_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("friendly");
        QTest::addColumn<bool>("auth");
        QTest::newRow("password rejected")
            << QStringLiteral("All authentication methods failed") << loginText << true;
        QTest::newRow("closed before log-in")
            << QStringLiteral("Connection closed before authentication") << loginText << true;
        QTest::newRow("password word") << QStringLiteral("Wrong PASSWORD") << loginText << true;
        QTest::newRow("permission denied")
            << QStringLiteral("Permission Denied (publickey)") << loginText << true;
        QTest::newRow("auth wins over timed out") << QStringLiteral("Auth timed out") << loginText << true;
        QTest::newRow("connect time-out") << QStringLiteral("Connection timed out") << timeText << false;
        QTest::newRow("timed out in capitals") << QStringLiteral("TIMED OUT") << timeText << false;
        QTest::newRow("handshake time-out") << QStringLiteral("SSH handshake timed out") << timeText << false;
        QTest::newRow("command time-out")
            << QStringLiteral("Remote command timeout: the command did not end within 600 s") << timeText
            << false;
        QTest::newRow("timeout wins over refused") << QStringLiteral("timeout, refused") << timeText << false;
        QTest::newRow("refused") << QStringLiteral("Connection refused") << refusedText << false;
        QTest::newRow("refused wins over unreachable")
            << QStringLiteral("refused: unreachable") << refusedText << false;
        QTest::newRow("network unreachable")
            << QStringLiteral("Network is unreachable") << addressText << false;
        QTest::newRow("host unreachable")
            << QStringLiteral("No route to host (host unreachable)") << addressText << false;
        QTest::newRow("host lookup") << QStringLiteral("Failed host lookup: 'wb.local'") << addressText
                                     << false;
        // The runner's own failures after the TCP connect, each told in words of its own.
        QTest::newRow("no SSH key exchange")
            << QStringLiteral("The peer did not complete an SSH key exchange") << notSshText << false;
        QTest::newRow("no SSH greeting")
            << QStringLiteral("The peer accepted the connection but sent no SSH greeting")
            << QStringLiteral("Не удалось подключиться: по этому адресу что-то отвечает на порту SSH, но "
                              "SSH-сервера там нет. Проверь адрес и порт.")
            << false;
        QTest::newRow("no algorithm in common")
            << QStringLiteral("The SSH server has no algorithm in common with the program")
            << QStringLiteral("Не удалось подключиться: у программы и этого старого SSH-сервера нет общего "
                              "способа шифрования. Обнови SSH-сервер контроллера; подробности — в инженерном "
                              "логе.")
            << false;
        QTest::newRow("no log-in with a password")
            << QStringLiteral("The controller's SSH server takes no log-in method the program has (it offers: "
                              "publickey)")
            << QStringLiteral("Не удалось подключиться: контроллер не принимает вход по паролю, а программа "
                              "входит только с паролем. Разреши вход по паролю в настройках SSH контроллера.")
            << false;
        QTest::newRow("no command channel")
            << QStringLiteral("The controller did not open a command channel") << noCommandText << false;
        QTest::newRow("execution refused")
            << QStringLiteral("Failed to execute the command on the controller") << noCommandText << false;
        QTest::newRow("connection lost")
            << QStringLiteral("Connection to the controller lost while the command ran") << lostText << false;
        // The sizes are turned from KiB into MB with one decimal: 512 KiB gives 0.5 МБ and 6292
        // KiB gives 6292 / 1024 ≈ 6.14, shown as 6.1 МБ. The message also names the /run disk.
        QTest::newRow("no room on the controller's disk")
            << QStringLiteral("Run not started: no room on the controller's disk (6292 KiB needed, 512 KiB free)")
            << QStringLiteral("На контроллере не хватает места: на диске /run свободно 0.5 МБ, а операции нужно "
                              "6.1 МБ. Операция не начата. Освободи место на контроллере (например, перезагрузи "
                              "его) и попробуй ещё раз.")
            << false;
        // Text that matches nothing keeps its original case behind the generic prefix. An empty
        // text leaves the prefix alone, ending in a space.
        QTest::newRow("anything else keeps its case")
            << QStringLiteral("Boom") << QStringLiteral("Не удалось подключиться: Boom") << false;
        QTest::newRow("empty text") << QString() << QStringLiteral("Не удалось подключиться: ") << false;
    }
    void friendlyAndAuth() {
        QFETCH(QString, text);
        QFETCH(QString, friendly);
        QFETCH(bool, auth);
        // The same text is checked as the program's own Failure and as a std::runtime_error, so
        // the result has to come from the failure's text and not from its type.
        const Failure own(text);
        QCOMPARE(friendlySshError(own), friendly);
        QCOMPARE(isAuthFailure(own), auth);
        // Any failure value is read by its text, not only our own type.
        const std::runtime_error foreign(text.toStdString());
        QCOMPARE(friendlySshError(foreign), friendly);
        QCOMPARE(isAuthFailure(foreign), auth);
        // A password of the user's own was tried: the factory log-in is no hint. Nothing else changes.
        QCOMPARE(friendlySshError(own, false),
                 auth ? QStringLiteral("Контроллер не принял логин или пароль.") : friendly);
    }

    // Failure::withPart keeps the pattern and the inserted part apart: text() joins them, but only
    // the pattern decides the class. "author" contains "auth" and "passwords" contains "password",
    // yet neither turns the failure into a log-in failure. A host name full of log-in and time-out
    // words still gives the address message, because the pattern is a host lookup.
    void variablePartsDecideNothing_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("part");
        QTest::addColumn<QString>("friendly");
        QTest::newRow("a path with auth in it")
            << QStringLiteral("Could not read the file %1")
            << QStringLiteral("/home/author/.local/known_hosts")
            << QStringLiteral(
                   "Не удалось подключиться: Could not read the file /home/author/.local/known_hosts");
        QTest::newRow("a path with a password folder")
            << QStringLiteral("Could not write %1") << QStringLiteral("/srv/passwords/x")
            << QStringLiteral("Не удалось подключиться: Could not write /srv/passwords/x");
        QTest::newRow("a host name with auth and timeout in it")
            << QStringLiteral("Failed host lookup: '%1'") << QStringLiteral("auth-timeout.example")
            << addressText;
    }
    void variablePartsDecideNothing() {
        QFETCH(QString, pattern);
        QFETCH(QString, part);
        QFETCH(QString, friendly);
        const Failure failure = Failure::withPart(pattern, part);
        QCOMPARE(failure.text(), pattern.arg(part));
        QCOMPARE(failureText(failure), pattern.arg(part));
        QVERIFY(!isAuthFailure(failure));
        QCOMPARE(friendlySshError(failure), friendly);
    }

    // A host key mismatch is no log-in failure and is shown with the generic prefix and its own
    // text. isHostKeyMismatch goes by type: a plain Failure with the very same text is not taken
    // for one.
    void hostKeyMismatchIsShownAsItStands() {
        const HostKeyMismatch mismatch;
        QVERIFY(mismatch.text().toLower().contains(
            QStringLiteral("ключ контроллера не совпадает с сохранённым ранее")));
        QVERIFY(!isAuthFailure(mismatch));
        QCOMPARE(friendlySshError(mismatch), QStringLiteral("Не удалось подключиться: ") + mismatch.text());
        QVERIFY(SshRunner::isHostKeyMismatch(mismatch));
        QVERIFY(!SshRunner::isHostKeyMismatch(Failure(mismatch.text())));
        QVERIFY(!SshRunner::isHostKeyMismatch(std::runtime_error("x")));
    }

    // Failures that are not the controller's: our own state failures show their message without the
    // prefix; the maker's server's are told as the server's, whatever host name their text holds.
    void notTheControllers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("friendly");
        const QString cutOff = QStringLiteral(
            "Официальный установщик недоступен: сервер ORVA оборвал передачу. Попробуй ещё раз.");
        const QString makerLate = QStringLiteral(
            "Сервер ORVA не ответил вовремя. Проверь, что компьютер подключён к интернету, и попробуй ещё "
            "раз.");
        const QString makerAway = QStringLiteral(
            "Сервер ORVA недоступен. Проверь, что компьютер подключён к интернету, и попробуй ещё раз.");
        // A "Bad state: " failure loses that prefix and shows the rest unchanged, with no "Не
        // удалось подключиться" in front, even when a host name in it holds log-in words.
        QTest::newRow("state failure")
            << QStringLiteral("Bad state: Официальный установщик недоступен (код 404).")
            << QStringLiteral("Официальный установщик недоступен (код 404).");
        QTest::newRow("state failure naming a host with log-in words")
            << QStringLiteral("Bad state: С auth-password.example пришёл не установщик ORVA.")
            << QStringLiteral("С auth-password.example пришёл не установщик ORVA.");
        // For HTTPS failures the kind in brackets decides the message: "timeout", "unreachable",
        // "cut off" or "too large". Host names in the rest, even ones holding refused, timeout or
        // auth, change nothing.
        QTest::newRow("maker time-out") << QStringLiteral(
                                               "HTTPS (timeout): no complete answer from "
                                               "orva.example within 30000 ms")
                                        << makerLate;
        QTest::newRow("maker unreachable, a host with SSH words")
            << QStringLiteral(
                   "HTTPS (unreachable): refused-timeout.auth.example did not accept the connection")
            << makerAway;
        QTest::newRow("cut off")
            << QStringLiteral("HTTPS (cut off): the answer of orva.example broke off (network error 2)")
            << cutOff;
        QTest::newRow("cut off, a host with log-in and time-out words")
            << QStringLiteral(
                   "HTTPS (cut off): the answer of auth-timeout.refused.example ended after 40 of "
                   "its 5000 bytes")
            << cutOff;
        QTest::newRow("too large")
            << QStringLiteral("HTTPS (too large): the answer of orva.example is longer than 16777216 bytes")
            << QStringLiteral(
                   "Официальный установщик недоступен: сервер ORVA прислал намного больше, чем весит "
                   "установщик.");
        // Why a redirect was not followed, in the client's own words, never a controller's rule.
        QTest::newRow("certificate after a redirect")
            << QStringLiteral(
                   "HTTPS: the certificate of auth.example:8444 is not trusted (redirected there "
                   "from orva.example)")
            << QStringLiteral(
                   "Не удалось подключиться: HTTPS: the certificate of auth.example:8444 is not "
                   "trusted (redirected there from orva.example)");
        QTest::newRow("redirect to plain http")
            << QStringLiteral("HTTPS: orva.example redirected to an address without encryption")
            << QStringLiteral(
                   "Не удалось подключиться: HTTPS: orva.example redirected to an address without "
                   "encryption");
    }
    void notTheControllers() {
        QFETCH(QString, text);
        QFETCH(QString, friendly);
        QCOMPARE(friendlySshError(Failure(text)), friendly);
    }

    // An argument is wrapped in single quotes, and each single quote inside becomes ' \' ' written
    // together ('\''): close the quote, add an escaped quote, open again. "it's" turns into
    // 'it'\''s', and two quotes alone turn into ''\'''\'''. No other character is escaped, not
    // even a newline, "$" or a backtick, since a POSIX shell reads everything inside single quotes
    // literally.
    void quote_data() {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("empty") << QString() << QStringLiteral("''");
        QTest::newRow("plain") << QStringLiteral("--update") << QStringLiteral("'--update'");
        QTest::newRow("single quote")
            << QStringLiteral("--restore=it's") << QStringLiteral("'--restore=it'\\''s'");
        QTest::newRow("only quotes") << QStringLiteral("''") << QStringLiteral("''\\'''\\'''");
        QTest::newRow("nothing else is special") << QStringLiteral("a b\t$(x) `y` \"z\" \\ \n;|&*")
                                                 << QStringLiteral("'a b\t$(x) `y` \"z\" \\ \n;|&*'");
        QTest::newRow("Cyrillic") << QStringLiteral("дом") << QStringLiteral("'дом'");
    }
    void quote() {
        QFETCH(QString, argument);
        QFETCH(QString, quoted);
        QCOMPARE(SshRunner::_quote(argument), quoted);
    }

    // "sh -s" reads its script from standard input. Only when there are arguments does "--"
    // follow, then each argument quoted and separated by one space. Empty arguments stay as '' so
    // that their positions are kept.
    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("line");
        QTest::newRow("none") << QStringList() << QStringLiteral("sh -s");
        QTest::newRow("one") << QStringList{QStringLiteral("--update")}
                             << QStringLiteral("sh -s -- '--update'");
        QTest::newRow("quote inside") << QStringList{QStringLiteral("--restore=it's")}
                                      << QStringLiteral("sh -s -- '--restore=it'\\''s'");
        QTest::newRow("order kept, empty ones too")
            << QStringList{QStringLiteral("b"), QString(), QStringLiteral("a")}
            << QStringLiteral("sh -s -- 'b' '' 'a'");
    }
    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, line);
        QCOMPARE(SshRunner::commandLine(arguments), line);
    }
};

QTEST_GUILESS_MAIN(SshTextsTest)
#include "ssh_texts_test.moc"
