// VActionCollection: a program's actions by name. Owns the actions added to
// it (they become its children); drops an action that is deleted elsewhere.
#pragma once

#include "orveldesktopwidgets_export.h"

#include <QKeySequence>
#include <QList>
#include <QObject>

#include <memory>

class QAction;
class VActionCollectionPrivate;

class ORVELDESKTOPWIDGETS_EXPORT VActionCollection : public QObject
{
    Q_OBJECT
public:
    explicit VActionCollection(QObject *parent = nullptr);
    ~VActionCollection() override;

    // Sets the action's object name to name (empty: keeps its object name),
    // makes the collection its parent and returns it. An action already
    // known under that name is removed and deleted first.
    QAction *addAction(const QString &name, QAction *action);
    QAction *action(const QString &name) const;
    QList<QAction *> actions() const;
    int count() const;
    bool isEmpty() const;
    // Removes the action and gives it back to the caller (no parent).
    QAction *takeAction(QAction *action);
    // Removes and deletes the action.
    void removeAction(QAction *action);

    // Sets the shortcut and remembers it as the action's default in its
    // "defaultShortcuts" property (a QList<QKeySequence>).
    static void setDefaultShortcut(QAction *action, const QKeySequence &shortcut);
    static void setDefaultShortcuts(QAction *action, const QList<QKeySequence> &shortcuts);
    static QKeySequence defaultShortcut(QAction *action);
    static QList<QKeySequence> defaultShortcuts(QAction *action);

Q_SIGNALS:
    void inserted(QAction *action);

private:
    std::unique_ptr<VActionCollectionPrivate> d;
};
