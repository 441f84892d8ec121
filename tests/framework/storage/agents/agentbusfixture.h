// For tests on the private session bus: a store of their own
// (AgentStoreFixture) plus the description of the test agent type,
// "orvel_test_agent", whose program is the test agent. Helpers wait for a
// service name to come or go and tell who owns it.
#pragma once

#include "agenttestfixture.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

class AgentBusFixture : public AgentStoreFixture
{
public:
    AgentBusFixture()
    {
        QDir(typeDirectory()).removeRecursively();
        writeType(QStringLiteral("orvel_test_agent.agent"),
                  "[Orvel Agent]\nIdentifier=orvel_test_agent\nName=Test Agent\n"
                  "Exec=" TEST_AGENT_PROGRAM "\nMimeTypes=message/rfc822;\nCapabilities=Tests;\n");
    }
    ~AgentBusFixture() { QDir(typeDirectory()).removeRecursively(); }

    static QString typeDirectory()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/orvel/agents");
    }
    static void writeType(const QString &fileName, const QByteArray &bytes)
    {
        QDir().mkpath(typeDirectory());
        QFile file(typeDirectory() + QLatin1Char('/') + fileName);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    static QDBusConnectionInterface *bus() { return QDBusConnection::sessionBus().interface(); }
    static bool isRegistered(const QString &service) { return bus()->isServiceRegistered(service).value(); }
    // The process that owns the service; 0 when none does.
    static uint pidOf(const QString &service)
    {
        const QDBusReply<uint> reply = bus()->servicePid(service);
        return reply.isValid() ? reply.value() : 0;
    }
};
