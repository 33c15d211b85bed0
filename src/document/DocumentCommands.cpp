#include "document/DocumentCommands.h"

#include "document/Guards.h"

#include "document/FileReader.h"
#include "document/FormatChoices.h"
#include "document/LineLength.h"
#include "document/SafeWriter.h"
#include "document/TextCodec.h"
#include "edit/EditArea.h"
#include "platform/BusyPointer.h"
#include "platform/Dialogs.h"
#include "texts.h"

#include <QWidget>
#include <cerrno>
#include <exception>
#include <functional>
#include <future>
#include <new>
#include <optional>

namespace {
constexpr int HideReadOnlyFlag = 4;

// The edit area stays hidden while a file is read, and comes back however reading ends.
class HiddenWhileReading {
public:
    explicit HiddenWhileReading(QWidget &w) : m_widget(w) { m_widget.hide(); }
    ~HiddenWhileReading() { m_widget.show(); }

private:
    QWidget &m_widget;
};

// The item chosen in row i of a file dialog's answer; the row's start where it has none.
std::size_t chosenItem(const platform::ChosenFile &answer, const std::vector<platform::ChoiceRow> &rows, std::size_t i)
{
    const int item = i < answer.chosen.size() ? answer.chosen[i] : -1;
    return std::size_t(item >= 0 && item < rows[i].items.size() ? item : rows[i].chosen);
}
}  // namespace

DocumentCommands::DocumentCommands(QWidget &window, EditArea &edit, platform::Dialogs &dialogs)
    : QObject(&window), m_window(window), m_edit(edit), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("documentCommands"));
}

void DocumentCommands::setCurrentFile(const QString &path)
{
    m_state.LoadFileName = path;
    emit currentFileChanged(path);
}

void DocumentCommands::newDocument()
{
    if (guards::newAsks(m_edit.bytes())
        && m_dialogs.ask(&m_window, texts::askNew(), platform::Icon::Information, platform::Answer::No)
               == platform::Answer::Yes
        && m_edit.clearUndoable()) {
        setCurrentFile(QString());
        // A new document is written like any text that never came from a file.
        m_state.format = document::FileFormat{};
    }
}

void DocumentCommands::open()
{
    m_dialogFlags = HideReadOnlyFlag;
    // Detection first, then each encoding a file can be read in; nothing is remembered.
    const std::vector<document::Encoding> encodings = document::readableEncodings();
    std::vector<platform::ChoiceRow> rows{{texts::encodingLabel(), texts::encodingRow(), {texts::detectEncoding()}, 0}};
    for (document::Encoding e : encodings)
        rows[0].items << document::shownName(e);
    const std::optional<platform::ChosenFile> chosen = m_dialogs.openFileName(&m_window, m_dialogFlags, rows);
    if (!chosen || chosen->path.isEmpty())
        return;
    const std::size_t item = chosenItem(*chosen, rows, 0);
    openChosen(chosen->path, item > 0 ? std::optional(encodings[item - 1]) : std::nullopt);
}

void DocumentCommands::reopen(document::Encoding encoding)
{
    if (m_state.LoadFileName.isEmpty())
        return;
    if (!m_state.txtRam.matches(m_edit.bytes())
        && m_dialogs.ask(&m_window, texts::askReopen(), platform::Icon::Information, platform::Answer::No)
               != platform::Answer::Yes)
        return;
    openChosen(m_state.LoadFileName, encoding);
}

