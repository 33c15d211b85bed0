#pragma once
#include <QIdentityProxyModel>

namespace platform {

// The file dialog's list as the rest of the program speaks: Qt's file model formats sizes
// and dates with the process's system locale (English under LANG=C) and names a folder's
// type in a text Qt's Japanese translation lacks. This model shows them in the program's
// locale instead; everything else passes through unchanged.
class FileListTexts : public QIdentityProxyModel {
    Q_OBJECT
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role) const override;
};

}  // namespace platform
