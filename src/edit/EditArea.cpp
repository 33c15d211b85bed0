#include "edit/EditArea.h"

#include "edit/EditAreaAccessible.h"
#include "edit/LineBreaks.h"
#include "texts.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QUrl>
#include <QMenu>
#include <QMimeData>
#include <algorithm>
#include <map>
#include <new>
#include <utility>
#include <vector>

namespace {
// Scintilla asserts on a null text pointer even for length 0.
const char *textOrEmpty(std::string_view utf8)
{
    return utf8.data() ? utf8.data() : "";
}
}  // namespace

EditArea::EditArea(QWidget *parent) : QsciScintilla(parent)
{
    // No style bytes and 64-bit positions, so a document of hundreds of megabytes fits.
    useLargeDocument();
    // The buffer is UTF-8; the rest of the program relies on it.
    setUtf8(true);
    // Enter inserts CR LF, the document's line break.
    setEolMode(EolWindows);
    // Pasted and dropped text takes the document's line breaks too.
    SendScintilla(SCI_SETPASTECONVERTENDINGS, 1UL);
    // A plain text field: no margins, line numbers, folding, markers or code helpers.
    setMargins(0);
    setFolding(NoFoldStyle);
    setBraceMatching(NoBraceMatch);
    setAutoIndent(false);
    setAutoCompletionSource(AcsNone);
    setIndentationGuides(false);
    setCaretLineVisible(false);
    // Both scroll bars, no wrapping; the horizontal range follows the longest line seen.
    setWrapMode(WrapNone);
    SendScintilla(SCI_SETHSCROLLBAR, 1UL);
    SendScintilla(SCI_SETVSCROLLBAR, 1UL);
    SendScintilla(SCI_SETSCROLLWIDTH, 1UL);
    SendScintilla(SCI_SETSCROLLWIDTHTRACKING, 1UL);
    // Keep the layouts of the shown lines, not only the caret's: by default every paint lays
    // out every other shown line again, which on long lines costs a wait on each keystroke.
    SendScintilla(SCI_SETLAYOUTCACHE, (unsigned long)SC_CACHE_PAGE);
    // Rectangular and multiple selections are code-editor features.
    SendScintilla(SCI_SETMULTIPLESELECTION, 0UL);
    SendScintilla(SCI_SETMOUSESELECTIONRECTANGULARSWITCH, 0UL);
    keepPlainTextKeys();
    styleInputMethodSegments();
    // Before the name is set: setting it already asks for the accessible object.
    editaccess::install();
    setAccessibleName(texts::editAreaName());
    setScreenReaderMode(QAccessible::isActive());
    connect(this, &QsciScintillaBase::SCN_UPDATEUI, this, &EditArea::updatedContent);
}

namespace {
// Where QScintilla puts an input method's preedit text: one indicator per kind of segment,
// chosen from the segment's format (underline only, or a background).
constexpr int kImeInput = QsciScintillaBase::INDIC_IME;          // underlined: being typed
constexpr int kImeFocused = QsciScintillaBase::INDIC_IME + 1;    // with a background: being converted
constexpr int kImeConverted = QsciScintillaBase::INDIC_IME + 2;  // other underline kinds
constexpr int kImeOther = QsciScintillaBase::INDIC_IME_MAX;      // no format given
// Ours: the focused segment's text in the selection's text colour, over its box.
constexpr int kImeFocusedText = QsciScintillaBase::INDIC_CONTAINER;
}  // namespace

void EditArea::styleInputMethodSegments()
{
    // Scintilla leaves these indicators at a thin black underline, so a sentence being
    // converted looks the same whichever segment is focused. Give each kind its own look: the
    // focused segment as a selection is drawn, the other converted ones with a solid line, text
    // still being typed with a dashed one, as the search field draws it.
    const QPalette pal = QApplication::palette();
    const QColor text = pal.text().color();
    const auto style = [this](int indicator, int look, const QColor &colour) {
        SendScintilla(SCI_INDICSETSTYLE, (unsigned long)indicator, long(look));
        SendScintilla(SCI_INDICSETFORE, (unsigned long)indicator, colour);
    };
    style(kImeInput, INDIC_DASH, text);
    style(kImeOther, INDIC_DASH, text);
    style(kImeConverted, INDIC_COMPOSITIONTHIN, text);
    style(kImeFocused, INDIC_FULLBOX, pal.highlight().color());
    SendScintilla(SCI_INDICSETALPHA, (unsigned long)kImeFocused, long(SC_ALPHA_OPAQUE));
    SendScintilla(SCI_INDICSETOUTLINEALPHA, (unsigned long)kImeFocused, long(SC_ALPHA_OPAQUE));
    SendScintilla(SCI_INDICSETUNDER, (unsigned long)kImeFocused, 1L);
    style(kImeFocusedText, INDIC_TEXTFORE, pal.highlightedText().color());
}