void DocumentCommands::openChosen(const QString &path, std::optional<document::Encoding> encoding)
{
    // The whole file is decoded into a new document before the shown one is touched, so a file
    // that cannot be read leaves text, reference copy and current file as they were.
    std::optional<QString> failure;
    {
        platform::BusyPointer busy;
        HiddenWhileReading hidden(m_edit);
        // The read gives the event loop no turn: without a paint now, the window keeps the
        // image of the dialog that has just closed over it until the read is over.
        m_window.repaint();
        try {
            // The file mapped from the system's cache where it can be: no copy of it, and its
            // pages leave the program's memory as they are decoded. Read otherwise, or when it
            // changed while it was mapped.
            const size_t bound = document::largestReadableFile();
            document::MapResult mapped = document::mapWholeFile(path, bound);
            Loaded loaded;
            if (mapped.file) {
                const document::MappedFile &file = *mapped.file;
                loaded = load(file.bytes(), path, encoding,
                              [&](std::size_t begin, std::size_t end) { file.release(begin, end); });
                loaded.again = loaded.again || file.damaged();
            }
            if (mapped.error != 0) {
                failure = texts::readFailed();
            } else if (!mapped.file || loaded.again) {
                document::ReadResult read = document::readWholeFile(path, bound);
                if (!read.ok)
                    failure = read.error == ENOMEM ? texts::readFailed() + texts::CR + texts::CR + texts::memoryShort()
                                                   : texts::readFailed();
                else
                    failure = load(read.bytes, path, encoding, {}).failure;
            } else {
                failure = loaded.failure;
            }
        } catch (const std::bad_alloc &) {
            // The file's pages and the new document take about twice the file's size: a file
            // within the reader's bound may still not fit in memory. It fails like an unreadable
            // file, not by abort, with everything as it was.
            failure = texts::readFailed() + texts::CR + texts::CR + texts::memoryShort();
        }
    }
    if (failure) {
        m_dialogs.tell(&m_window, *failure, platform::Icon::Warning);
        return;
    }
    // The path was taken with the document; the Save button follows.
    emit currentFileChanged(m_state.LoadFileName);
    m_edit.setFocus();
}

DocumentCommands::Loaded DocumentCommands::load(std::string_view bytes, const QString &path,
                                                std::optional<document::Encoding> encoding,
                                                const std::function<void(std::size_t, std::size_t)> &done)
{
    // Decoded in pieces straight into a new document, which replaces the shown one only once it
    // is complete; every piece is checked for long lines (on the cores that decode them) and taken
    // into the reference copy first. A CP932 file with one character in two byte forms still
    // opens; each occurrence keeps its form while that character's count is unchanged.
    // A text handed over while it is inspected may have to be thrown away: each hand-over fills
    // a loader of its own.
    document::ReferenceCopy::Taking reference;
    std::optional<EditArea::Loader> loader;
    const document::DecodeResult decoded = document::decodeInPieces(
        bytes, {.acceptMixedCp932Forms = true, .encoding = encoding},
        {{},
         [&](std::size_t textBytes) {
             loader.reset();
             loader.emplace(m_edit);
             loader->reserve(textBytes);
         },
         [&](std::string_view piece) { loader->append(piece); }, done, document::MaxLineChars,
         [&] { loader.reset(); }, &reference});
    Loaded loaded;
    if (decoded.changed)
        loaded.again = true;
    else if (decoded.refused)
        loaded.failure = texts::lineTooLong(decoded.tooLong->line, document::MaxLineChars);
    else if (!decoded.ok)
        loaded.failure = encoding ? texts::notReadableAs(document::shownName(*encoding)) : texts::encodingUnknown();
    if (loaded.again || loaded.failure)
        return loaded;
    // Taken before the new document goes in: nothing after it can fail.
    document::FileFormat format = decoded.format;
    const document::ReferenceCopy copy = reference.copy();
    QString current = path;
    if (!loader)
        loader.emplace(m_edit);
    loader->commit();
    m_state.txtRam = copy;
    m_state.format = std::move(format);
    m_state.LoadFileName = std::move(current);
    return loaded;
}

void DocumentCommands::save()
{
    std::optional<document::ReferenceCopy> written = write(m_state.LoadFileName, m_state.format);
    if (!written)
        return;
    m_state.txtRam = *written;
    m_edit.setFocus();
}

