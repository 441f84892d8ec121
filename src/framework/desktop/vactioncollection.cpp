// VActionCollection: name bookkeeping for actions; touches only the actions'
// object names, parents, shortcuts and the "defaultShortcuts" property.
#include "vactioncollection.h"

#include <QAction>

namespace {
const char DefaultShortcutsProperty[] = "defaultShortcuts";
}

class VActionCollectionPrivate
{
public:
    // In the order they were added.
    QList<QAction *> actions;
};

VActionCollection::VActionCollection(QObject *parent)
    : QObject(parent)
    , d(new VActionCollectionPrivate)
{
}

VActionCollection::~VActionCollection()
{
    // The actions are children and die with the QObject base; forget them
    // first so that their destroyed() signals find nothing to update.
    const QList<QAction *> actions = d->actions;
    d->actions.clear();
    for (QAction *action : actions) {
        disconnect(action, nullptr, this, nullptr);
    }
}

QAction *VActionCollection::addAction(const QString &name, QAction *action)
{
    if (!action) {
        return nullptr;
    }
    const QString actionName = name.isEmpty() ? action->objectName() : name;
    if (!actionName.isEmpty()) {
        QAction *previous = this->action(actionName);
        if (previous && previous != action) {
            removeAction(previous);
        }
    }
    action->setObjectName(actionName);
    action->setParent(this);
    if (!d->actions.contains(action)) {
        d->actions.append(action);
        // By the time destroyed() arrives the action is a bare QObject: the
        // captured pointer is only compared, never cast or dereferenced.
        connect(action, &QObject::destroyed, this, [this, action] {
            d->actions.removeAll(action);
        });
        Q_EMIT inserted(action);
    }
    return action;
}

QAction *VActionCollection::action(const QString &name) const
{
    if (name.isEmpty()) {
        return nullptr;
    }
    for (QAction *action : qAsConst(d->actions)) {
        if (action->objectName() == name) {
            return action;
        }
    }
    return nullptr;
}

QList<QAction *> VActionCollection::actions() const
{
    return d->actions;
}

int VActionCollection::count() const
{
    return d->actions.size();
}

bool VActionCollection::isEmpty() const
{
    return d->actions.isEmpty();
}

QAction *VActionCollection::takeAction(QAction *action)
{
    if (!action || !d->actions.removeAll(action)) {
        return nullptr;
    }
    disconnect(action, nullptr, this, nullptr);
    action->setParent(nullptr);
    return action;
}

void VActionCollection::removeAction(QAction *action)
{
    delete takeAction(action);
}

void VActionCollection::setDefaultShortcut(QAction *action, const QKeySequence &shortcut)
{
    setDefaultShortcuts(action, QList<QKeySequence>{shortcut});
}

void VActionCollection::setDefaultShortcuts(QAction *action, const QList<QKeySequence> &shortcuts)
{
    if (!action) {
        return;
    }
    action->setShortcuts(shortcuts);
    action->setProperty(DefaultShortcutsProperty, QVariant::fromValue(shortcuts));
}

QKeySequence VActionCollection::defaultShortcut(QAction *action)
{
    const QList<QKeySequence> shortcuts = defaultShortcuts(action);
    return shortcuts.isEmpty() ? QKeySequence() : shortcuts.first();
}

QList<QKeySequence> VActionCollection::defaultShortcuts(QAction *action)
{
    return action ? action->property(DefaultShortcutsProperty).value<QList<QKeySequence>>() : QList<QKeySequence>();
}
