// The folder counters of a store file against a count of its items, read
// through a connection of the test's own. Needs Qt SQL.
#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

// One line per collection whose counters differ from its items ("id:
// kept count/unseen/size, counted ..."), and per counter row of a collection
// that does not exist; empty when all agree.
inline QStringList counterMismatches(const QString &path)
{
    QStringList mismatches;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("counters"));
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            mismatches << db.lastError().text();
        } else {
            QSqlQuery q(db);
            const bool ok = q.exec(QStringLiteral(
                "SELECT c.id, s.count, s.unseen, s.size, n.count, n.unseen, n.size FROM collections c"
                " LEFT JOIN collection_statistics s ON s.collection_id = c.id"
                " LEFT JOIN (SELECT collection_id, count(*) AS count, sum(seen = 0) AS unseen, sum(size) AS size"
                "  FROM items GROUP BY collection_id) n ON n.collection_id = c.id"
                " WHERE s.count IS NOT coalesce(n.count, 0) OR s.unseen IS NOT coalesce(n.unseen, 0)"
                "  OR s.size IS NOT coalesce(n.size, 0)"
                " UNION ALL SELECT collection_id, count, unseen, size, NULL, NULL, NULL FROM collection_statistics"
                "  WHERE collection_id NOT IN (SELECT id FROM collections)"));
            if (!ok) {
                mismatches << q.lastError().text();
            }
            while (q.next()) {
                const auto field = [&q](int i) {
                    return q.value(i).isNull() ? QStringLiteral("-") : q.value(i).toString();
                };
                mismatches << QStringLiteral("%1: kept %2/%3/%4, counted %5/%6/%7")
                                  .arg(field(0), field(1), field(2), field(3), field(4), field(5), field(6));
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("counters"));
    return mismatches;
}
