// orvel-demo: a small mail client on the store of the current instance
// ($XDG_DATA_HOME/orvel/<instance>/store.sqlite). It gets the local mail
// folders (created by the library on the first run), stores three new
// messages in the inbox, marks one read and important, and prints the inbox
// and the folders' statistics. Every run adds three messages; --reset deletes
// the messages this demo stored (they carry the header X-Orvel-Demo) and
// nothing else. Exit status: 0 done, 1 the store failed, 2 bad command line.
#include <OrvelVellum/messageflags.h>
#include <OrvelVellum/messagepart.h>
#include <OrvelVellum/messagestatus.h>
#include <OrvelVellum/specialmailcollections.h>
#include <OrvelVellum/specialmailcollectionsdiscoveryjob.h>
#include <OrvelVellum/specialmailcollectionsrequestjob.h>
#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumDesktop/vioformat.h>
#include <OrvelVellumMime/vellummessage.h>
#include <OrvelVellumStorage/agentmanager.h>
#include <OrvelVellumStorage/collection.h>
#include <OrvelVellumStorage/collectionfetchjob.h>
#include <OrvelVellumStorage/collectionfetchscope.h>
#include <OrvelVellumStorage/entitydisplayattribute.h>
#include <OrvelVellumStorage/item.h>
#include <OrvelVellumStorage/itemcreatejob.h>
#include <OrvelVellumStorage/itemdeletejob.h>
#include <OrvelVellumStorage/itemfetchjob.h>
#include <OrvelVellumStorage/itemfetchscope.h>
#include <OrvelVellumStorage/itemmodifyjob.h>
#include <OrvelVellumStorage/monitor.h>
#include <OrvelVellumStorage/store.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <cstring>

using namespace Orvel;