void EditArea::inputMethodEvent(QInputMethodEvent *e)
{
    QsciScintilla::inputMethodEvent(e);
    markConversionSegments();
}

void EditArea::markConversionSegments()
{
    // Input methods (fcitx5 with mozc, for one) underline the text being typed and the
    // converted segments alike and give only the focused segment a background, so QScintilla
    // files both under one indicator. Next to a focused segment an underlined one is a
    // converted segment.
    const long length = SendScintilla(SCI_GETLENGTH);
    const auto runs = [this, length](int indicator) {
        std::vector<std::pair<long, long>> found;
        for (long pos = 0; pos < length;) {
            const long end = SendScintilla(SCI_INDICATOREND, (unsigned long)indicator, pos);
            if (SendScintilla(SCI_INDICATORVALUEAT, (unsigned long)indicator, pos))
                found.emplace_back(pos, end);
            if (end <= pos)
                break;
            pos = end;
        }
        return found;
    };
    const auto fill = [this](int indicator, std::pair<long, long> run, bool on) {
        SendScintilla(SCI_SETINDICATORCURRENT, (unsigned long)indicator);
        SendScintilla(on ? SCI_INDICATORFILLRANGE : SCI_INDICATORCLEARRANGE, (unsigned long)run.first,
                      run.second - run.first);
    };
    const auto focused = runs(kImeFocused);
    if (focused.empty())
        return;
    for (const auto &run : runs(kImeInput)) {
        fill(kImeInput, run, false);
        fill(kImeConverted, run, true);
    }
    for (const auto &run : focused)
        fill(kImeFocusedText, run, true);
}

void EditArea::setScreenReaderMode(bool on)
{
    // The editing component's handler of text notifications copies every change and
    // counts characters from the start of the document for a screen reader: in a large
    // document a keystroke costs hundreds of milliseconds. Without a screen reader only
    // the notifications that carry no text reach it, and the two signals it would have
    // emitted come from the update that follows every change of content.
    constexpr unsigned long textless = SC_MOD_CONTAINER | SC_MOD_CHANGEMARKER | SC_MOD_CHANGEFOLD
        | SC_MOD_CHANGESTYLE | SC_MOD_CHANGEINDICATOR | SC_MOD_CHANGELINESTATE | SC_MOD_CHANGEMARGIN
        | SC_MOD_CHANGEANNOTATION | SC_MOD_LEXERSTATE | SC_MOD_CHANGETABSTOPS;
    m_textless = !on;
    m_lines = SendScintilla(SCI_GETLINECOUNT);
    SendScintilla(SCI_SETMODEVENTMASK, on ? (unsigned long)SC_MODEVENTMASKALL : textless);
}

void EditArea::updatedContent(int updated)
{
    if (!m_textless || !(updated & SC_UPDATE_CONTENT))
        return;
    emit textChanged();
    const long lines = SendScintilla(SCI_GETLINECOUNT);
    if (lines != m_lines) {
        m_lines = lines;
        emit linesChanged();
    }
}

void EditArea::useLargeDocument()
{
    const long doc = SendScintilla(SCI_CREATEDOCUMENT, 0UL, long(SC_DOCUMENTOPTION_STYLES_NONE | SC_DOCUMENTOPTION_TEXT_LARGE));
    adoptDocument(reinterpret_cast<void *>(doc));
}

