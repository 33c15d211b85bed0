#pragma once
// Open, Save and Save As: the steps of the three toolbar commands.
#include "document/DocumentState.h"

class EditArea;
class QPushButton;
class QWidget;
namespace platform {
class Dialogs;
}

class FileCommands {
public:
    struct Context {
        QWidget *window;
        EditArea &edit;
        DocumentState &document;
        QPushButton &saveButton;
        platform::Dialogs &dialogs;
    };
    explicit FileCommands(Context context) : c(context) {}

    void open();
    void save();
    void saveAs();
    // Open's steps after its dialog has returned a path.
    void openChosen(const QString &path);

    // The file dialog's flag value: 4 hides a read-only check box. Open sets it, and
    // it stays for the Save As dialogs after.
    int dialogFlags() const { return m_dialogFlags; }

private:
    // Writes the text to path in the document's format; shows the write-failure message and
    // returns false when that fails.
    bool write(const QString &path);
    Context c;
    int m_dialogFlags = 0;
};
