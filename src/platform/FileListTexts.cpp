/*
 * Replaces the display text of the size, type and date columns of a QFileSystemModel, reading the
 * facts from the source model and leaving names, other roles and other source models to the base
 * class.
 */
#include "platform/FileListTexts.h"

#include "texts.h"

#include <QDateTime>
#include <QFileSystemModel>
#include <QLocale>

namespace platform {

namespace {
// QFileSystemModel's columns.
enum Column { Name, Size, Type, Modified };
}  // namespace

QVariant FileListTexts::data(const QModelIndex &index, int role) const
{
    const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
    if (role != Qt::DisplayRole || !files || index.column() == Name)
        return QIdentityProxyModel::data(index, role);
    // The file model accepts only its own indexes, so the proxy's is mapped first.
    const QModelIndex source = mapToSource(index);
    // A default-constructed QLocale is the one given to QLocale::setDefault, if any.
    const QLocale shown;
    switch (index.column()) {
    case Size: return files->isDir(source) ? QString() : shown.formattedDataSize(files->size(source));
    case Type: return files->isDir(source) ? texts::folderType() : QIdentityProxyModel::data(index, role);
    case Modified: return shown.toString(files->lastModified(source), QLocale::ShortFormat);
    default: return QIdentityProxyModel::data(index, role);
    }
}

}  // namespace platform
