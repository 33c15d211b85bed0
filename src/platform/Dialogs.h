#pragma once
// Every modal message box and file dialog goes through this interface, so that
// tests can answer without a person (ScriptedDialogs) and the program uses Qt's (QtDialogs).
#include <QString>
#include <optional>

class QWidget;

namespace platform {

enum class Icon { Information, Warning };
enum class Answer { Yes, No };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A Yes/No question titled with the product name; defaultButton is what Enter answers.
    virtual Answer ask(QWidget *parent, const QString &text, Icon icon, Answer defaultButton) = 0;
    // A message with the OK button alone.
    virtual void tell(QWidget *parent, const QString &text, Icon icon) = 0;
    // The file dialogs; nullopt reports a cancel. flags follow the common-dialog flag
    // value (4 hides a read-only check box where the dialog has one).
    virtual std::optional<QString> openFileName(QWidget *parent, int flags) = 0;
    virtual std::optional<QString> saveFileName(QWidget *parent, int flags) = 0;
};

}  // namespace platform
