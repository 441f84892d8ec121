// The environment a bench runs in, set before the application object
// exists: nothing of the user's is read or written. The session bus address
// points nowhere (no agent of the user's is reached or started), settings
// and data live in the bench's own temporary folder, warnings stay quiet.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

inline void isolateBench(const QTemporaryDir &dir, const char *name)
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray("unix:path=/nonexistent/orvel-") + name);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    qputenv("QT_LOGGING_RULES", "*.warning=false");
}
