#pragma once

#include "ui/widgets/notice_box.h"

namespace orva {

// The error banner: the controller's message on a red-tinted box with an error icon.
class ErrorBanner : public NoticeBox {
    Q_OBJECT
public:
    explicit ErrorBanner(QWidget* parent = nullptr);
    void setMessage(const QString& message) { setText(message); }
    QString message() const { return text(); }
};

}  // namespace orva
