// AgentInstanceCreateJob: registry record first (marked NotConfigured), then
// settings, then the root collection, then the record is marked Idle. Every
// failure undoes the earlier steps, so a failed job leaves no instance.
#include "agentinstancecreatejob.h"
#include "agentmanager.h"
#include "agentmanager_p.h"

#include "collectioncreatejob.h"
#include "job_p.h"
#include <OrvelVellumDesktop/vconfiggroup.h>
#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumDesktop/vsharedconfig.h>

#include <QFile>
#include <QStringList>

namespace Orvel {

class AgentInstanceCreateJobPrivate : public JobPrivate
{
public:
    AgentType type;
    QString typeIdentifier;
    QString name;
    QVariantMap options;
    QString identifier; // set once the registry record exists
    AgentInstance instance;
    Collection root;
    bool renamedRoot = false;

    void createRoot(AgentInstanceCreateJob *job, const QString &rootName);

    bool writeSettings(QString *error) const;
};

namespace {

bool isStorableOption(const QVariant &value)
{
    switch (static_cast<QMetaType::Type>(value.userType())) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QString:
    case QMetaType::QUrl:
    case QMetaType::QStringList:
    case QMetaType::QByteArray:
        return true;
    default:
        return false;
    }
}

} // namespace

bool AgentInstanceCreateJobPrivate::writeSettings(QString *error) const
{
    VSharedConfigPtr config = VSharedConfig::openConfig(agentSettingsPath(identifier), VSharedConfig::SimpleConfig);
    VConfigGroup group = config->group(QStringLiteral("General"));
    for (auto it = options.constBegin(); it != options.constEnd(); ++it) {
        const QVariant &value = it.value();
        switch (static_cast<QMetaType::Type>(value.userType())) {
        case QMetaType::Bool:
            group.writeEntry(it.key(), value.toBool());
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
            group.writeEntry(it.key(), value.toInt());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            group.writeEntry(it.key(), value.toDouble());
            break;
        case QMetaType::QStringList:
            group.writeEntry(it.key(), value.toStringList());
            break;
        case QMetaType::QByteArray:
            group.writeEntry(it.key(), value.toByteArray());
            break;
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
            group.writeEntry(it.key(), value.toLongLong());
            break;
        default: // text and URLs; isStorableOption() let nothing else through
            group.writeEntry(it.key(), value.toString());
            break;
        }
    }
    if (!config->sync()) {
        config->reparseConfiguration();
        *error = i18n("Could not write the agent settings %1.", config->filePath());
        return false;
    }
    return true;
}

void AgentInstanceCreateJobPrivate::createRoot(AgentInstanceCreateJob *job, const QString &rootName)
{
    Collection c;
    c.setParentCollection(Collection::root());
    c.setName(rootName);
    c.setResource(identifier);
    c.setContentMimeTypes(type.mimeTypes());
    c.setRights(Collection::AllRights);
    // A subjob: inside a transaction of the caller it joins that transaction.
    new CollectionCreateJob(c, job);
}

AgentInstanceCreateJob::AgentInstanceCreateJob(const AgentType &type, QObject *parent)
    : Job(*new AgentInstanceCreateJobPrivate, parent)
{
    Q_D(AgentInstanceCreateJob);
    d->type = type;
    d->typeIdentifier = type.identifier();
}

AgentInstanceCreateJob::AgentInstanceCreateJob(const QString &typeIdentifier, QObject *parent)
    : Job(*new AgentInstanceCreateJobPrivate, parent)
{
    Q_D(AgentInstanceCreateJob);
    d->typeIdentifier = typeIdentifier;
}

AgentInstanceCreateJob::~AgentInstanceCreateJob() = default;

void AgentInstanceCreateJob::setName(const QString &name)
{
    Q_D(AgentInstanceCreateJob);
    d->name = name;
}

void AgentInstanceCreateJob::setOptions(const QVariantMap &options)
{
    Q_D(AgentInstanceCreateJob);
    d->options = options;
}

AgentInstance AgentInstanceCreateJob::instance() const
{
    Q_D(const AgentInstanceCreateJob);
    return d->instance;
}

Collection AgentInstanceCreateJob::rootCollection() const
{
    Q_D(const AgentInstanceCreateJob);
    return d->root;
}

void AgentInstanceCreateJob::doStart()
{
    Q_D(AgentInstanceCreateJob);
    AgentManagerPrivate *manager = AgentManager::self()->d.get();
    // Only the built-in types can be instantiated, whatever value was given.
    d->type = AgentManager::self()->type(d->typeIdentifier);
    if (!d->type.isValid()) {
        d->report(InvalidInput, i18n("Unknown agent type \"%1\".", d->typeIdentifier));
        return;
    }
    QString name = d->name;
    if (name.isEmpty()) {
        name = d->options.value(QStringLiteral("Name")).toString();
    }
    if (name.isEmpty()) {
        name = d->type.name();
    }
    d->name = name;

    for (auto it = d->options.constBegin(); it != d->options.constEnd(); ++it) {
        if (!isStorableOption(it.value())) {
            d->report(InvalidInput, i18n("The option \"%1\" of type %2 cannot be stored in the agent's settings.", it.key(),
                              QString::fromLatin1(it.value().typeName() ? it.value().typeName() : "invalid")));
            return;
        }
    }
    if (d->type.capabilities().contains(QLatin1String("Unique"))
        && AgentManager::self()->instance(d->type.identifier()).isValid()) {
        d->report(InvalidInput, i18n("The agent \"%1\" can only run once and already exists.", d->type.identifier()));
        return;
    }

    QString error;
    if (!manager->reserveInstance(d->type, name, &d->identifier, &error)) {
        d->report(StorageFailure, i18n("Could not create an instance of \"%1\": %2", d->type.identifier(), error));
        return;
    }
    if (!d->writeSettings(&error)) {
        QString ignored;
        manager->dropInstance(d->identifier, false, &ignored);
        d->report(StorageFailure, i18n("Could not create an instance of \"%1\": %2", d->type.identifier(), error));
        return;
    }
    if (!d->type.capabilities().contains(QLatin1String("Resource"))) {
        if (!manager->finishInstance(d->identifier, &d->instance, &error)) {
            QString ignored;
            manager->dropInstance(d->identifier, false, &ignored);
            d->report(StorageFailure, i18n("Could not create an instance of \"%1\": %2", d->type.identifier(), error));
            return;
        }
        d->report();
        return;
    }

    d->createRoot(this, name);
}

void AgentInstanceCreateJob::slotResult(VJob *job)
{
    Q_D(AgentInstanceCreateJob);
    AgentManagerPrivate *manager = AgentManager::self()->d.get();
    QString error;
    if (job->error() == CollectionExists && !d->renamedRoot) {
        // Top-level names are unique and two accounts may well share one
        // ("IMAP Mail Server"): the identifier tells them apart.
        removeSubjob(job);
        d->renamedRoot = true;
        d->createRoot(this, d->name + QLatin1String(" (") + d->identifier + QLatin1Char(')'));
        return;
    }
    if (job->error()) {
        removeSubjob(job);
        manager->dropInstance(d->identifier, false, &error);
        d->report(job->error(), i18n("Could not create the root collection of \"%1\": %2", d->identifier, job->errorString()));
        return;
    }
    d->root = static_cast<CollectionCreateJob *>(job)->collection();
    removeSubjob(job);
    if (!manager->finishInstance(d->identifier, &d->instance, &error)) {
        d->report(StorageFailure, i18n("Could not create an instance of \"%1\": %2", d->type.identifier(), error));
        return;
    }
    d->report();
}

} // namespace Orvel
