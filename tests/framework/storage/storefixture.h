// A store of its own for every test function: a fresh database file in a
// temporary directory, and small synchronous helpers that run a job to its
// end and give back what it produced.
#pragma once

#include "collection.h"
#include "collectioncreatejob.h"
#include "item.h"
#include "itemcreatejob.h"
#include "itemfetchjob.h"
#include "store.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class StoreFixture
{
public:
    StoreFixture()
        : dir(new QTemporaryDir)
    {
        QStandardPaths::setTestModeEnabled(true);
        path = dir->filePath(QStringLiteral("store/store.sqlite"));
        Orvel::Store::setStorePath(path);
    }
    ~StoreFixture()
    {
        Orvel::Store::close();
        Orvel::Store::setSizeLimit(0);
    }

    // A collection of the given resource under parent (root by default);
    // invalid when the job failed.
    static Orvel::Collection collection(const QString &name, const QString &resource = QStringLiteral("resource_a"),
                                        const Orvel::Collection &parent = Orvel::Collection::root())
    {
        Orvel::Collection c;
        c.setName(name);
        c.setResource(resource);
        c.setParentCollection(parent);
        auto *job = new Orvel::CollectionCreateJob(c);
        if (!job->exec()) {
            qWarning() << "creating collection" << name << "failed:" << job->errorString();
            return Orvel::Collection();
        }
        return job->collection();
    }

    static QByteArray message(const QByteArray &subject, const QByteArray &body = QByteArrayLiteral("Hello.\n"))
    {
        return QByteArrayLiteral("From: a@example.org\nTo: b@example.org\nSubject: ") + subject
            + QByteArrayLiteral("\nMessage-ID: <") + subject + QByteArrayLiteral("@example.org>\n\n") + body;
    }

    // A stored mail item; invalid when the job failed.
    static Orvel::Item item(const Orvel::Collection &collection, const Orvel::Item::Flags &flags = {},
                            const QByteArray &payload = QByteArray())
    {
        Orvel::Item i;
        i.setMimeType(QStringLiteral("message/rfc822"));
        i.setFlags(flags);
        if (!payload.isEmpty()) {
            i.setPayloadFromData(payload);
        }
        auto *job = new Orvel::ItemCreateJob(i, collection);
        if (!job->exec()) {
            qWarning() << "creating item failed:" << job->errorString();
            return Orvel::Item();
        }
        return job->item();
    }

    static Orvel::Item::List items(const Orvel::Collection &collection)
    {
        auto *job = new Orvel::ItemFetchJob(collection);
        job->fetchScope().fetchAllAttributes();
        if (!job->exec()) {
            qWarning() << "reading items failed:" << job->errorString();
            return {};
        }
        return job->items();
    }

    std::unique_ptr<QTemporaryDir> dir;
    QString path;
};
