// A stand-in IMAP resource for the tests: registers the settings object
// "/Settings" under the bus service of the resource identifier it is given
// and answers trashCollection as told, then prints "ready".
//   fakeimapresource <identifier> id <n>        answers n
//   fakeimapresource <identifier> error         answers with an error
//   fakeimapresource <identifier> wrongtype     answers with a string
//   fakeimapresource <identifier> silent        never answers
//   fakeimapresource <identifier> delay <ms> <n>  answers n after ms
#include <OrvelVellumStorage/servermanager.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QTimer>

#include <cstdio>

class FakeSettings : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.velt.Orvel.Imap.Settings")

public:
    QString mode;
    qlonglong id = -1;
    int delayMs = 0;

public Q_SLOTS:
    qlonglong trashCollection(const QDBusMessage &message)
    {
        if (mode == QLatin1String("id")) {
            return id;
        }
        message.setDelayedReply(true);
        if (mode == QLatin1String("error")) {
            QDBusConnection::sessionBus().send(
                message.createErrorReply(QDBusError::Failed, QStringLiteral("no settings loaded")));
        } else if (mode == QLatin1String("wrongtype")) {
            QDBusConnection::sessionBus().send(message.createReply(QVariant(QStringLiteral("42"))));
        } else if (mode == QLatin1String("delay")) {
            const qlonglong answer = id;
            QTimer::singleShot(delayMs, this, [message, answer] {
                QDBusConnection::sessionBus().send(message.createReply(QVariant::fromValue(answer)));
            });
        }
        // silent: no reply at all.
        return 0;
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: fakeimapresource <identifier> <mode> [arguments]\n");
        return 2;
    }
    FakeSettings settings;
    settings.mode = args.at(2);
    if (settings.mode == QLatin1String("id") && args.size() > 3) {
        settings.id = args.at(3).toLongLong();
    } else if (settings.mode == QLatin1String("delay") && args.size() > 4) {
        settings.delayMs = args.at(3).toInt();
        settings.id = args.at(4).toLongLong();
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = Orvel::ServerManager::agentServiceName(Orvel::ServerManager::Resource, args.at(1));
    if (!bus.registerObject(QStringLiteral("/Settings"), &settings, QDBusConnection::ExportAllSlots)
        || !bus.registerService(service)) {
        std::fprintf(stderr, "could not register %s: %s\n", qPrintable(service), qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "fakeimapresource.moc"
