// A private store for agent tests: a fresh store file and registry in a
// temporary directory, and an empty test-mode config directory for the
// instances' settings files.
#pragma once

#include <OrvelVellumStorage/store.h>

#include <QDir>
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
    ~AgentStoreFixture()
    {
        Orvel::Store::close();
    }

    static QString configDirectory()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    }
    QString registryPath() const
    {
        return dir->filePath(QStringLiteral("agents.json"));
    }

    std::unique_ptr<QTemporaryDir> dir;
};
