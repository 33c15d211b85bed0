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

private:
    Context c;
    // The file dialog's flag value; Open sets it and it stays for later dialogs.
    int m_dialogFlags = 0;
};
