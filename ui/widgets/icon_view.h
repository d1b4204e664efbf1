#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

namespace orva {

// One of the vendored Material icons (ui/icons), drawn in one colour at a square size.
class IconView : public QWidget {
    Q_OBJECT
public:
    IconView(const QString& name, int size, const QColor& color, QWidget* parent = nullptr);

    void set(const QString& name, const QColor& color);
    const QString& iconName() const { return _name; }
    const QColor& color() const { return _color; }

    // The icon as a pixmap for the device pixel ratio, cached by name, colour and size.
    static QPixmap pixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _name;
    int _size;
    QColor _color;
};

}  // namespace orva
