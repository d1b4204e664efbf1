#pragma once

#include <QFrame>

class QVBoxLayout;

namespace orva {

// A full-width card: the surface colour at 86 % opacity, a thin light border, corner radius 16, and
// the caller's inner spacing around the content, which is laid out top to bottom in `body()`.
class Panel : public QFrame {
    Q_OBJECT
public:
    explicit Panel(int padding, QWidget* parent = nullptr);
    QVBoxLayout* body() const { return _body; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* _body;
};

}  // namespace orva
