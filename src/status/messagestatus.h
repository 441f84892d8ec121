// The status of one mail message as a set of bits, and its conversions to
// storage flags, a letter string and a plain integer. Pure value code: it
// touches nothing but its own integer.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QSet>
#include <QString>

#include "orvelvellum_export.h"

class QDebug;

namespace Orvel {

class ORVELVELLUM_EXPORT MessageStatus
{
    Q_GADGET
    Q_PROPERTY(bool isOfUnknownStatus READ isOfUnknownStatus CONSTANT)
    Q_PROPERTY(bool isRead READ isRead WRITE setRead)
    Q_PROPERTY(bool isDeleted READ isDeleted WRITE setDeleted)
    Q_PROPERTY(bool isReplied READ isReplied WRITE setReplied)
    Q_PROPERTY(bool isForwarded READ isForwarded WRITE setForwarded)
    Q_PROPERTY(bool isQueued READ isQueued WRITE setQueued)
    Q_PROPERTY(bool isSent READ isSent WRITE setSent)
    Q_PROPERTY(bool isImportant READ isImportant WRITE setImportant)
    Q_PROPERTY(bool isWatched READ isWatched WRITE setWatched)
    Q_PROPERTY(bool isIgnored READ isIgnored WRITE setIgnored)
    Q_PROPERTY(bool isSpam READ isSpam WRITE setSpam)
    Q_PROPERTY(bool isHam READ isHam WRITE setHam)
    Q_PROPERTY(bool isToAct READ isToAct WRITE setToAct)
    Q_PROPERTY(bool hasAttachment READ hasAttachment WRITE setHasAttachment)
    Q_PROPERTY(bool hasInvitation READ hasInvitation WRITE setHasInvitation)
    Q_PROPERTY(bool isEncrypted READ isEncrypted WRITE setEncrypted)
    Q_PROPERTY(bool isSigned READ isSigned WRITE setSigned)
    Q_PROPERTY(bool hasError READ hasError WRITE setHasError)

public:
    MessageStatus();
    MessageStatus(const MessageStatus &other) = default;
    MessageStatus(MessageStatus &&other) noexcept = default;
    MessageStatus &operator=(const MessageStatus &other) = default;
    MessageStatus &operator=(MessageStatus &&other) noexcept = default;
    ~MessageStatus() = default;

    void clear();

    // Adds the statuses of other; clears nothing except through the
    // exclusions of the setters. The Unread marker is not copied.
    void set(MessageStatus other);
    // Flips every status other carries, Read and Unread excepted.
    void toggle(MessageStatus other);

    bool operator==(MessageStatus other) const;
    bool operator!=(MessageStatus other) const;
    // True when the two share a bit. Against statusUnread() (on either side)
    // it asks whether the other one lacks the Read bit.
    bool operator&(MessageStatus other) const;

    bool isOfUnknownStatus() const;
    // An ignored message counts as read.
    bool isRead() const;
    bool isDeleted() const;
    bool isReplied() const;
    bool isForwarded() const;
    bool isQueued() const;
    bool isSent() const;
    bool isImportant() const;
    bool isWatched() const;
    bool isIgnored() const;
    bool isToAct() const;
    bool isSpam() const;
    bool isHam() const;
    bool hasAttachment() const;
    bool hasInvitation() const;
    bool isSigned() const;
    bool isEncrypted() const;
    bool hasError() const;

    void setRead(bool read);
    void setDeleted(bool deleted);
    void setReplied(bool replied);
    void setForwarded(bool forwarded);
    void setQueued(bool queued);
    // Sending a message ends its queued state.
    void setSent(bool sent);
    void setImportant(bool important);
    // Watched and Ignored exclude each other, as do Spam and Ham.
    void setWatched(bool watched);
    void setIgnored(bool ignored);
    void setToAct(bool toAct);
    void setSpam(bool spam);
    void setHam(bool ham);
    void setHasAttachment(bool hasAttachment);
    void setHasInvitation(bool hasInvitation);
    void setSigned(bool value);
    void setEncrypted(bool value);
    void setHasError(bool value);

    // The raw bits; any integer is stored and returned unchanged.
    qint32 toQInt32() const;
    void fromQInt32(qint32 status);

    // "R" or "U" followed by one letter per present status.
    QString statusStr() const;
    // Replaces the whole status by the letters found in str; other
    // characters, lower-case letters included, are skipped.
    void setStatusFromStr(const QString &str);

    // The storage flags of the status; a deleted message carries only
    // "\DELETED".
    QSet<QByteArray> statusFlags() const;
    // Replaces the whole status by the known flags of the set, matched
    // without regard to case; unknown flags are skipped.
    void setStatusFromFlags(const QSet<QByteArray> &flags);

    static const MessageStatus statusRead();
    static const MessageStatus statusUnread();
    static const MessageStatus statusDeleted();
    static const MessageStatus statusReplied();
    static const MessageStatus statusForwarded();
    static const MessageStatus statusQueued();
    static const MessageStatus statusSent();
    static const MessageStatus statusImportant();
    static const MessageStatus statusWatched();
    static const MessageStatus statusIgnored();
    static const MessageStatus statusToAct();
    static const MessageStatus statusSpam();
    static const MessageStatus statusHam();
    static const MessageStatus statusHasAttachment();
    static const MessageStatus statusHasInvitation();
    static const MessageStatus statusSigned();
    static const MessageStatus statusEncrypted();
    static const MessageStatus statusHasError();

private:
    qint32 mStatus;
};

// Writes "status " and then statusStr(), with the stream's own quoting and
// spacing.
ORVELVELLUM_EXPORT QDebug operator<<(QDebug debug, const MessageStatus &status);

} // namespace Orvel

Q_DECLARE_METATYPE(Orvel::MessageStatus)