void EditArea::keepPlainTextKeys()
{
    // The keys of an ordinary text field; every other binding of the code editor goes.
    static const QsciCommand::Command kept[] = {
        QsciCommand::LineDown, QsciCommand::LineDownExtend, QsciCommand::LineUp, QsciCommand::LineUpExtend,
        QsciCommand::CharLeft, QsciCommand::CharLeftExtend, QsciCommand::CharRight, QsciCommand::CharRightExtend,
        QsciCommand::WordLeft, QsciCommand::WordLeftExtend, QsciCommand::WordRight, QsciCommand::WordRightExtend,
        QsciCommand::LineEnd, QsciCommand::LineEndExtend, QsciCommand::DocumentStart,
        QsciCommand::DocumentStartExtend, QsciCommand::DocumentEnd, QsciCommand::DocumentEndExtend,
        QsciCommand::PageUp, QsciCommand::PageUpExtend, QsciCommand::PageDown, QsciCommand::PageDownExtend,
        QsciCommand::Delete, QsciCommand::DeleteBack, QsciCommand::DeleteWordLeft, QsciCommand::DeleteWordRight,
        QsciCommand::Undo, QsciCommand::Redo, QsciCommand::SelectAll, QsciCommand::SelectionCut,
        QsciCommand::SelectionCopy, QsciCommand::Paste, QsciCommand::Newline, QsciCommand::EditToggleOvertype,
        QsciCommand::Cancel};
    // Home goes to the start of the line, as in a text field, not to the first non-blank.
    const std::map<QsciCommand::Command, int> rebound = {
        {QsciCommand::Home, Qt::Key_Home},
        {QsciCommand::HomeExtend, (Qt::Key_Home | Qt::SHIFT).toCombined()},
        {QsciCommand::Redo, (Qt::Key_Y | Qt::CTRL).toCombined()},
    };
    // Clear first, then bind: clearing a command unbinds its key, which may by then be
    // another command's (Home was VCHome's).
    QsciCommandSet *commands = standardCommands();
    for (QsciCommand *cmd : commands->commands()) {
        if (std::find(std::begin(kept), std::end(kept), cmd->command()) == std::end(kept)) {
            cmd->setKey(0);
            cmd->setAlternateKey(0);
        }
    }
    for (QsciCommand *cmd : commands->commands()) {
        const auto it = rebound.find(cmd->command());
        if (it == rebound.end())
            continue;
        cmd->setKey(it->second);
        cmd->setAlternateKey(cmd->command() == QsciCommand::Redo ? (Qt::CTRL | Qt::SHIFT | Qt::Key_Z).toCombined() : 0);
    }
}

std::string_view EditArea::bytes() const
{
    const auto *p = static_cast<const char *>(SendScintillaPtrResult(SCI_GETCHARACTERPOINTER));
    return {p, size_t(byteLength())};
}

int64_t EditArea::byteLength() const
{
    return SendScintilla(SCI_GETLENGTH);
}

void EditArea::ensureCharacterIndex() const
{
    // Character offsets of line starts, kept up to date by Scintilla, so that
    // converting between bytes and characters costs one line, not the whole text.
    if (!(SendScintilla(SCI_GETLINECHARACTERINDEX) & SC_LINECHARACTERINDEX_UTF32))
        SendScintilla(SCI_ALLOCATELINECHARACTERINDEX, (unsigned long)SC_LINECHARACTERINDEX_UTF32);
}

int64_t EditArea::bytesToChars(int64_t pos) const
{
    ensureCharacterIndex();
    pos = std::clamp<int64_t>(pos, 0, byteLength());
    const long line = SendScintilla(SCI_LINEFROMPOSITION, (unsigned long)pos);
    const long lineStart = SendScintilla(SCI_POSITIONFROMLINE, (unsigned long)line);
    return SendScintilla(SCI_INDEXPOSITIONFROMLINE, (unsigned long)line, long(SC_LINECHARACTERINDEX_UTF32))
        + SendScintilla(SCI_COUNTCHARACTERS, (unsigned long)lineStart, long(pos));
}