namespace {
enum ExitCode { Done = 0, Failed = 1, BadUsage = 2 };

// Marks the messages this demo composed, so that --reset can find them and
// leave every other message alone.
const char demoHeader[] = "X-Orvel-Demo";

// The folders the demo shows, in the order a mail client lists them.
const SpecialMailCollections::Type folderTypes[] = {
    SpecialMailCollections::LocalRoot, SpecialMailCollections::Inbox, SpecialMailCollections::Outbox,
    SpecialMailCollections::SentMail,  SpecialMailCollections::Trash, SpecialMailCollections::Drafts,
    SpecialMailCollections::Templates,
};

// Rows of the inbox table; older messages are counted, not listed.
const int shownMessages = 15;

// Long enough for the store and the monitor to report on a busy machine; the
// demo never waits longer for its change notices.
const int monitorPatienceMs = 10000;

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

int fail(const QString &message)
{
    out().flush();
    err() << "orvel-demo: " << message << '\n';
    err().flush();
    return Failed;
}

// Runs a job to its end; on failure, error says what was tried and why. A
// store that cannot be opened fails the first job with ConnectionFailed (or
// ProtocolVersionMismatch for a newer file): that is told as such, with the
// store's path, whatever the job was for.
bool run(Job *job, const QString &what, QString *error)
{
    if (job->exec()) {
        return true;
    }
    const QString reason = job->errorString();
    if (job->error() == Job::ConnectionFailed || job->error() == Job::ProtocolVersionMismatch) {
        *error = reason.contains(Store::storePath())
            ? reason
            : i18n("Could not open the store at %1: %2", Store::storePath(), reason);
    } else {
        *error = what + QLatin1String(": ") + reason;
    }
    return false;
}

// The desktop seam reads ORVEL_LOCALEDIR before its installed catalogs.
// Started from the build tree, point it at the catalogs compiled there;
// an installed demo, or a caller who set the variable, is left alone.
void useBuildTreeCatalogs()
{
#ifdef ORVEL_DEMO_BUILD_LOCALEDIR
    const QString buildCatalogs = QString::fromUtf8(ORVEL_DEMO_BUILD_LOCALEDIR);
    if (qEnvironmentVariableIsEmpty("ORVEL_LOCALEDIR") && QDir(buildCatalogs).exists()) {
        qputenv("ORVEL_LOCALEDIR", QFile::encodeName(buildCatalogs));
    }
#endif
}

// gettext ignores LANGUAGE while messages are in the "C" locale, which is
// what a shell without LANG gives. C.UTF-8 behaves the same otherwise but
// lets LANGUAGE choose the catalog. Numbers and dates stay as they were.
void honourLanguageWithoutLocale()
{
    const char *messages = std::setlocale(LC_MESSAGES, nullptr);
    if (messages && (std::strcmp(messages, "C") == 0 || std::strcmp(messages, "POSIX") == 0)) {
        std::setlocale(LC_MESSAGES, "C.UTF-8");
    }
}

// What a folder list shows: the display name the library gave the folder,
// else its stored name.
QString folderName(const Collection &collection)
{
    if (const auto *display = collection.attribute<EntityDisplayAttribute>()) {
        if (!display->displayName().isEmpty()) {
            return display->displayName();
        }
    }
    return collection.name();
}

QString sortedFlags(const QSet<QByteArray> &flags)
{
    QStringList names;
    for (const QByteArray &flag : flags) {
        names << QString::fromLatin1(flag);
    }
    // A set has no order of its own; sort for a stable line.
    std::sort(names.begin(), names.end());
    return names.join(QLatin1Char(' '));
}

// Fits text into a column: padded, or cut with an ellipsis.
QString column(const QString &text, int width)
{
    if (text.size() <= width) {
        return text.leftJustified(width);
    }
    return text.left(width - 1) + QChar(0x2026);
}

bool isDemoMessage(const Item &item)
{
    if (!item.hasPayload<Vellum::Message::Ptr>()) {
        return false;
    }
    return item.payload<Vellum::Message::Ptr>()->hasHeader(demoHeader);
}

// Reads a folder's messages with their headers, as far as the store holds
// them: a message whose header is not there (an account's mail not yet
// downloaded) comes without one instead of failing the listing.
ItemFetchJob *headerFetch(const Collection &folder)
{
    auto *job = new ItemFetchJob(folder);
    job->fetchScope().fetchPayloadPart(MessagePart::Header);
    job->fetchScope().setCacheOnly(true);
    job->fetchScope().setIgnoreRetrievalErrors(true);
    return job;
}

// One message of the demo: plain text, optionally with a file attached or a
// meeting invitation, from the demo's sender to the person running it.
struct Draft {
    QString subject;
    QString body;
    enum Extra { Nothing, Attachment, Invitation } extra = Nothing;
};

Vellum::Message::Ptr compose(const Draft &draft, const QDateTime &date)
{
    Vellum::Message::Ptr message(new Vellum::Message);
    message->subject()->fromUnicodeString(draft.subject);
    message->from()->addAddress(QStringLiteral("demo@orvel.invalid"), i18n("Orvel Demo"));
    message->to()->addAddress(QStringLiteral("you@orvel.invalid"), i18n("You"));
    message->date()->setDateTime(date);
    message->messageID()->generate("orvel.invalid");
    auto *marker = new Vellum::Headers::Generic(demoHeader);
    marker->from7BitString("1");
    message->appendHeader(marker);
    message->fromUnicodeString(draft.body);

    if (draft.extra == Draft::Attachment) {
        auto *file = new Vellum::Content;
        file->contentType()->setMimeType("text/csv");
        file->contentType()->setCharset("utf-8");
        file->contentDisposition()->setDisposition(Vellum::Headers::ContentDisposition::Attachment);
        file->contentDisposition()->setFilename(QStringLiteral("figures.csv"));
        file->setDecodedContent("quarter,orders\nQ1,120\nQ2,135\nQ3,151\nQ4,170\n");
        message->addContent(file);
    } else if (draft.extra == Draft::Invitation) {
        auto *invitation = new Vellum::Content;
        invitation->contentType()->setMimeType("text/calendar");
        invitation->contentType()->setParameter("method", QStringLiteral("REQUEST"));
        const QByteArray start = date.toUTC().addDays(3).toString(QStringLiteral("yyyyMMdd'T'100000'Z'")).toLatin1();
        invitation->setDecodedContent("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\n"
                                      "UID:"
                                      + message->messageID()->identifier() + "\r\nDTSTART:" + start + "\r\nSUMMARY:"
                                      + draft.subject.toUtf8() + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        message->addContent(invitation);
    }
    message->assemble();
    return message;
}

QVector<Draft> drafts()
{
    return {
        {i18n("Welcome to orvel-vellum"),
         i18n("This message was stored by the demo client. It is marked as read and important."), Draft::Nothing},
        {i18n("Quarterly figures"), i18n("The figures of this year are attached."), Draft::Attachment},
        {i18n("Team meeting on Thursday"), i18n("Please accept the invitation below."), Draft::Invitation},
    };
}

// Counts the change notices of the inbox, so the demo can show that a client
// learns about stored messages without asking.
class ChangeCounter : public QObject
{
public:
    explicit ChangeCounter(const Collection &inbox, QObject *parent = nullptr)
        : QObject(parent)
        , monitor(new Monitor(this))
    {
        monitor->setCollectionMonitored(inbox);
        connect(monitor, &Monitor::itemAdded, this, [this] {
            ++added;
            check();
        });
        connect(monitor, &Monitor::itemsFlagsChanged, this, [this](const Item::List &items) {
            changed += items.size();
            check();
        });
    }

    // Runs the event loop until the monitor has told of at least this many
    // additions and flag changes, or the patience has run out.
    void waitFor(int expectedAdded, int expectedChanged)
    {
        wantAdded = expectedAdded;
        wantChanged = expectedChanged;
        if (reached()) {
            return;
        }
        QTimer::singleShot(monitorPatienceMs, &loop, &QEventLoop::quit);
        loop.exec();
    }

    int added = 0;
    int changed = 0;

private:
    bool reached() const { return added >= wantAdded && changed >= wantChanged; }

    void check()
    {
        if (loop.isRunning() && reached()) {
            loop.quit();
        }
    }

    Monitor *monitor;
    QEventLoop loop;
    int wantAdded = 0;
    int wantChanged = 0;
};

class DemoClient
{
public:
    int runDemo();
    int reset();

private:
    bool listFolders(Collection::List *all);
    bool requestLocalFolders();
    bool storeMessages();
    bool printInbox();
    bool printFolders();

    QString error;
    // The default local folders, by kind, once requested.
    QMap<SpecialMailCollections::Type, Collection> folders;
    Item marked;
};

// Every folder of the store, for the count of what the request created.
bool DemoClient::listFolders(Collection::List *all)
{
    auto *job = new CollectionFetchJob(Collection::root(), CollectionFetchJob::Recursive);
    if (!run(job, i18n("Could not list the folders"), &error)) {
        return false;
    }
    *all = job->collections();
    return true;
}

bool DemoClient::requestLocalFolders()
{
    Collection::List before;
    if (!listFolders(&before)) {
        return false;
    }
    // The first request creates the local mail resource with all seven
    // folders; the others then find theirs.
    for (SpecialMailCollections::Type type : folderTypes) {
        auto *job = new SpecialMailCollectionsRequestJob;
        job->requestDefaultCollection(type);
        if (!run(job, i18n("Could not get the local mail folders"), &error)) {
            return false;
        }
        folders.insert(type, job->collection());
        // Gives the folder its name in the current language; the rename is
        // stored by a job of this session, so the jobs below see it.
        SpecialMailCollections::self()->verifyI18nDefaultCollection(type);
    }

    Collection::List after;
    if (!listFolders(&after)) {
        return false;
    }
    const QString resource = folders.value(SpecialMailCollections::Inbox).resource();
    QStringList created;
    for (const Collection &collection : qAsConst(after)) {
        if (!before.contains(collection) && collection.resource() == resource) {
            created << folderName(collection);
        }
        // Read after the renames: the folders as they are now named.
        for (auto it = folders.begin(); it != folders.end(); ++it) {
            if (it.value() == collection) {
                it.value() = collection;
            }
        }
    }
    const AgentInstance instance = AgentManager::self()->instance(resource);
    out() << i18n("Local mail folders: resource %1 (%2)", resource, instance.isValid() ? instance.name() : resource)
          << '\n';
    if (created.isEmpty()) {
        out() << "  " << i18n("Found the folders; created none.") << '\n';
    } else {
        out() << "  "
              << i18np("Created %1 folder: %2", "Created %1 folders: %2", created.size(),
                       created.join(QLatin1String(", ")))
              << '\n';
    }
    return true;
}

bool DemoClient::storeMessages()
{
    const Collection inbox = folders.value(SpecialMailCollections::Inbox);
    ChangeCounter notices(inbox);

    const QVector<Draft> list = drafts();
    QDateTime date = QDateTime::currentDateTime().addSecs(-60 * list.size());
    QString firstSubject;
    for (const Draft &draft : list) {
        Vellum::Message::Ptr message = compose(draft, date);
        date = date.addSecs(60);
        Item item;
        item.setMimeType(Vellum::Message::mimeType());
        item.setPayload(message);
        MessageFlags::copyMessageFlags(*message, item);
        auto *job = new ItemCreateJob(item, inbox);
        if (!run(job, i18n("Could not store the message \"%1\"", draft.subject), &error)) {
            return false;
        }
        if (!marked.isValid()) {
            marked = job->item();
            firstSubject = draft.subject;
        }
    }

    // Only the flags of the two statuses are added: the status of a message
    // does not know every flag an item may carry, so the item's own set is
    // kept and extended rather than replaced by statusFlags() of the whole.
    MessageStatus readAndImportant = MessageStatus::statusRead();
    readAndImportant.set(MessageStatus::statusImportant());
    for (const QByteArray &flag : readAndImportant.statusFlags()) {
        marked.setFlag(flag);
    }
    auto *modify = new ItemModifyJob(marked);
    modify->setIgnorePayload(true);
    if (!run(modify, i18n("Could not mark the message \"%1\"", firstSubject), &error)) {
        return false;
    }
    marked = modify->item();

    out() << '\n'
          << i18np("Stored %1 new message in %2; marked \"%3\" as read and important.",
                   "Stored %1 new messages in %2; marked \"%3\" as read and important.", list.size(), folderName(inbox),
                   firstSubject)
          << '\n';

    notices.waitFor(list.size(), 1);
    out() << "  " << i18n("The monitor reported: %1 added, %2 changed.", notices.added, notices.changed) << '\n';
    return true;
}

bool DemoClient::printInbox()
{
    const Collection inbox = folders.value(SpecialMailCollections::Inbox);
    auto *job = headerFetch(inbox);
    if (!run(job, i18n("Could not read the messages of %1", folderName(inbox)), &error)) {
        return false;
    }
    const Item::List items = job->items();
    out() << '\n' << i18np("%1 message in %2:", "%1 messages in %2:", items.size(), folderName(inbox)) << '\n';
    // The newest ones, in the order they were stored: a store that many runs
    // have filled still gives a table that fits a screen.
    const int skipped = std::max(0, items.size() - shownMessages);
    if (skipped > 0) {
        out() << "  " << i18np("(%1 older message not shown)", "(%1 older messages not shown)", skipped) << '\n';
    }
    out() << "  " << column(i18nc("@title:column", "Subject"), 28) << "  " << column(i18nc("@title:column", "From"), 18)
          << "  " << column(i18nc("@title:column", "Date"), 16) << "  " << i18nc("@title:column", "Status") << '\n';
    for (const Item &item : items.mid(skipped)) {
        QString subject;
        QString from;
        QString date;
        if (item.hasPayload<Vellum::Message::Ptr>()) {
            const Vellum::Message::Ptr message = item.payload<Vellum::Message::Ptr>();
            if (const auto *header = message->subject(false)) {
                subject = header->asUnicodeString();
            }
            if (const auto *header = message->from(false)) {
                const Vellum::Types::Mailbox::List mailboxes = header->mailboxes();
                if (!mailboxes.isEmpty()) {
                    from = mailboxes.first().hasName() ? mailboxes.first().name() : mailboxes.first().address();
                }
            }
            if (const auto *header = message->date(false)) {
                if (header->dateTime().isValid()) {
                    date = header->dateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm"));
                }
            }
        }
        MessageStatus status;
        status.setStatusFromFlags(item.flags());
        out() << "  " << column(subject.isEmpty() ? i18nc("@label no subject", "(no subject)") : subject, 28) << "  "
              << column(from, 18) << "  " << column(date, 16) << "  " << status.statusStr() << '\n';
    }
    return true;
}

bool DemoClient::printFolders()
{
    Collection::List list;
    for (SpecialMailCollections::Type type : folderTypes) {
        list << folders.value(type);
    }
    auto *job = new CollectionFetchJob(list);
    job->fetchScope().setIncludeStatistics(true);
    if (!run(job, i18n("Could not read the folders' statistics"), &error)) {
        return false;
    }
    const QString countTitle = i18nc("@title:column", "Messages");
    const QString unreadTitle = i18nc("@title:column", "Unread");
    const QString sizeTitle = i18nc("@title:column", "Size");
    // Numbers are right-aligned under their titles, whose width depends on
    // the language.
    const int countWidth = std::max(8, countTitle.size());
    const int unreadWidth = std::max(8, unreadTitle.size());
    const int sizeWidth = std::max(10, sizeTitle.size());
    out() << '\n' << i18n("Folders:") << '\n';
    out() << "  " << column(i18nc("@title:column", "Folder"), 16) << "  " << countTitle.rightJustified(countWidth)
          << "  " << unreadTitle.rightJustified(unreadWidth) << "  " << sizeTitle.rightJustified(sizeWidth) << '\n';
    for (const Collection &collection : job->collections()) {
        const CollectionStatistics statistics = collection.statistics();
        out() << "  " << column(folderName(collection), 16) << "  "
              << QString::number(statistics.count()).rightJustified(countWidth) << "  "
              << QString::number(statistics.unreadCount()).rightJustified(unreadWidth) << "  "
              << VIO::convertSize(quint64(std::max<qint64>(0, statistics.size()))).rightJustified(sizeWidth) << '\n';
    }
    return true;
}

int DemoClient::runDemo()
{
    out() << i18n("orvel-vellum demo on the store %1 (instance \"%2\")", Store::storePath(), Store::instanceName())
          << "\n\n";
    if (!requestLocalFolders() || !storeMessages() || !printInbox() || !printFolders()) {
        return fail(error);
    }
    // The status of the marked message, as stored and in the library's forms.
    MessageStatus status;
    status.setStatusFromFlags(marked.flags());
    out() << '\n'
          << i18n("Status of the marked message: letters %1, flags %2, integer %3", status.statusStr(),
                  sortedFlags(status.statusFlags()), QStringLiteral("0x%1").arg(status.toQInt32(), 0, 16))
          << '\n';
    return Done;
}

int DemoClient::reset()
{
    // Only finds folders; a reset on a store without local folders creates none.
    auto *discovery = new SpecialMailCollectionsDiscoveryJob;
    if (!run(discovery, i18n("Could not look for the local mail folders"), &error)) {
        return fail(error);
    }
    // Every special mail folder is looked through, not only those of the
    // default resource: the demo's messages are known by their header, so
    // one that was moved, or a store whose settings file is gone, is still
    // cleaned.
    Item::List demoItems;
    int kept = 0;
    for (const Collection &collection : discovery->collections()) {
        auto *fetch = headerFetch(collection);
        if (!run(fetch, i18n("Could not read the messages of %1", folderName(collection)), &error)) {
            return fail(error);
        }
        for (const Item &item : fetch->items()) {
            if (isDemoMessage(item)) {
                demoItems << item;
            } else {
                ++kept;
            }
        }
    }
    if (!demoItems.isEmpty()) {
        auto *job = new ItemDeleteJob(demoItems);
        if (!run(job, i18n("Could not delete the demo's messages"), &error)) {
            return fail(error);
        }
    }
    out() << i18np("Removed %1 message of the demo.", "Removed %1 messages of the demo.", demoItems.size()) << ' '
          << i18np("Kept %1 other message.", "Kept %1 other messages.", kept) << '\n';
    return Done;
}
} // namespace

int main(int argc, char **argv)
{
    // QCoreApplication takes the locale from the environment; adjust after it.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvel-demo"));
    honourLanguageWithoutLocale();
    useBuildTreeCatalogs();
    out().setCodec("UTF-8");
    err().setCodec("UTF-8");

    QCommandLineParser parser;
    parser.setApplicationDescription(
        i18n("A small mail client on the store of the current instance (ORVEL_INSTANCE, else \"default\"). "
             "Each run stores three messages in the inbox and shows the local mail folders."));
    parser.addHelpOption();
    const QCommandLineOption resetOption(QStringLiteral("reset"),
                                         i18n("Delete the messages the demo stored, and nothing else."));
    parser.addOption(resetOption);
    if (!parser.parse(QCoreApplication::arguments())) {
        err() << "orvel-demo: " << parser.errorText() << '\n';
        return BadUsage;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        out() << parser.helpText();
        return Done;
    }
    if (!parser.positionalArguments().isEmpty()) {
        err() << "orvel-demo: " << i18n("Unexpected argument \"%1\".", parser.positionalArguments().first()) << '\n';
        return BadUsage;
    }

    DemoClient client;
    const int code = parser.isSet(resetOption) ? client.reset() : client.runDemo();
    out().flush();
    Store::close();
    return code;
}
