// A second process for the request tests: requests one special mail folder
// from the store given on the command line and prints
// "<collection id> <resource>", or the error and exit code 1. With "hold"
// instead of a kind it takes the requests' lock, prints "locked" and waits
// to be killed, as a program that crashes in the middle of a request.
#include <OrvelVellum/specialmailcollectionsrequestjob.h>
#include <OrvelVellumStorage/store.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Orvel;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        fprintf(stderr, "usage: specialmailrequesthelper <store file> <kind 0-6 | hold>\n");
        return 2;
    }
    Store::setStorePath(args.at(1));
    if (args.at(2) == QLatin1String("hold")) {
        // The requests lock with flock() on the lock file; the lock dies
        // with this process.
        const QByteArray lockPath =
            QFile::encodeName(QFileInfo(args.at(1)).absolutePath() + QLatin1String("/specialcollections.lock"));
        const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            fprintf(stderr, "could not take the lock\n");
            return 1;
        }
        fprintf(stdout, "locked\n");
        fflush(stdout);
        return app.exec();
    }
    auto *job = new SpecialMailCollectionsRequestJob;
    job->requestDefaultCollection(SpecialMailCollections::Type(args.at(2).toInt()));
    const bool ok = job->exec();
    QTextStream out(ok ? stdout : stderr);
    if (!ok) {
        out << job->errorString() << '\n';
        return 1;
    }
    out << job->collection().id() << ' ' << job->collection().resource() << '\n';
    out.flush();
    Store::close();
    return 0;
}
