#pragma once

#include <QSet>
#include <QString>
#include <optional>

#include "core/model/models.h"
#include "core/remote/detached_run.h"

namespace orva {

// The address as four decimal numbers without leading zeros ("192.168.0.020" is 192.168.0.20), or none
// when the text is not four numbers 0..255 separated by points.
std::optional<QString> normalIPv4(const QString& text);

// The controller the program talks to and how it logs in: the chosen candidate or the typed address,
// the port, user and password as the fields hold them, and the addresses that refused the factory
// password during this run of the program. The one place that reads the port.
class ConnectionTarget {
public:
    ConnectionTarget(QString port, QString username, QString password)
        : port(std::move(port)), username(std::move(username)), password(std::move(password)) {}

    // The chosen candidate's address, else the typed one (normalised when it is an address).
    QString ip() const;
    // The chosen candidate's name on the network, empty when it announced none (or for a typed address).
    QString name() const;
    // The port when the field holds one (1..65535).
    std::optional<int> portNumber() const;
    // The port an operation's run connects to: the field's number, 22 when it holds none.
    int runPort() const;
    RunTarget runTarget(int runPort) const { return RunTarget{ip(), runPort, username, password}; }

    bool factoryRefused() const { return _factoryRefusals.contains(ip()); }
    void setFactoryRefused(bool refused);

    // The candidate's gateway or name changed: the chosen one follows.
    void followGateway(const QString& address, bool installed);
    void rename(const QString& address, const QString& newName);

    QString manualAddress;
    QString port;
    QString username;
    QString password;
    std::optional<ControllerCandidate> selected;

private:
    QSet<QString> _factoryRefusals;
};

}  // namespace orva
