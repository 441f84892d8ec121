// MailImporter: the marks of a target are read once, before the first
// message; a batch and its marks are stored by one transaction, so after a
// crash either both or neither are there.
#include "mailimporter.h"

#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumStorage/attributefactory.h>
#include <OrvelVellumStorage/collectioncreatejob.h>
#include <OrvelVellumStorage/collectionfetchjob.h>
#include <OrvelVellumStorage/itemcreatejob.h>
#include <OrvelVellumStorage/itemfetchjob.h>
#include <OrvelVellumStorage/itemfetchscope.h>
#include <OrvelVellumStorage/transactionsequence.h>

#include <QCryptographicHash>

using namespace Orvel;

namespace OrvelStore {

namespace {

// Messages stored per transaction: bounds the memory held and the work lost
// to a failure.
const int batchSize = 500;

bool isEmptyMessage(const QByteArray &data)
{
    // Data of zero bytes counts as empty too, since the loop never runs.
    for (const char c : data) {
        if (c != '\n' && c != '\r' && c != ' ' && c != '\t') {
            return false;
        }
    }
    return true;
}

} // namespace

QString MailImporter::messageMimeType()
{
    return QStringLiteral("message/rfc822");
}

QByteArray MailImporter::markType()
{
    return QByteArrayLiteral("ORVELIMPORT");
}

QByteArray MailImporter::markOf(const QByteArray &data, int occurrence)
{
    // The first copy of a message ends in ":0", the second in ":1". Marks already stored are
    // compared byte for byte with this form, so changing it would make a rerun store everything
    // again.
    return "sha256:" + QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex() + ':'
        + QByteArray::number(occurrence);
}

MailImporter::MailImporter(const Collection &target)
    : m_target(target)
{
}

bool MailImporter::prepare()
{
    auto *fetch = new ItemFetchJob(m_target);
    // The mark alone is requested, as add() recognises a message without its stored content.
    fetch->fetchScope().fetchAttribute(markType());
    if (!fetch->exec()) {
        m_error = i18n("Could not read what collection %1 holds: %2", m_target.id(), fetch->errorString());
        return false;
    }
    for (const Item &item : fetch->items()) {
        // Items without a mark are passed over: a message that reached the folder by other means
        // is not recognised, even if its bytes are the same.
        if (const Attribute *mark = item.attribute(markType())) {
            m_known.insert(mark->serialized());
        }
    }
    return true;
}

bool MailImporter::add(const QByteArray &data, const QSet<QByteArray> &flags)
{
    if (isEmptyMessage(data)) {
        ++m_empty;
        return true;
    }
    const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    // The count rises for messages found stored as well, which keeps copies apart on a rerun. If a
    // mailbox holds three copies and two were stored, the rerun finds ":0" and ":1" known and
    // stores only ":2".
    const QByteArray mark = markOf(data, m_occurrences[digest]++);
    if (m_known.contains(mark)) {
        ++m_alreadyStored;
        return true;
    }
    // Known from queueing on, not from storing. After a failed flush() the marks stay here, so a
    // retry takes a new importer whose prepare() reads what the target really holds.
    m_known.insert(mark);
    Item item;
    item.setMimeType(messageMimeType());
    item.setPayloadFromData(data);
    item.setFlags(flags);
    item.addAttribute(AttributeFactory::self()->createAttribute(markType(), mark));
    m_batch.append(item);
    // Below 500 messages flush() is not called; the 500th stores the batch and its result becomes
    // the answer. The caller must call flush() once after the last message to store the remainder.
    return m_batch.size() < batchSize || flush();
}

bool MailImporter::flush()
{
    if (m_batch.isEmpty()) {
        return true;
    }
    auto *transaction = new TransactionSequence;
    for (const Item &item : qAsConst(m_batch)) {
        // The transaction as parent makes each creation part of it, so one failure undoes the
        // whole batch.
        new ItemCreateJob(item, m_target, transaction);
    }
    // Taken before the batch is cleared, because m_stored may grow only once the transaction has
    // succeeded. The batch is emptied either way, so a later flush() does not send failed messages
    // again.
    const int size = m_batch.size();
    m_batch.clear();
    if (!transaction->exec()) {
        m_error = i18n("Could not store the messages after the first %1 in collection %2: %3", m_stored, m_target.id(),
                       transaction->errorString());
        return false;
    }
    m_stored += size;
    if (m_progress) {
        m_progress(m_stored);
    }
    return true;
}

void MailImporter::setProgressHandler(const std::function<void(int)> &handler)
{
    m_progress = handler;
}

int MailImporter::stored() const
{
    return m_stored;
}

int MailImporter::alreadyStored() const
{
    return m_alreadyStored;
}

int MailImporter::empty() const
{
    return m_empty;
}

QString MailImporter::errorString() const
{
    return m_error;
}

bool childMailFolder(const Orvel::Collection &parent, const QString &name, Orvel::Collection *child, QString *error)
{
    using namespace Orvel;
    // Direct children only; a folder of the same name deeper down does not count.
    auto *list = new CollectionFetchJob(parent, CollectionFetchJob::FirstLevel);
    if (!list->exec()) {
        *error = i18n("Could not list the folder %1: %2", parent.name(), list->errorString());
        return false;
    }
    for (const Collection &c : list->collections()) {
        if (c.name() == name) {
            *child = c;
            return true;
        }
    }
    Collection c;
    c.setName(name);
    c.setParentCollection(parent);
    // The collection type is listed beside the message type so that the new folder can hold
    // subfolders of its own.
    c.setContentMimeTypes({MailImporter::messageMimeType(), Collection::mimeType()});
    c.setRights(Collection::AllRights);
    auto *create = new CollectionCreateJob(c);
    if (!create->exec()) {
        *error = i18n("Could not create the folder \"%1\": %2", name, create->errorString());
        return false;
    }
    *child = create->collection();
    return true;
}

} // namespace OrvelStore
