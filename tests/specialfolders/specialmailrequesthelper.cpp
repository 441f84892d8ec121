// A second process for the request tests: requests one special mail folder
// from the store given on the command line and prints
// "<collection id> <resource>", or the error and exit code 1.
#include "specialmailcollectionsrequestjob.h"
#include "store.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTextStream>

#include <cstdio>

using namespace Orvel;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        fprintf(stderr, "usage: specialmailrequesthelper <store file> <kind 0-6>\n");
        return 2;
    }
    Store::setStorePath(args.at(1));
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
