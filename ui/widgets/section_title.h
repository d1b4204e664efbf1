#pragma once

#include <QWidget>

namespace orva {

class TextLabel;

// A screen heading: the title (20, extra bold) and, when given, the explanation under it (13.5,
// muted, line height 1.5). Both are plain text.
class SectionTitle : public QWidget {
    Q_OBJECT
public:
    explicit SectionTitle(const QString& title, const QString& explanation = {}, QWidget* parent = nullptr);
    // An empty explanation hides the second line.
    void set(const QString& title, const QString& explanation);
    TextLabel* titleLabel() const { return _title; }
    TextLabel* explanationLabel() const { return _explanation; }

private:
    TextLabel* _title;
    TextLabel* _explanation;
};

}  // namespace orva
