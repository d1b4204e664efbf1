#include "core/installer/scan_control.h"

#include <algorithm>

#include "core/text/line_reading.h"

namespace orva {

qint64 ipOrder(const QString& text) {
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4) return 0;
    qint64 value = 0;
    for (int i = 0; i < 4; ++i) value |= readInteger(parts.at(i)).value_or(0) << (8 * (3 - i));
    return value;
}

ScanControl::ScanControl(ControllerScanner& scanner, QObject* owner, Events events)
    : _scanner(scanner), _owner(owner), _events(std::move(events)) {}

quint64 ScanControl::begin() {
    _candidates.clear();
    _scanning = true;
    _finished = false;
    _done = 0;
    _total = 0;
    return ++_generation;
}

// The observers handed to the coroutine are made here, outside any coroutine body: GCC 12 destroys some
// temporaries of a coroutine body (lambdas, braced lists) twice.
QCoro::Task<bool> ScanControl::sweep(quint64 generation) {
    const QPointer<QObject> owner = _owner;
    const ControllerScanner::CandidateCallback onCandidate = _candidateObserver(generation);
    const ControllerScanner::ProgressCallback onProgress = _progressObserver(generation);
    const ControllerScanner::NameCallback onName = _nameObserver(generation);
    try {
        co_await _scanner.scan(onCandidate, onProgress, onName);
    } catch (const std::exception&) {
        // The interfaces could not be listed: the scan ends as one that found nothing.
    }
    // A stopped scan may still be finishing when a newer one starts: only the latest one counts.
    if (!owner || _generation != generation) co_return false;
    _scanning = false;
    _finished = true;
    co_return true;
}

void ScanControl::stop() {
    _scanner.cancel();
    _scanning = false;
}

void ScanControl::setState(bool scanning, bool finished, int done, int total) {
    _scanning = scanning;
    _finished = finished;
    _done = done;
    _total = total;
}

// Scan callbacks that act only while their scan is the latest one started.
ControllerScanner::CandidateCallback ScanControl::_candidateObserver(quint64 generation) {
    return [owner = _owner, this, generation](const ControllerCandidate& candidate) {
        if (owner && _generation == generation) _found(candidate);
    };
}

ControllerScanner::ProgressCallback ScanControl::_progressObserver(quint64 generation) {
    return [owner = _owner, this, generation](int done, int total) {
        if (owner && _generation == generation) _progress(done, total);
    };
}

ControllerScanner::NameCallback ScanControl::_nameObserver(quint64 generation) {
    return [owner = _owner, this, generation](const QString& ip, const QString& name) {
        if (owner && _generation == generation) _named(ip, name);
    };
}

void ScanControl::_found(const ControllerCandidate& candidate) {
    const bool known = std::any_of(_candidates.cbegin(), _candidates.cend(),
                                   [&](const ControllerCandidate& c) { return c.ip() == candidate.ip(); });
    if (known) return;
    _candidates.append(candidate);
    std::stable_sort(_candidates.begin(), _candidates.end(),
                     [](const ControllerCandidate& a, const ControllerCandidate& b) {
                         return ipOrder(a.ip()) < ipOrder(b.ip());
                     });
    _events.changed();
}

void ScanControl::_named(const QString& ip, const QString& name) {
    for (ControllerCandidate& candidate : _candidates)
        if (candidate.ip() == ip) candidate = candidate.withName(name);
    _events.named(ip, name);
}

void ScanControl::_progress(int done, int total) {
    _done = done;
    _total = total;
    if (done % 16 == 0 || done == total) _events.changed();
}

// The discovery list shows what the latest probe of a controller found, not what the scan saw.
void ScanControl::followGateway(const QString& ip, bool installed) {
    for (ControllerCandidate& candidate : _candidates)
        if (candidate.ip() == ip) candidate = candidate.withGateway(installed);
}

}  // namespace orva
