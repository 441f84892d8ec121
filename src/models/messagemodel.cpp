// MessageModel: the five message columns over the entity tree model. Reads
// the parsed message an item carries; never writes to the store.
#include "messagemodel.h"

#include "messagepart.h"
#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumDesktop/vioformat.h>
#include <OrvelVellumMime/vellummessage.h>
#include <OrvelVellumStorage/item.h>
#include <OrvelVellumStorage/itemfetchscope.h>
#include <OrvelVellumStorage/monitor.h>

#include <QDateTime>
#include <QLocale>

namespace Orvel {

namespace {

// The values index titles[] and are also the section and column numbers, so a new column needs its
// title at the same position. ColumnCount stays last to equal the number of columns, here 5.
enum Column {
    SubjectColumn = 0,
    SenderColumn,
    ReceiverColumn,
    DateColumn,
    SizeColumn,
    ColumnCount,
};

struct Title {
    const char *context;
    const char *text;
};

// Translated on every request, so that a change of language shows.
const Title titles[ColumnCount] = {
    {VI18NC_NOOP("@title:column, message (e.g. email) subject", "Subject")},
    {VI18NC_NOOP("@title:column, sender of message (e.g. email)", "Sender")},
    {VI18NC_NOOP("@title:column, receiver of message (e.g. email)", "Receiver")},
    {VI18NC_NOOP("@title:column, message (e.g. email) timestamp", "Date")},
    {VI18NC_NOOP("@title:column, message (e.g. email) size", "Size")},
};

} // namespace

// The monitor is dereferenced at once, so it must not be null.
MessageModel::MessageModel(Monitor *monitor, QObject *parent)
    : EntityTreeModel(monitor, parent)
{
    // The envelope is enough: entityData() takes only subject, from, to and date from the message,
    // while the size comes from the item itself.
    monitor->itemFetchScope().fetchPayloadPart(MessagePart::Envelope, true);
    setCollectionFetchStrategy(InvisibleCollectionFetch);
}

MessageModel::~MessageModel() = default;

int MessageModel::entityColumnCount(HeaderGroup headerGroup) const
{
    if (headerGroup == ItemListHeaders) {
        return ColumnCount;
    }
    return EntityTreeModel::entityColumnCount(headerGroup);
}

QVariant MessageModel::entityData(const Item &item, int column, int role) const
{
    // Checked before payload() asks for this type. The early return covers every role and column,
    // so not even the size is shown and the base class is not asked.
    if (!item.hasPayload<Vellum::Message::Ptr>()) {
        return QVariant();
    }
    const Vellum::Message::Ptr message = item.payload<Vellum::Message::Ptr>();

    // Passing false looks a header up without creating it, so a missing one gives null and the
    // case goes on to its substitute text. Showing a row thus leaves the message unchanged.
    if (role == Qt::DisplayRole) {
        switch (column) {
        case SubjectColumn:
            if (const auto *subject = message->subject(false)) {
                return subject->asUnicodeString();
            }
            return i18nc("@label Alternative text when email subject is missing", "(No subject)");
        case SenderColumn:
            if (const auto *from = message->from(false)) {
                return from->asUnicodeString();
            }
            return i18nc("@label Alternative text when email sender is missing", "(No sender)");
        case ReceiverColumn:
            if (const auto *to = message->to(false)) {
                return to->asUnicodeString();
            }
            return i18nc("@label Alternative text when email recipient is missing", "(No receiver)");
        case DateColumn:
            if (const auto *date = message->date(false)) {
                return QLocale().toString(date->dateTime(), QLocale::LongFormat);
            }
            return i18nc("@label Alternative text when email date/time is missing", "(No date)");
        case SizeColumn:
            // A size of 0 is no size.
            if (item.size() != 0) {
                return VIO::convertSize(quint64(item.size()));
            }
            return i18nc("@label No size available", "-");
        default:
            return QVariant();
        }
    }

    // Date and size stay typed values here, so they compare by value: 900 comes before 10000,
    // while as text the order would be reversed. A size of 0 is returned as 0, not as the dash of
    // the display role.
    if (role == Qt::EditRole) {
        switch (column) {
        case SubjectColumn:
            // With true the header is created when missing, so the result is dereferenced without
            // a null check.
            return message->subject(true)->asUnicodeString();
        case SenderColumn:
            return message->from(true)->asUnicodeString();
        case ReceiverColumn:
            return message->to(true)->asUnicodeString();
        case DateColumn:
            return message->date(true)->dateTime();
        case SizeColumn:
            return qlonglong(item.size());
        default:
            return QVariant();
        }
    }

    // Roles other than display and edit are left to the base class, but only for items that passed
    // the message check above.
    return EntityTreeModel::entityData(item, column, role);
}

QVariant MessageModel::entityHeaderData(int section, Qt::Orientation orientation, int role,
                                        HeaderGroup headerGroup) const
{
    // The bounds protect the titles[] lookup: section 4 gives "Size", while 5 or a negative
    // section goes to the base class.
    if (section >= 0 && section < ColumnCount) {
        return i18nc(titles[section].context, titles[section].text);
    }
    return EntityTreeModel::entityHeaderData(section, orientation, role, headerGroup);
}

} // namespace Orvel
