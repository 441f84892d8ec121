// Reads messages of the test corpus in tests/data/mime.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTest>

namespace MimeTestData {

// Gives tests the raw bytes of one corpus file, or the names of all its messages sorted by name.
inline QByteArray read(const QString &name)
{
    QFile file(QStringLiteral(MIME_TEST_DATA "/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        // Aborts the whole run, so no test goes on with an empty message.
        qFatal("cannot open corpus file %s", qPrintable(file.fileName()));
    }
    return file.readAll();
}

inline QStringList all()
{
    return QDir(QStringLiteral(MIME_TEST_DATA)).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
}

} // namespace MimeTestData
