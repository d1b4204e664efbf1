#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <optional>

namespace orva {

// A thin progress bar, 4 pixels high: the accent colour on a faint track, showing a fraction, or a
// moving stripe while the amount is not known.
class ProgressLine : public QWidget {
    Q_OBJECT
public:
    explicit ProgressLine(QWidget* parent = nullptr);

    // A fraction from 0 to 1, or none for the indeterminate stripe.
    void setFraction(std::optional<double> fraction);
    const std::optional<double>& fraction() const { return _fraction; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateTimer();

    std::optional<double> _fraction = 0.0;
    QTimer _tick;
    QElapsedTimer _clock;
};

}  // namespace orva
