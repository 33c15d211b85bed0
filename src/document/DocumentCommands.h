#pragma once
// The document's commands, New, Open, Save and Save As, with the document state they own: the
// reference copy, the current file and the file's format. The window wires its buttons and keys
// to them; what follows the current file (the Save button) listens to currentFileChanged.
#include "document/DocumentState.h"

#include <QObject>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

class EditArea;
class QWidget;
namespace platform {
class Dialogs;
}

class DocumentCommands : public QObject {
    Q_OBJECT
public:
    DocumentCommands(QWidget &window, EditArea &edit, platform::Dialogs &dialogs);

    const DocumentState &state() const { return m_state; }

    // New: empties the document after its question, and forgets the current file.
    void newDocument();
    // Open's dialog chooses the encoding too (detection at first); Save As's the encoding and line
    // ends (the document's format at first), which the document keeps once written.
    void open();
    void save();
    void saveAs();
    // Open's steps after its dialog has returned a path: the file in encoding, or as detected.
    void openChosen(const QString &path, std::optional<document::Encoding> encoding = std::nullopt);
    // The current file read again in encoding, through Open's steps; when the text differs from
    // the reference copy, only after a question of its own. Only while there is a current file.
    void reopen(document::Encoding encoding);

signals:
    // Open and Save As set the current file, New clears it (an empty path).
    void currentFileChanged(const QString &path);

private:
    void setCurrentFile(const QString &path);
    // How decoding a file into a new document ended.
    struct Loaded {
        std::optional<QString> failure;  // the message, when it was not loaded
        bool again = false;              // the bytes changed under the decoder: read them once more
    };
    // Decodes the file's bytes (in encoding alone when one is given) into a new document and makes
    // it the shown one and path the current file; done(begin, end) hears of bytes no longer needed.
    Loaded load(std::string_view bytes, const QString &path, std::optional<document::Encoding> encoding,
                const std::function<void(std::size_t, std::size_t)> &done);
    // Writes the text to path in format and returns the reference copy of what was written; shows
    // the write-failure message and returns none when that fails.
    std::optional<document::ReferenceCopy> write(const QString &path, const document::FileFormat &format);

    QWidget &m_window;
    EditArea &m_edit;
    platform::Dialogs &m_dialogs;
    DocumentState m_state;
    // The file dialog's flag value: 4 hides a read-only check box. Open sets it, and it stays for
    // the Save As dialogs after.
    int m_dialogFlags = 0;
};
