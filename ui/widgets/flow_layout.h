#pragma once

#include <QLayout>
#include <QList>

namespace orva {

// Lays its widgets out left to right in their preferred sizes and starts a new row when the next
// one does not fit, so a row of buttons in a narrow window wraps instead of leaving the window.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(int spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(_items.size()); }
    QLayoutItem* itemAt(int index) const override { return _items.value(index); }
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in the rectangle's width (only measures when `place` is false) and returns
    // the height they take.
    int arrange(const QRect& rect, bool place) const;

    QList<QLayoutItem*> _items;
};

}  // namespace orva