void DocumentCommands::saveAs()
{
    // Both rows start at the document's format.
    const auto encodings = document::writableEncodings();
    const auto lineEnds = document::lineEnds();
    std::vector<platform::ChoiceRow> rows{
        {texts::encodingLabel(), texts::encodingRow(), {}, int(document::writableIndexOf(m_state.format))},
        {texts::lineEndLabel(), texts::lineEndRow(), {}, int(document::lineEndIndexOf(m_state.format.lineEnd))}};
    for (const document::WritableEncoding &e : encodings)
        rows[0].items << document::shownName(e);
    for (document::LineEnd l : lineEnds)
        rows[1].items << document::shownName(l);
    const std::optional<platform::ChosenFile> chosen = m_dialogs.saveFileName(&m_window, m_dialogFlags, rows);
    if (!chosen || chosen->path.isEmpty())
        return;
    document::FileFormat format = document::chosenFormat(m_state.format, encodings[chosenItem(*chosen, rows, 0)],
                                                         lineEnds[chosenItem(*chosen, rows, 1)]);
    // A failed write leaves the document's format as it was.
    std::optional<document::ReferenceCopy> written = write(chosen->path, format);
    if (!written)
        return;
    m_state.txtRam = *written;
    m_state.format = std::move(format);
    setCurrentFile(chosen->path);
    m_edit.setFocus();
}

std::optional<document::ReferenceCopy> DocumentCommands::write(const QString &path, const document::FileFormat &format)
{
    const std::string_view text = m_edit.bytes();
    // The reference copy is taken on another core while the file is written; here when no thread
    // can be had.
    std::future<document::ReferenceCopy> copy;
    try {
        copy = std::async(std::launch::async, [text] { return document::ReferenceCopy(text); });
    } catch (const std::exception &) {
    }
    std::optional<document::EncodeResult> unrepresentable;
    bool memoryRanOut = false;
    bool ok = false;
    try {
        if (document::writesAsItIs(text, format)) {
            // A UTF-8 file with CR LF lines is the text itself: no encoded copy is needed.
            ok = document::writeFileSafely(path, text).ok;
        } else {
            // Otherwise encoded in pieces straight into the file, so that a large document is
            // never held a second time in its encoding. A character the encoding lacks fails the
            // save before the file is replaced, and is selected so the user sees what to change.
            // Running out of memory for a piece fails it the same way, never halfway.
            constexpr size_t PieceBytes = size_t(8) << 20;
            ok = document::writeFileSafely(path, [&](const document::PieceWriter &put) {
                     try {
                         document::EncodeResult failed;
                         const int err = document::encodeInPieces(text, format, PieceBytes, put, &failed);
                         if (err == EILSEQ && !failed.ok())
                             unrepresentable = std::move(failed);
                         return err;
                     } catch (const std::bad_alloc &) {
                         memoryRanOut = true;
                         return ENOMEM;
                     }
                 }).ok;
        }
    } catch (const std::bad_alloc &) {
        memoryRanOut = true;
        ok = false;
    }
    // Done with before the document is touched again.
    std::optional<document::ReferenceCopy> written;
    if (copy.valid())
        written = copy.get();
    if (!ok)
        written.reset();
    else if (!written)
        written = document::ReferenceCopy(text);
    if (!ok) {
        QString message = texts::writeFailed();
        if (memoryRanOut)
            message += texts::CR + texts::CR + texts::memoryShort();
        else if (unrepresentable && unrepresentable->status == document::EncodeStatus::Unrepresentable)
            message += texts::CR + texts::CR
                       + texts::cannotWrite(m_edit.lineOfByte(int64_t(unrepresentable->byteOffset)),
                                            QString::fromUcs4(&unrepresentable->character, 1),
                                            document::shownName(format.encoding));
        m_dialogs.tell(&m_window, message, platform::Icon::Warning);
    }
    if (unrepresentable) {
        m_edit.setSelectionStart(int64_t(unrepresentable->charOffset));
        m_edit.setSelectionLength(1);
    }
    return written;
}
