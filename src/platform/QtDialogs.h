#pragma once
#include "platform/Dialogs.h"

#include <QPointer>

class QFileDialog;

namespace platform {

// The real dialogs: QMessageBox and Qt's own (non-native) QFileDialog.
// One instance serves the whole run, like a file dialog object that keeps its file name:
// each file dialog opens in the folder of the last chosen file, with its name filled in.
class QtDialogs : public Dialogs {
public:
    QtDialogs() = default;
    QtDialogs(const QtDialogs &) = delete;
    QtDialogs &operator=(const QtDialogs &) = delete;
    ~QtDialogs() override;
    Answer ask(QWidget *parent, const QString &text, Icon icon, Answer defaultButton) override;
    void tell(QWidget *parent, const QString &text, Icon icon) override;
    std::optional<ChosenFile> openFileName(QWidget *parent, int flags, const std::vector<ChoiceRow> &rows) override;
    std::optional<ChosenFile> saveFileName(QWidget *parent, int flags, const std::vector<ChoiceRow> &rows) override;

private:
    std::optional<ChosenFile> runFileDialog(QWidget *parent, bool save, const std::vector<ChoiceRow> &rows);
    // The last path a file dialog gave back; a cancel leaves it.
    QString m_lastPath;
    // The file dialog that closed last, hidden. Qt's file dialog writes and syncs its settings
    // file when it is destroyed, which kept the command the user had chosen waiting (5 to 30 ms
    // here, more on a slow disk); it goes when the next one is made, or with its parent.
    QPointer<QFileDialog> m_closed;
};

// The toolkit breaks lines at LF; our message texts break them at CR.
QString toDisplayText(const QString &text);

}  // namespace platform
