/*
 * Draws named SVG icons from the resources, recoloured to one colour. The static pixmap renders at
 * device pixels and caches the result, so each paint only looks the icon up, and set repaints only
 * when the name or colour changes. The widget lets mouse events pass through to the control
 * beneath it.
 */
#include "ui/widgets/icon_view.h"

#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace orva {

IconView::IconView(const QString& name, int size, const QColor& color, QWidget* parent)
    : QWidget(parent), _name(name), _size(size), _color(color) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconView::set(const QString& name, const QColor& color) {
    if (name == _name && color == _color) return;
    _name = name;
    _color = color;
    update();
}

QPixmap IconView::pixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio) {
    // Qt's own cache: it goes with the application, unlike a static of ours.
    const QString key = name + QLatin1Char('|') + color.name(QColor::HexArgb) + QLatin1Char('|') +
                        QString::number(size) + QLatin1Char('|') + QString::number(devicePixelRatio);
    // The key holds the name, the colour with alpha, the size and the pixel ratio, so a change in
    // any of them renders the icon anew.
    if (QPixmap cached; QPixmapCache::find(key, &cached)) return cached;

    const int pixels = qRound(size * devicePixelRatio);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        QSvgRenderer(QStringLiteral(":/orva/icons/") + name + QStringLiteral(".svg")).render(&painter);
        // The icons are black shapes: keep their coverage, take the colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    QPixmap result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, result);
    return result;
}

void IconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, pixmap(_name, _size, _color, devicePixelRatioF()));
}

}  // namespace orva
