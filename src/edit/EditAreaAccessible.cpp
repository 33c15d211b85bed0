/*
 * Chooses the accessible object by whether assistive technology is active: the factory supplies a
 * plain one while it is not, and the observer discards existing ones on activation, so that the
 * next query can reach another factory.
 */
#include "edit/EditAreaAccessible.h"

#include "edit/EditArea.h"

#include <QAccessibleWidget>
#include <QApplication>

namespace editaccess {

namespace {
QAccessibleInterface *plainEditArea(const QString &, QObject *object)
{
    // A null result passes the request on to the factories installed earlier.
    if (QAccessible::isActive())
        return nullptr;
    auto *edit = qobject_cast<EditArea *>(object);
    return edit ? new QAccessibleWidget(edit, QAccessible::EditableText) : nullptr;
}

class ScreenReaderWatch : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool active) override
    {
        if (!active)
            return;
        for (QWidget *w : QApplication::allWidgets()) {
            if (auto *edit = qobject_cast<EditArea *>(w)) {
                edit->setScreenReaderMode(true);
                // Qt caches the object per widget, so it would keep being returned if it were not
                // deleted.
                if (QAccessibleInterface *i = QAccessible::queryAccessibleInterface(w))
                    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(i));
            }
        }
    }
};
}  // namespace

void install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // Factories installed last are asked first, so this one goes after the component's own.
    QAccessible::installFactory(plainEditArea);
    // Static because Qt keeps the pointer after this function returns.
    static ScreenReaderWatch watch;
    QAccessible::installActivationObserver(&watch);
}

}  // namespace editaccess
