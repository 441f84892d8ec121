// SpecialMailCollectionsRequestJob: the local mail resource type, its
// options, the seven folder kinds and their names and icons, handed to the
// framework request job, which does the finding and creating.
#include "specialmailcollectionsrequestjob.h"
#include "specialmailcollections_p.h"

#include <OrvelVellumDesktop/vi18n.h>

#include <QMap>
#include <QStandardPaths>
#include <QVariantMap>

namespace Orvel {

namespace {
// Shared by every request job of the process; each construction writes all
// rows again, so the root's name follows the language of the latest one.
QMap<QByteArray, QString> &displayNameMap()
{
    static QMap<QByteArray, QString> map;
    return map;
}

QMap<QByteArray, QString> &iconNameMap()
{
    static QMap<QByteArray, QString> map;
    return map;
}
} // namespace

SpecialMailCollectionsRequestJob::SpecialMailCollectionsRequestJob(QObject *parent)
    : SpecialCollectionsRequestJob(SpecialMailCollections::self(), parent)
{
    // Only the root gets a translated name here; the folders are created
    // under their type names and renamed by verifyI18nDefaultCollection().
    QMap<QByteArray, QString> &names = displayNameMap();
    names.insert(QByteArrayLiteral("local-mail"), i18nc("local mail folder", "Local Folders"));
    names.insert(QByteArrayLiteral("inbox"), QStringLiteral("inbox"));
    names.insert(QByteArrayLiteral("outbox"), QStringLiteral("outbox"));
    names.insert(QByteArrayLiteral("sent-mail"), QStringLiteral("sent-mail"));
    names.insert(QByteArrayLiteral("trash"), QStringLiteral("trash"));
    names.insert(QByteArrayLiteral("drafts"), QStringLiteral("drafts"));
    names.insert(QByteArrayLiteral("templates"), QStringLiteral("templates"));

    QMap<QByteArray, QString> &icons = iconNameMap();
    icons.insert(QByteArrayLiteral("local-mail"), QStringLiteral("folder"));
    icons.insert(QByteArrayLiteral("inbox"), QStringLiteral("mail-folder-inbox"));
    icons.insert(QByteArrayLiteral("outbox"), QStringLiteral("mail-folder-outbox"));
    icons.insert(QByteArrayLiteral("sent-mail"), QStringLiteral("mail-folder-sent"));
    icons.insert(QByteArrayLiteral("trash"), QStringLiteral("user-trash"));
    icons.insert(QByteArrayLiteral("drafts"), QStringLiteral("document-properties"));
    icons.insert(QByteArrayLiteral("templates"), QStringLiteral("document-new"));

    QVariantMap options;
    options.insert(QStringLiteral("Name"), names.value(QByteArrayLiteral("local-mail")));
    options.insert(QStringLiteral("TopLevelIsContainer"), true);
    options.insert(
        QStringLiteral("Path"),
        QString(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/local-mail")));

    setDefaultResourceType(QStringLiteral("orvel_maildir_resource"));
    setDefaultResourceOptions(options);
    setTypes(names.keys());
    setNameForTypeMap(names);
    setIconForTypeMap(icons);
}

SpecialMailCollectionsRequestJob::~SpecialMailCollectionsRequestJob() = default;

void SpecialMailCollectionsRequestJob::requestDefaultCollection(SpecialMailCollections::Type type)
{
    SpecialCollectionsRequestJob::requestDefaultCollection(specialMailTypeName(type));
}

void SpecialMailCollectionsRequestJob::requestCollection(SpecialMailCollections::Type type,
                                                         const AgentInstance &instance)
{
    SpecialCollectionsRequestJob::requestCollection(specialMailTypeName(type), instance);
}

} // namespace Orvel
