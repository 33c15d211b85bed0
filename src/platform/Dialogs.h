#pragma once
// Every modal message box and file dialog goes through this interface, so that
// tests can answer without a person (ScriptedDialogs) and the program uses Qt's (QtDialogs).
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QWidget;

namespace platform {

enum class Icon { Information, Warning };
enum class Answer { Yes, No };

// A row of a file dialog in which the user chooses one of a list (an encoding, say): its label with
// the access key, the name a screen reader gives the list, the items and the one chosen at first.
struct ChoiceRow {
    QString label;
    QString accessibleName;
    QStringList items;
    int chosen = 0;
};

// What a file dialog gave back: the path and, for each row, the index of the item chosen.
struct ChosenFile {
    QString path;
    std::vector<int> chosen;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A Yes/No question titled with the product name; defaultButton is what Enter answers.
    virtual Answer ask(QWidget *parent, const QString &text, Icon icon, Answer defaultButton) = 0;
    // A message with the OK button alone.
    virtual void tell(QWidget *parent, const QString &text, Icon icon) = 0;
    // The file dialogs; nullopt reports a cancel. flags follow the common-dialog flag
    // value (4 hides a read-only check box where the dialog has one). Each of rows is shown under
    // the file name; the answer has the item chosen in each.
    virtual std::optional<ChosenFile> openFileName(QWidget *parent, int flags, const std::vector<ChoiceRow> &rows) = 0;
    virtual std::optional<ChosenFile> saveFileName(QWidget *parent, int flags, const std::vector<ChoiceRow> &rows) = 0;
};

}  // namespace platform
