#pragma once
#include "platform/Dialogs.h"

namespace platform {

// The real dialogs: QMessageBox and Qt's own (non-native) QFileDialog.
class QtDialogs : public Dialogs {
public:
    Answer ask(QWidget *parent, const QString &text, Icon icon, Answer defaultButton) override;
    void tell(QWidget *parent, const QString &text, Icon icon) override;
    std::optional<QString> openFileName(QWidget *parent, int flags) override;
    std::optional<QString> saveFileName(QWidget *parent, int flags) override;
};

// The toolkit breaks lines at LF; our message texts break them at CR.
QString toDisplayText(const QString &text);

}  // namespace platform
