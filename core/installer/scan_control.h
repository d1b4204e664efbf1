#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <functional>

#include "core/model/models.h"
#include "core/scan/controller_scanner.h"

namespace orva {

// The list of controllers the scans found, and the scans that fill it. Only the latest scan started
// counts: the callbacks and the end of one started before it change nothing.
class ScanControl {
public:
    struct Events {
        std::function<void()> changed;
        // A host of the list learned its name after it joined the list.
        std::function<void(const QString& ip, const QString& name)> named;
    };

    // `owner` holds this part: callbacks that arrive after it is gone do nothing.
    ScanControl(ControllerScanner& scanner, QObject* owner, Events events);

    const QList<ControllerCandidate>& candidates() const { return _candidates; }
    bool scanning() const { return _scanning; }
    bool finished() const { return _finished; }
    int done() const { return _done; }
    int total() const { return _total; }

    // Starts a new scan's state (the list emptied, no progress) and returns its number.
    quint64 begin();
    // Sweeps the local networks for the scan `begin` numbered; true when it is still the latest at its
    // end, which is then marked finished.
    QCoro::Task<bool> sweep(quint64 generation);
    void stop();

    void followGateway(const QString& ip, bool installed);

    // For the screen fixtures.
    void setCandidates(const QList<ControllerCandidate>& list) { _candidates = list; }
    void setState(bool scanning, bool finished, int done, int total);

private:
    ControllerScanner::CandidateCallback _candidateObserver(quint64 generation);
    ControllerScanner::ProgressCallback _progressObserver(quint64 generation);
    ControllerScanner::NameCallback _nameObserver(quint64 generation);
    void _found(const ControllerCandidate& candidate);
    void _progress(int done, int total);
    void _named(const QString& ip, const QString& name);

    ControllerScanner& _scanner;
    QPointer<QObject> _owner;
    Events _events;
    QList<ControllerCandidate> _candidates;
    bool _scanning = false;
    bool _finished = false;
    int _done = 0;
    int _total = 0;
    // Counts started scans: callbacks and the end of a scan that is no longer the latest are ignored.
    quint64 _generation = 0;
};

// The order of an IPv4 address text as a number; 0 for a text that is not four parts.
qint64 ipOrder(const QString& text);

}  // namespace orva
