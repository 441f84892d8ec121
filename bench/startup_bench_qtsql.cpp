// startup_bench_qtsql: the least a Qt program does to answer what
// "orvel-store collections" answers: open the store's file through Qt SQL
// and list every collection with its item and unread counts in one query.
// The baseline of startup_bench. Usage: startup_bench_qtsql [store file];
// without one it only starts Qt and exits.
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTextStream>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 1) {
        return 0;
    }
    if (argc != 2) {
        fprintf(stderr, "usage: startup_bench_qtsql [store file]\n");
        return 2;
    }
    QTextStream out(stdout);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
        db.setDatabaseName(QString::fromLocal8Bit(argv[1]));
        if (!db.open()) {
            fprintf(stderr, "startup_bench_qtsql: cannot open %s\n", argv[1]);
            return 1;
        }
        QSqlQuery q(db);
        // The quickest form on the store's tables: the counts are the
        // folder counters the store keeps, no item is read.
        if (!q.exec(QStringLiteral("SELECT c.id, c.name, c.resource, s.count, s.unseen"
                                   " FROM collections c JOIN collection_statistics s ON s.collection_id = c.id"
                                   " WHERE c.id > 0 ORDER BY c.id"))) {
            fprintf(stderr, "startup_bench_qtsql: the query failed\n");
            return 1;
        }
        while (q.next()) {
            out << q.value(0).toLongLong() << '\t' << q.value(1).toString() << '\t' << q.value(2).toString() << '\t'
                << q.value(3).toLongLong() << '\t' << q.value(4).toLongLong() << '\n';
        }
    }
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    return 0;
}
