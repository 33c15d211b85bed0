#pragma once
// The changes these benchmarks propose for the edit area, applied from outside so that the
// benchmarks can show what they would bring before the edit area itself takes them.
//
// QScintilla (2.13) hooks its accessibility support into two notifications, and both turn a
// position into a character offset by counting characters from the start of the document:
//  - every insertion and deletion (SCN_MODIFIED), whether or not a screen reader listens; the
//    notification also copies the inserted text, so loading a document copies it once more;
//  - every UI update (SCN_UPDATEUI, sent while painting), once Qt has made the edit area's
//    accessible interface, which Qt 6.4 does on the first accessibility event (setAccessibleName,
//    focus) even while accessibility is off.
// Near the end of a 100 MB document each costs about 0.4 s.
#include <QString>
#include <string_view>

class EditArea;

namespace bench {

struct BenchWindow;

// Scintilla's modification notifications minus the ones that carry text changes: what the edit
// area would keep switched on while no screen reader is active. Content changes still arrive as
// SCN_UPDATEUI with SC_UPDATE_CONTENT.
unsigned long textlessModificationMask();

// Gives the edit area an accessible interface of our own (QScintilla's selection hook then finds
// none) and sets textlessModificationMask().
void applyProposedEditAreaChange(EditArea &edit);

// setWholeText with the modification notifications off meanwhile.
void quietSetWholeText(EditArea &edit, std::string_view utf8);

// FileCommands::openChosen's steps after the dialog, with quietSetWholeText in place of
// setWholeText. True when the file was read, decoded and loaded.
bool openWithQuietLoad(BenchWindow &bw, const QString &path);

}  // namespace bench
