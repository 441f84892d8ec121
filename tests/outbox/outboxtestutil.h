// Shared by the outbox tests: a recorder of log lines (with the library's
// debug output switched on while it lives), parsed messages, and the setup
// of a store whose special folders no earlier run has touched.
#pragma once

#include <OrvelVellumMime/vellummessage.h>
#include <OrvelVellumStorage/item.h>

#include <QDir>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

namespace OutboxTest {

inline QSharedPointer<Vellum::Message> parse(const QByteArray &source)
{
    QSharedPointer<Vellum::Message> message(new Vellum::Message);
    message->setContent(source);
    message->parse();
    return message;
}

inline QSharedPointer<Vellum::Message> plainMessage(const QByteArray &subject = QByteArrayLiteral("hello"))
{
    return parse(QByteArrayLiteral("From: ann@example.org\nTo: bob@example.org\nSubject: ") + subject
                 + QByteArrayLiteral("\n\nSee you.\n"));
}

// No settings of an earlier run and none of a previous generation: the
// first request creates the local folders.
inline void useFreshSettings(const QTemporaryDir &dir)
{
    QStandardPaths::setTestModeEnabled(true);
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QDir(config).removeRecursively();
    QDir().mkpath(config);
    qputenv("ORVEL_LEGACY_CONFIG_DIR", QFile::encodeName(dir.filePath(QStringLiteral("no-legacy"))));
}

// Records every log line while it lives (and passes it on), with the debug
// lines of "log_orvel_mime" switched on. One at a time.
class LogCapture
{
public:
    struct Line {
        QtMsgType type;
        QByteArray category;
        QString text;
    };

    LogCapture()
    {
        lines().clear();
        QLoggingCategory::setFilterRules(QStringLiteral("log_orvel_mime.debug=true"));
        previous() = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous());
        QLoggingCategory::setFilterRules(QString());
    }

    // The texts of the lines of this type and category, in order.
    QStringList texts(QtMsgType type, const char *category = "log_orvel_mime") const
    {
        QStringList result;
        for (const Line &line : qAsConst(lines())) {
            if (line.type == type && line.category == category) {
                result.append(line.text);
            }
        }
        return result;
    }
    int count(QtMsgType type, const QString &text, const char *category = "log_orvel_mime") const
    {
        return texts(type, category).count(text);
    }
    void clear() { lines().clear(); }

private:
    static QVector<Line> &lines()
    {
        static QVector<Line> all;
        return all;
    }
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        lines().append({type, QByteArray(context.category ? context.category : "default"), text});
        if (previous()) {
            previous()(type, context, text);
        }
    }
};

} // namespace OutboxTest