int64_t EditArea::charsToBytes(int64_t chars) const
{
    ensureCharacterIndex();
    chars = std::clamp<int64_t>(chars, 0, characterCount());
    const long line = SendScintilla(SCI_LINEFROMINDEXPOSITION, (unsigned long)chars, long(SC_LINECHARACTERINDEX_UTF32));
    const long lineChars = SendScintilla(SCI_INDEXPOSITIONFROMLINE, (unsigned long)line, long(SC_LINECHARACTERINDEX_UTF32));
    const long lineStart = SendScintilla(SCI_POSITIONFROMLINE, (unsigned long)line);
    if (chars == lineChars)
        return lineStart;
    return SendScintilla(SCI_POSITIONRELATIVE, (unsigned long)lineStart, long(chars - lineChars));
}

int64_t EditArea::characterCount() const
{
    return bytesToChars(byteLength());
}

int64_t EditArea::selectionStart() const
{
    return bytesToChars(SendScintilla(SCI_GETSELECTIONSTART));
}

int64_t EditArea::selectionLength() const
{
    const long start = SendScintilla(SCI_GETSELECTIONSTART);
    const long end = SendScintilla(SCI_GETSELECTIONEND);
    return end > start ? SendScintilla(SCI_COUNTCHARACTERS, (unsigned long)start, end) : 0;
}

void EditArea::setSelectionStart(int64_t chars)
{
    const long pos = charsToBytes(chars);
    SendScintilla(SCI_SETSEL, (unsigned long)pos, pos);
}

void EditArea::setSelectionLength(int64_t chars)
{
    const long start = SendScintilla(SCI_GETSELECTIONSTART);
    const long end = charsToBytes(bytesToChars(start) + std::max<int64_t>(chars, 0));
    SendScintilla(SCI_SETSEL, (unsigned long)start, end);
}

std::string EditArea::selectedBytes() const
{
    const long start = SendScintilla(SCI_GETSELECTIONSTART);
    const long end = SendScintilla(SCI_GETSELECTIONEND);
    return std::string(bytes().substr(size_t(start), size_t(end - start)));
}

void EditArea::replaceSelection(std::string_view utf8)
{
    // Through the target, which takes a length: the text may hold NUL bytes.
    SendScintilla(SCI_BEGINUNDOACTION);
    SendScintilla(SCI_TARGETFROMSELECTION);
    SendScintilla(SCI_REPLACETARGET, uintptr_t(utf8.size()), textOrEmpty(utf8));
    const long end = SendScintilla(SCI_GETTARGETEND);
    SendScintilla(SCI_ENDUNDOACTION);
    SendScintilla(SCI_GOTOPOS, (unsigned long)end);
}

void EditArea::setWholeText(std::string_view utf8)
{
    // A fresh document, given room for the text (a little more: an insertion as long as the free
    // room would make Scintilla allocate the buffer again) while the shown one is still kept.
    // If memory runs out there, the old document comes back, text, undo history and selection
    // as they were, and bad_alloc reaches the caller. Otherwise the old document goes as a
    // whole before the text is put in. (Scintilla's own sized create would leak the document
    // when its buffer cannot be had.)
    void *const old = reinterpret_cast<void *>(SendScintilla(SCI_GETDOCPOINTER));
    const long anchor = SendScintilla(SCI_GETANCHOR), caret = SendScintilla(SCI_GETCURRENTPOS);
    const long firstLine = SendScintilla(SCI_GETFIRSTVISIBLELINE);
    SendScintilla(SCI_ADDREFDOCUMENT, 0UL, old);
    const long doc = SendScintilla(SCI_CREATEDOCUMENT, 0UL, long(SC_DOCUMENTOPTION_STYLES_NONE | SC_DOCUMENTOPTION_TEXT_LARGE));
    adoptDocument(reinterpret_cast<void *>(doc));
    try {
        SendScintilla(SCI_ALLOCATE, (unsigned long)(utf8.size() + 65536));
    } catch (...) {
        SendScintilla(SCI_SETDOCPOINTER, 0UL, old);
        SendScintilla(SCI_RELEASEDOCUMENT, 0UL, old);
        m_lines = SendScintilla(SCI_GETLINECOUNT);
        SendScintilla(SCI_SETSEL, (unsigned long)anchor, caret);
        SendScintilla(SCI_SETFIRSTVISIBLELINE, (unsigned long)firstLine);
        throw;
    }
    SendScintilla(SCI_RELEASEDOCUMENT, 0UL, old);
    SendScintilla(SCI_SETUNDOCOLLECTION, 0UL);
    SendScintilla(SCI_APPENDTEXT, uintptr_t(utf8.size()), textOrEmpty(utf8));
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    SendScintilla(SCI_SETUNDOCOLLECTION, 1UL);
    SendScintilla(SCI_SETSAVEPOINT);
    SendScintilla(SCI_GOTOPOS, 0UL);
}

