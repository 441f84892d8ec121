// VGuiItem: the text, icon, tool tip and what's-this help of a button.
#pragma once

#include "orveldesktopwidgets_export.h"

#include <QIcon>
#include <QSharedDataPointer>
#include <QString>

class QAbstractButton;
class VGuiItemPrivate;

class ORVELDESKTOPWIDGETS_EXPORT VGuiItem
{
public:
    VGuiItem();
    // iconName is a theme icon name; empty for none.
    explicit VGuiItem(const QString &text, const QString &iconName = QString(), const QString &toolTip = QString(),
                      const QString &whatsThis = QString());
    VGuiItem(const VGuiItem &other);
    VGuiItem &operator=(const VGuiItem &other);
    ~VGuiItem();

    QString text() const;
    void setText(const QString &text);
    // The text without its '&' accelerator markers ("&&" stays one '&').
    QString plainText() const;
    QString iconName() const;
    void setIconName(const QString &iconName);
    QIcon icon() const;
    bool hasIcon() const;
    QString toolTip() const;
    void setToolTip(const QString &toolTip);
    QString whatsThis() const;
    void setWhatsThis(const QString &whatsThis);

    // Gives a button this item's text, icon, tool tip and what's-this help.
    static void assign(QAbstractButton *button, const VGuiItem &item);

private:
    QSharedDataPointer<VGuiItemPrivate> d;
};
