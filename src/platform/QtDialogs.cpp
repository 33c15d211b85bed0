#include "platform/QtDialogs.h"

#include "platform/FileListTexts.h"
#include "texts.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>

namespace platform {

namespace {
QMessageBox::Icon toQt(Icon icon)
{
    return icon == Icon::Warning ? QMessageBox::Warning : QMessageBox::Information;
}

// The detail list in Japanese, each column as wide as its contents and the name taking
// the rest: Qt sizes the columns once for short English texts, so ours came out cut off.
void fitFileList(QFileDialog &dialog)
{
    dialog.setProxyModel(new FileListTexts(&dialog));
    // A new model resets the header, so its layout comes after.
    auto *list = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!list)
        return;
    QHeaderView *header = list->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
}

// A closed dialog that is kept: its name field's completion list would stay on the screen until
// the dialog is destroyed, and its list of files would follow every change in the folder, such
// as the file that a save writes there.
void putAway(QFileDialog &dialog)
{
    for (QCompleter *completer : dialog.findChildren<QCompleter *>())
        completer->popup()->hide();
    for (QFileSystemModel *files : dialog.findChildren<QFileSystemModel *>())
        files->setOption(QFileSystemModel::DontWatchForChanges);
}

// The rows go into the dialog's grid under its file name and type, a label and its list each, and
// come after the file type in the tab order: a typed name and Return still take every row's start.
std::vector<QComboBox *> addRows(QFileDialog &dialog, const std::vector<ChoiceRow> &rows)
{
    std::vector<QComboBox *> lists;
    auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
    if (!grid)
        return lists;
    QWidget *before = dialog.findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
    for (const ChoiceRow &row : rows) {
        auto *label = new QLabel(row.label, &dialog);
        auto *list = new QComboBox(&dialog);
        list->addItems(row.items);
        list->setCurrentIndex(row.chosen);
        list->setAccessibleName(row.accessibleName);
        label->setBuddy(list);
        const int at = grid->rowCount();
        grid->addWidget(label, at, 0);
        grid->addWidget(list, at, 1);
        if (before)
            QWidget::setTabOrder(before, list);
        before = list;
        lists.push_back(list);
    }
    return lists;
}
}  // namespace

QString toDisplayText(const QString &text)
{
    QString shown = text;
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

Answer QtDialogs::ask(QWidget *parent, const QString &text, Icon icon, Answer defaultButton)
{
    QMessageBox box(toQt(icon), texts::productName(), toDisplayText(text), QMessageBox::NoButton, parent);
    QPushButton *yes = box.addButton(texts::yes(), QMessageBox::YesRole);
    QPushButton *no = box.addButton(texts::no(), QMessageBox::NoRole);
    box.setDefaultButton(defaultButton == Answer::Yes ? yes : no);
    // Closing the box without a button counts as No.
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes ? Answer::Yes : Answer::No;
}

void QtDialogs::tell(QWidget *parent, const QString &text, Icon icon)
{
    QMessageBox box(toQt(icon), texts::productName(), toDisplayText(text), QMessageBox::NoButton, parent);
    QPushButton *ok = box.addButton(texts::ok(), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

// Qt's file dialog has no read-only check box, so the flag that hides one needs no mapping.
std::optional<ChosenFile> QtDialogs::openFileName(QWidget *parent, int, const std::vector<ChoiceRow> &rows)
{
    return runFileDialog(parent, false, rows);
}

std::optional<ChosenFile> QtDialogs::saveFileName(QWidget *parent, int, const std::vector<ChoiceRow> &rows)
{
    return runFileDialog(parent, true, rows);
}

QtDialogs::~QtDialogs()
{
    delete m_closed.data();
}

std::optional<ChosenFile> QtDialogs::runFileDialog(QWidget *parent, bool save, const std::vector<ChoiceRow> &rows)
{
    // The last one writes its settings before this one reads them.
    delete m_closed.data();
    m_closed = new QFileDialog(parent);
    QFileDialog &dialog = *m_closed;
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    fitFileList(dialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Neither dialog insists that the file exist, nor asks before replacing one.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    const std::vector<QComboBox *> lists = addRows(dialog, rows);
    if (!m_lastPath.isEmpty()) {
        const QFileInfo last(m_lastPath);
        dialog.setDirectory(last.absolutePath());
        dialog.selectFile(last.fileName());
    }
    const int result = dialog.exec();
    putAway(dialog);
    if (result != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    ChosenFile chosen;
    chosen.path = files.isEmpty() ? QString() : files.first();
    for (std::size_t i = 0; i < rows.size(); ++i)
        chosen.chosen.push_back(i < lists.size() ? lists[i]->currentIndex() : rows[i].chosen);
    if (!chosen.path.isEmpty())
        m_lastPath = chosen.path;
    return chosen;
}

}  // namespace platform
