// SmtpTransfer: the record one SMTP transfer thread shares with its SmtpJob,
// whichever SMTP library carries it out. Inputs are set before the thread
// starts and not touched after; outputs are read by the job only after the
// thread has finished. Both libraries report the dialogue through
// noteCommand() and noteAnswer(), so that the job names the failed step and
// quotes the server the same way for either.
#pragma once

#include <QByteArray>
#include <QList>

#include <atomic>
#include <cstddef>

namespace Orvel {

struct SmtpTransfer {
    // How the transfer ended, as far as the library could tell; a refusal
    // by the server is told by the refusal fields below.
    enum Outcome {
        Sent,
        CouldNotConnect,
        TimedOut,
        StartTlsNotOffered,
        TlsFailed,
        LoginDenied,
        Aborted,
        Failed,
    };

    // in
    QByteArray scheme; // "smtp" or "smtps"
    QByteArray host;
    int port = 0;
    QByteArray userName;
    QByteArray password;
    QByteArray mechanism; // empty: any the server offers
    QByteArray sender;
    QList<QByteArray> recipients;
    QByteArray data; // CRLF line ends
    bool requireTls = false;
    bool deliveryStatusNotification = false;
    long timeoutSeconds = 60;
    std::atomic<bool> abort{false};
    // out
    Outcome outcome = Failed;
    QByteArray failure;           // the library's own words on the failure
    QByteArray lastCommand;       // the command the last answer was for
    QList<QByteArray> lastReply;  // the lines of the last answer
    QList<QByteArray> strayLines; // lines received that are no SMTP answer
    // The first refusal (4xx or 5xx) and the command it answered: after it
    // the library may still say QUIT, whose answer must not hide it.
    QByteArray refusedCommand;
    QList<QByteArray> refusal;
    bool dataSent = false;  // the whole message went out
    bool dsnOffered = true; // false: the server could not be asked for DSN

    // Lines the client sent, in one or more commands.
    void noteCommand(const QByteArray &chunk);
    // Lines the server sent.
    void noteAnswer(const QByteArray &chunk);
    // Copies the next part of the message, at most wanted bytes; 0 at the end.
    size_t readData(char *buffer, size_t wanted);
    // The rest of the message in place (its length in length), or null at
    // the end; rewindData() starts again from the top.
    const char *nextData(int *length);
    void rewindData();

    // Carries the transfer out over libcurl.
    void runCurl();
    // Carries it out over libesmtp, which can ask for delivery status
    // notifications; not for TLS from the first byte, which it cannot do.
    void runEsmtp();

private:
    // Commands sent whose answer has yet to come; with pipelining there
    // can be several.
    QList<QByteArray> mPending;
    // The answer being read and the command it is for.
    QList<QByteArray> mReply;
    QByteArray mCommand;
    bool mInReply = false;
    // The login command a 334 asked to go on with.
    QByteArray mContinued;
    qsizetype mReadOffset = 0;
};

} // namespace Orvel
