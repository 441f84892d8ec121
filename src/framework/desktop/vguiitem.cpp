// VGuiItem: a plain value describing a button; touches nothing but the button
// it is assigned to.
#include "vguiitem.h"

#include <QAbstractButton>

// Describes a button by its text, icon name, tooltip and help text, which assign() puts on a real
// button. The icon is kept as a name and looked up in the icon theme at each icon() call.
class VGuiItemPrivate : public QSharedData
{
public:
    QString text;
    QString iconName;
    QString toolTip;
    QString whatsThis;
};

VGuiItem::VGuiItem()
    : d(new VGuiItemPrivate)
{
}

VGuiItem::VGuiItem(const QString &text, const QString &iconName, const QString &toolTip, const QString &whatsThis)
    : d(new VGuiItemPrivate)
{
    d->text = text;
    d->iconName = iconName;
    d->toolTip = toolTip;
    d->whatsThis = whatsThis;
}

VGuiItem::VGuiItem(const VGuiItem &other) = default;
VGuiItem &VGuiItem::operator=(const VGuiItem &other) = default;
VGuiItem::~VGuiItem() = default;

QString VGuiItem::text() const
{
    return d->text;
}

void VGuiItem::setText(const QString &text)
{
    d->text = text;
}

QString VGuiItem::plainText() const
{
    QString plain;
    plain.reserve(d->text.size());
    for (int i = 0; i < d->text.size(); ++i) {
        // Drops the & and copies the next character unchecked, so "&Save && Exit" gives "Save &
        // Exit". A single & at the end is dropped, and the break keeps at() in range.
        if (d->text.at(i) == QLatin1Char('&')) {
            ++i;
            if (i >= d->text.size()) {
                break;
            }
        }
        plain += d->text.at(i);
    }
    return plain;
}

QString VGuiItem::iconName() const
{
    return d->iconName;
}

void VGuiItem::setIconName(const QString &iconName)
{
    d->iconName = iconName;
}

QIcon VGuiItem::icon() const
{
    return d->iconName.isEmpty() ? QIcon() : QIcon::fromTheme(d->iconName);
}

bool VGuiItem::hasIcon() const
{
    // Tests the name only: true even when the theme lacks the icon.
    return !d->iconName.isEmpty();
}

QString VGuiItem::toolTip() const
{
    return d->toolTip;
}

void VGuiItem::setToolTip(const QString &toolTip)
{
    d->toolTip = toolTip;
}

QString VGuiItem::whatsThis() const
{
    return d->whatsThis;
}

void VGuiItem::setWhatsThis(const QString &whatsThis)
{
    d->whatsThis = whatsThis;
}

void VGuiItem::assign(QAbstractButton *button, const VGuiItem &item)
{
    if (!button) {
        return;
    }
    // The text keeps its &, from which the button makes its shortcut key.
    button->setText(item.text());
    // An item without an icon name clears the button's earlier icon.
    button->setIcon(item.icon());
    button->setToolTip(item.toolTip());
    button->setWhatsThis(item.whatsThis());
}