void EditArea::adoptDocument(void *doc)
{
    SendScintilla(SCI_SETDOCPOINTER, 0UL, doc);
    // The view holds its own reference now.
    SendScintilla(SCI_RELEASEDOCUMENT, 0UL, doc);
    // The code page and the line ends belong to the document, not to the view.
    setUtf8(true);
    setEolMode(EolWindows);
    m_lines = SendScintilla(SCI_GETLINECOUNT);
    SendScintilla(SCI_SETSAVEPOINT);
    SendScintilla(SCI_GOTOPOS, 0UL);
}

void EditArea::clearUndoable()
{
    SendScintilla(SCI_BEGINUNDOACTION);
    SendScintilla(SCI_CLEARALL);
    SendScintilla(SCI_ENDUNDOACTION);
}

QMimeData *EditArea::toMimeData(const QByteArray &text, bool rectangular) const
{
    // Other programs here expect LF; the clipboard's platform side converts where it must.
    return QsciScintilla::toMimeData(linebreaks::crLfToLf(text), rectangular);
}

QByteArray EditArea::fromMimeData(const QMimeData *source, bool &rectangular) const
{
    return linebreaks::toCrLf(QsciScintilla::fromMimeData(source, rectangular));
}

void EditArea::contextMenuEvent(QContextMenuEvent *e)
{
    const bool selected = SendScintilla(SCI_GETSELECTIONEND) > SendScintilla(SCI_GETSELECTIONSTART);
    QMenu menu(this);
    menu.addAction(texts::menuUndo(), this, &QsciScintilla::undo)->setEnabled(isUndoAvailable());
    menu.addAction(texts::menuRedo(), this, &QsciScintilla::redo)->setEnabled(isRedoAvailable());
    menu.addSeparator();
    menu.addAction(texts::menuCut(), this, &QsciScintilla::cut)->setEnabled(selected);
    menu.addAction(texts::menuCopy(), this, &QsciScintilla::copy)->setEnabled(selected);
    menu.addAction(texts::menuPaste(), this, &QsciScintilla::paste)->setEnabled(SendScintilla(SCI_CANPASTE) != 0);
    menu.addAction(texts::menuDelete(), this, &QsciScintilla::removeSelectedText)->setEnabled(selected);
    menu.addSeparator();
    menu.addAction(texts::menuSelectAll(), this, [this] { selectAll(true); });
    menu.exec(e->globalPos());
}

bool EditArea::focusNextPrevChild(bool next)
{
    // Tab moves the focus along the window's tab order, as in a text field of a form.
    return QWidget::focusNextPrevChild(next);
}

bool EditArea::isFileDrop(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls())
        return false;
    const QList<QUrl> urls = mime->urls();
    return !urls.isEmpty() && std::all_of(urls.begin(), urls.end(), [](const QUrl &u) { return u.isLocalFile(); });
}

QStringList EditArea::droppedFiles(const QMimeData *mime)
{
    QStringList paths;
    for (const QUrl &u : mime->urls())
        paths << u.toLocalFile();
    return paths;
}

// A file manager's drag also carries the path as text; it must open, not be typed in.
void EditArea::dragEnterEvent(QDragEnterEvent *e)
{
    if (isFileDrop(e->mimeData()))
        e->acceptProposedAction();
    else
        QsciScintilla::dragEnterEvent(e);
}

void EditArea::dragMoveEvent(QDragMoveEvent *e)
{
    if (isFileDrop(e->mimeData()))
        e->acceptProposedAction();
    else
        QsciScintilla::dragMoveEvent(e);
}

void EditArea::dropEvent(QDropEvent *e)
{
    if (isFileDrop(e->mimeData())) {
        e->acceptProposedAction();
        emit filesDropped(droppedFiles(e->mimeData()));
    } else {
        QsciScintilla::dropEvent(e);
    }
}
