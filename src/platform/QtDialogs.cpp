#include "platform/QtDialogs.h"

#include "platform/FileListTexts.h"
#include "texts.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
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
std::optional<QString> QtDialogs::openFileName(QWidget *parent, int)
{
    return runFileDialog(parent, false);
}

std::optional<QString> QtDialogs::saveFileName(QWidget *parent, int)
{
    return runFileDialog(parent, true);
}

std::optional<QString> QtDialogs::runFileDialog(QWidget *parent, bool save)
{
    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    fitFileList(dialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Neither dialog insists that the file exist, nor asks before replacing one.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!m_lastPath.isEmpty()) {
        const QFileInfo last(m_lastPath);
        dialog.setDirectory(last.absolutePath());
        dialog.selectFile(last.fileName());
    }
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    const QString chosen = files.isEmpty() ? QString() : files.first();
    if (!chosen.isEmpty())
        m_lastPath = chosen;
    return chosen;
}

}  // namespace platform
