// SmtpTestServer: runs smtpserver.py (a local SMTP server on 127.0.0.1 and
// a free port) for the length of a test and reads what it received. The
// server ends when this object closes its standard input.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QVector>

class SmtpTestServer
{
public:
    struct Message {
        QString from;
        QStringList to;
        QStringList mailOptions;
        QStringList rcptOptions;
        QByteArray data;
        QDateTime arrived;
    };

    explicit SmtpTestServer(const QStringList &arguments = {})
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(SMTP_TEST_PYTHON), QStringList{QStringLiteral(SMTP_TEST_SERVER)} + arguments);
        if (!m_process.waitForStarted(10000)) {
            qWarning() << "the test SMTP server did not start:" << m_process.errorString();
            return;
        }
        while (m_port == 0 && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(100);
            readLines();
        }
    }
    ~SmtpTestServer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool isRunning() const { return m_port != 0; }
    int port() const { return m_port; }
    // The server's certificate (a PEM file) when it was started with
    // --starttls; it lives as long as the server.
    QString certificate() const { return m_certificate; }

    // Sends a command and waits until the server has taken it.
    void command(const QByteArray &line)
    {
        const QByteArray word = line.split(' ').first();
        m_process.write(line + '\n');
        m_process.waitForBytesWritten(5000);
        QTRY_VERIFY_WITH_TIMEOUT((readLines(), m_acknowledged.contains(word)), 10000);
        m_acknowledged.removeOne(word);
    }

    // What arrived so far, in order; reads what the server printed.
    QVector<Message> messages()
    {
        readLines();
        return m_messages;
    }
    bool hasStalled()
    {
        readLines();
        return m_stalled;
    }
    // A message is held by "hold" and waits for "release".
    bool hasHeld()
    {
        readLines();
        return m_held;
    }

    // The header section of a received message, up to the blank line.
    static QByteArray header(const QByteArray &data)
    {
        const int end = data.indexOf("\r\n\r\n");
        return end < 0 ? data : data.left(end + 2);
    }

private:
    void readLines()
    {
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine().trimmed();
            if (line.startsWith("CERT ")) {
                m_certificate = QString::fromLocal8Bit(line.mid(5));
            } else if (line.startsWith("PORT ")) {
                m_port = line.mid(5).toInt();
            } else if (line.startsWith("MESSAGE ")) {
                const QJsonObject o = QJsonDocument::fromJson(line.mid(8)).object();
                Message m;
                m.from = o.value(QLatin1String("from")).toString();
                m.to = strings(o.value(QLatin1String("to")).toArray());
                m.mailOptions = strings(o.value(QLatin1String("mail_options")).toArray());
                m.rcptOptions = strings(o.value(QLatin1String("rcpt_options")).toArray());
                m.arrived = QDateTime::fromMSecsSinceEpoch(qint64(o.value(QLatin1String("time")).toDouble() * 1000));
                m.data = QByteArray::fromBase64(o.value(QLatin1String("data")).toString().toLatin1());
                m_messages.append(m);
            } else if (line == "STALLED") {
                m_stalled = true;
            } else if (line == "HELD") {
                m_held = true;
            } else if (line.startsWith("OK ")) {
                m_acknowledged.append(line.mid(3));
            }
        }
    }
    static QStringList strings(const QJsonArray &array)
    {
        QStringList result;
        for (const QJsonValue &v : array) {
            result.append(v.toString());
        }
        return result;
    }

    QProcess m_process;
    int m_port = 0;
    QString m_certificate;
    bool m_stalled = false;
    bool m_held = false;
    QVector<Message> m_messages;
    QList<QByteArray> m_acknowledged;
};
