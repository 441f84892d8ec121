// A private store for agent tests: a fresh store file, registry and
// instance settings in a temporary directory, and an empty test-mode config
// directory (where an older version kept the settings).
#pragma once

#include <OrvelVellumStorage/store.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class AgentStoreFixture
{
public:
    AgentStoreFixture()
        : dir(new QTemporaryDir)
    {
        QStandardPaths::setTestModeEnabled(true);
        QDir(configDirectory()).removeRecursively();
        QDir().mkpath(configDirectory());
        Orvel::Store::setStorePath(dir->filePath(QStringLiteral("store.sqlite")));
    }
    ~AgentStoreFixture() { Orvel::Store::close(); }

    static QString configDirectory() { return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation); }
    QString registryPath() const { return dir->filePath(QStringLiteral("agents.json")); }
    // Where an instance's settings live: beside the store file in use.
    static QString settingsPath(const QString &identifier)
    {
        return QFileInfo(Orvel::Store::storePath()).absolutePath() + QLatin1Char('/') + identifier
            + QLatin1String("rc");
    }

    std::unique_ptr<QTemporaryDir> dir;
};
