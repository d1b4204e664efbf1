/*
 * Draws either a filled share of the width or, when the fraction is none, a stripe placed by a
 * free-running clock. A 16 ms timer repaints only while the stripe is shown and the widget is
 * visible.
 */
#include "ui/widgets/progress_line.h"

#include <QPainter>
#include <cmath>

#include "ui/theme.h"

namespace orva {

ProgressLine::ProgressLine(QWidget* parent) : QWidget(parent) {
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _tick.setInterval(16);
    connect(&_tick, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    _clock.start();
}

void ProgressLine::setFraction(std::optional<double> fraction) {
    // Clamping first makes 1.4 and 1.0 compare equal, so the second call causes no repaint.
    if (fraction) fraction = std::clamp(*fraction, 0.0, 1.0);
    if (fraction == _fraction) return;
    _fraction = fraction;
    updateTimer();
    update();
}

void ProgressLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(255, 255, 255, 26));  // white at 10 %
    const double w = width();
    if (_fraction) {
        painter.fillRect(QRectF(0, 0, w * *_fraction, height()), OrvaTheme::accent());
        return;
    }
    // A stripe of a third of the width sweeping across once every 1.6 seconds.
    const double phase = std::fmod(static_cast<double>(_clock.elapsed()) / 1600.0, 1.0);
    const double stripe = w / 3.0;
    // The stripe enters from just left of the widget and leaves just past its right edge. At w=300
    // the stripe is 100 wide: phase 0 gives left -100, and phase 1 gives left 300.
    const double left = -stripe + phase * (w + stripe);
    painter.fillRect(QRectF(left, 0, stripe, height()), OrvaTheme::accent());
}

void ProgressLine::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateTimer();
}

void ProgressLine::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateTimer();
}

void ProgressLine::updateTimer() {
    if (!_fraction && isVisible())
        _tick.start();
    else
        _tick.stop();
}

}  // namespace orva
