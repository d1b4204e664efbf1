#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <optional>

#include "core/model/models.h"

class QVBoxLayout;

namespace orva {

class Button;
class BackupRow;

// The confirmation asked before an operation: its title and explanation and, for a restore with
// backups on the controller, the chooser of the backup to return to (newest first, damaged or empty
// archives last, the first row marked at the start; when the controller holds more than it listed, a
// note says how many of how many are shown). "Отмена", Escape or closing the window decline; "Продолжить"
// confirms. When it closes, the focus goes back to the control that had it when the dialog opened (the
// card it was opened from).
class ConfirmDialog : public QDialog {
    Q_OBJECT
public:
    // `backupCount` is how many backups the controller holds that can be restored (the list holds the
    // newest of them, and the damaged or empty ones among those).
    ConfirmDialog(InstallerOperation operation, const QList<BackupEntry>& backups, qint64 backupCount = 0,
                  QWidget* parent = nullptr);

    InstallerOperation operation() const { return _operation; }
    // The backup a restore is to return to; none for the other operations and without backups.
    const std::optional<QString>& selectedBackup() const { return _selectedBackup; }
    void select(const QString& name);
    const QList<BackupRow*>& rows() const { return _rows; }
    Button* cancelButton() const { return _cancel; }
    Button* continueButton() const { return _continue; }

    static QString title(InstallerOperation operation);
    static QString explanation(InstallerOperation operation);

    void done(int result) override;

protected:
    void changeEvent(QEvent* event) override;

private:
    InstallerOperation _operation;
    std::optional<QString> _selectedBackup;
    QList<BackupRow*> _rows;
    Button* _cancel;
    Button* _continue;
    // The dialog's first control takes the focus, with its ring, when the dialog first comes up.
    bool _focusGiven = false;
    QPointer<QWidget> _opener;
};

// The time of a backup as day.month.year hour:minute in local time, e.g. 05.03.2024 09:07.
QString fmtDate(const QDateTime& time);

}  // namespace orva
