// MessageStatus: bit tests, the setters' exclusions, and the conversions.
// Nothing here allocates except the string and the set that statusStr() and
// statusFlags() return.
#include "messagestatus.h"

#include "messageflags.h"

#include <QDebug>

#include <array>
#include <cstring>

namespace Orvel {

namespace {

// Bits 0x1, 0x8 and everything above HasError carry no status; only
// fromQInt32() ever stores them, and they pass through untouched.
enum StatusBit : qint32 {
    Unread = 0x00000002, // a marker for operator&, never set by a setter
    Read = 0x00000004,
    Deleted = 0x00000010,
    Replied = 0x00000020,
    Forwarded = 0x00000040,
    Queued = 0x00000080,
    Sent = 0x00000100,
    Important = 0x00000200,
    Watched = 0x00000400,
    Ignored = 0x00000800,
    ToAct = 0x00001000,
    Spam = 0x00002000,
    Ham = 0x00004000,
    HasAttachment = 0x00008000,
    HasInvitation = 0x00010000,
    Signed = 0x00020000,
    Encrypted = 0x00040000,
    HasError = 0x00080000,
};

// The only couplings between statuses: setting one of these clears its
// partner. Clearing a status never touches another one.
constexpr qint32 excludedBy(qint32 bit)
{
    switch (bit) {
    case Sent:
        return Queued; // a sent message is no longer queued; not the other way round
    case Watched:
        return Ignored;
    case Ignored:
        return Watched;
    case Spam:
        return Ham;
    case Ham:
        return Spam;
    default:
        return 0;
    }
}

// What every setter does to the bits.
constexpr qint32 withStatus(qint32 status, qint32 bit, bool on)
{
    return on ? ((status & ~excludedBy(bit)) | bit) : (status & ~bit);
}

// The statuses set() and toggle() visit, in this order. Going through the
// exclusions, when other carries both members of a pair the later one wins:
// Sent over Queued, Ignored over Watched, Ham over Spam.
constexpr qint32 combinedStatuses[] = {
    Deleted, Replied, Forwarded, Queued,        Sent,          Important, Watched,   Ignored,
    ToAct,   Spam,    Ham,       HasAttachment, HasInvitation, Signed,    Encrypted, HasError,
};

struct StatusLetter {
    char letter;
    qint32 bit;
};

// The letters statusStr() writes after "R" or "U", in string order. The
// Unread marker, HasInvitation, Signed, Encrypted and HasError have none.
constexpr StatusLetter statusLetters[] = {
    {'D', Deleted},   {'A', Replied}, {'F', Forwarded}, {'Q', Queued}, {'K', ToAct}, {'S', Sent},
    {'G', Important}, {'W', Watched}, {'I', Ignored},   {'P', Spam},   {'H', Ham},   {'T', HasAttachment},
};

struct LetterAction {
    char letter;
    qint32 bit;
    bool value;
};

// What setStatusFromStr() does for each letter present, in this order: "R"
// wins over "U", "S" over "Q", "I" over "W", "H" over "P", and "C" cancels
// "T".
constexpr LetterAction letterActions[] = {
    {'U', Read, false},     {'R', Read, true},          {'D', Deleted, true},        {'A', Replied, true},
    {'F', Forwarded, true}, {'Q', Queued, true},        {'K', ToAct, true},          {'S', Sent, true},
    {'G', Important, true}, {'W', Watched, true},       {'I', Ignored, true},        {'P', Spam, true},
    {'H', Ham, true},       {'T', HasAttachment, true}, {'C', HasAttachment, false},
};

struct StorageFlag {
    qint32 bit;
    QByteArray name;
};

// Every flag name with the status it stands for. Replied has two names, and
// either one read back means Replied. Deleted comes first: when it is set
// statusFlags() writes it alone.
//
// The names are built once and then shared: every set statusFlags() returns
// holds copies of these, so building one allocates only the set's nodes.
using StorageFlagTable = std::array<StorageFlag, 18>;

const StorageFlagTable &storageFlags()
{
    static const StorageFlagTable table = {{
        {Deleted, QByteArray(MessageFlags::Deleted)},
        {Read, QByteArray(MessageFlags::Seen)},
        {Replied, QByteArray(MessageFlags::Answered)},
        {Replied, QByteArray(MessageFlags::Replied)},
        {Important, QByteArray(MessageFlags::Flagged)},
        {Sent, QByteArray(MessageFlags::Sent)},
        {Queued, QByteArray(MessageFlags::Queued)},
        {Forwarded, QByteArray(MessageFlags::Forwarded)},
        {ToAct, QByteArray(MessageFlags::ToAct)},
        {Watched, QByteArray(MessageFlags::Watched)},
        {Ignored, QByteArray(MessageFlags::Ignored)},
        {HasAttachment, QByteArray(MessageFlags::HasAttachment)},
        {HasInvitation, QByteArray(MessageFlags::HasInvitation)},
        {Signed, QByteArray(MessageFlags::Signed)},
        {Encrypted, QByteArray(MessageFlags::Encrypted)},
        {Spam, QByteArray(MessageFlags::Spam)},
        {Ham, QByteArray(MessageFlags::Ham)},
        {HasError, QByteArray(MessageFlags::HasError)},
    }};
    return table;
}

// Compares a flag with an upper-case name as if the flag had been upper-cased
// first, without making the copy. Folding ASCII letters is enough: the names
// are ASCII, and no other byte upper-cases into ASCII.
bool matchesUpperCaseName(const char *flag, int length, const QByteArray &name)
{
    if (length != name.size()) {
        return false;
    }
    const char *upper = name.constData();
    for (int i = 0; i < length; ++i) {
        const char c = flag[i];
        const char folded = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
        if (folded != upper[i]) {
            return false;
        }
    }
    return true;
}

int letterBit(char letter)
{
    return 1 << (letter - 'A');
}

} // namespace

MessageStatus::MessageStatus()
    : mStatus(0)
{
}

void MessageStatus::clear()
{
    mStatus = 0;
}

void MessageStatus::set(MessageStatus other)
{
    // The raw bit, not isRead(): an ignored other does not make this one
    // read; its Ignored bit is taken over below like any other.
    if (other.mStatus & Read) {
        mStatus = withStatus(mStatus, Read, true);
    }
    for (const qint32 bit : combinedStatuses) {
        if (other.mStatus & bit) {
            mStatus = withStatus(mStatus, bit, true);
        }
    }
}

void MessageStatus::toggle(MessageStatus other)
{
    // Each bit is read just before it is flipped, after the exclusions of
    // the earlier steps have had their effect.
    for (const qint32 bit : combinedStatuses) {
        if (other.mStatus & bit) {
            mStatus = withStatus(mStatus, bit, !(mStatus & bit));
        }
    }
}

bool MessageStatus::operator==(MessageStatus other) const
{
    return mStatus == other.mStatus;
}

bool MessageStatus::operator!=(MessageStatus other) const
{
    return mStatus != other.mStatus;
}

bool MessageStatus::operator&(MessageStatus other) const
{
    // statusUnread() on either side asks "is the other one unread?".
    if (mStatus == Unread) {
        return !(other.mStatus & Read);
    }
    if (other.mStatus == Unread) {
        return !(mStatus & Read);
    }
    return (mStatus & other.mStatus) != 0;
}

bool MessageStatus::isOfUnknownStatus() const
{
    return mStatus == 0;
}

bool MessageStatus::isRead() const
{
    return (mStatus & (Read | Ignored)) != 0;
}

bool MessageStatus::isDeleted() const
{
    return mStatus & Deleted;
}

bool MessageStatus::isReplied() const
{
    return mStatus & Replied;
}

bool MessageStatus::isForwarded() const
{
    return mStatus & Forwarded;
}

bool MessageStatus::isQueued() const
{
    return mStatus & Queued;
}

bool MessageStatus::isSent() const
{
    return mStatus & Sent;
}

bool MessageStatus::isImportant() const
{
    return mStatus & Important;
}

bool MessageStatus::isWatched() const
{
    return mStatus & Watched;
}

bool MessageStatus::isIgnored() const
{
    return mStatus & Ignored;
}

bool MessageStatus::isToAct() const
{
    return mStatus & ToAct;
}

bool MessageStatus::isSpam() const
{
    return mStatus & Spam;
}

bool MessageStatus::isHam() const
{
    return mStatus & Ham;
}

bool MessageStatus::hasAttachment() const
{
    return mStatus & HasAttachment;
}

bool MessageStatus::hasInvitation() const
{
    return mStatus & HasInvitation;
}

bool MessageStatus::isSigned() const
{
    return mStatus & Signed;
}

bool MessageStatus::isEncrypted() const
{
    return mStatus & Encrypted;
}

bool MessageStatus::hasError() const
{
    return mStatus & HasError;
}

// Touches the Read bit alone; the Unread marker stays as it is.
void MessageStatus::setRead(bool read)
{
    mStatus = withStatus(mStatus, Read, read);
}

void MessageStatus::setDeleted(bool deleted)
{
    mStatus = withStatus(mStatus, Deleted, deleted);
}

void MessageStatus::setReplied(bool replied)
{
    mStatus = withStatus(mStatus, Replied, replied);
}

void MessageStatus::setForwarded(bool forwarded)
{
    mStatus = withStatus(mStatus, Forwarded, forwarded);
}

void MessageStatus::setQueued(bool queued)
{
    mStatus = withStatus(mStatus, Queued, queued);
}

void MessageStatus::setSent(bool sent)
{
    mStatus = withStatus(mStatus, Sent, sent);
}

void MessageStatus::setImportant(bool important)
{
    mStatus = withStatus(mStatus, Important, important);
}

void MessageStatus::setWatched(bool watched)
{
    mStatus = withStatus(mStatus, Watched, watched);
}

void MessageStatus::setIgnored(bool ignored)
{
    mStatus = withStatus(mStatus, Ignored, ignored);
}

void MessageStatus::setToAct(bool toAct)
{
    mStatus = withStatus(mStatus, ToAct, toAct);
}

void MessageStatus::setSpam(bool spam)
{
    mStatus = withStatus(mStatus, Spam, spam);
}

void MessageStatus::setHam(bool ham)
{
    mStatus = withStatus(mStatus, Ham, ham);
}

void MessageStatus::setHasAttachment(bool hasAttachment)
{
    mStatus = withStatus(mStatus, HasAttachment, hasAttachment);
}

void MessageStatus::setHasInvitation(bool hasInvitation)
{
    mStatus = withStatus(mStatus, HasInvitation, hasInvitation);
}

void MessageStatus::setSigned(bool value)
{
    mStatus = withStatus(mStatus, Signed, value);
}

void MessageStatus::setEncrypted(bool value)
{
    mStatus = withStatus(mStatus, Encrypted, value);
}

void MessageStatus::setHasError(bool value)
{
    mStatus = withStatus(mStatus, HasError, value);
}

qint32 MessageStatus::toQInt32() const
{
    return mStatus;
}

void MessageStatus::fromQInt32(qint32 status)
{
    mStatus = status;
}

QString MessageStatus::statusStr() const
{
    char letters[1 + sizeof(statusLetters) / sizeof(statusLetters[0])];
    int length = 0;
    // The raw Read bit: an ignored but unread message still starts with "U".
    letters[length++] = (mStatus & Read) ? 'R' : 'U';
    for (const StatusLetter &entry : statusLetters) {
        if (mStatus & entry.bit) {
            letters[length++] = entry.letter;
        }
    }
    return QString::fromLatin1(letters, length);
}

void MessageStatus::setStatusFromStr(const QString &str)
{
    // One pass collects which upper-case letters occur; where and how often
    // does not matter. The actions then run in their fixed order.
    int present = 0;
    for (const QChar ch : str) {
        const ushort u = ch.unicode();
        if (u >= 'A' && u <= 'Z') {
            present |= letterBit(char(u));
        }
    }
    mStatus = 0;
    for (const LetterAction &action : letterActions) {
        if (present & letterBit(action.letter)) {
            mStatus = withStatus(mStatus, action.bit, action.value);
        }
    }
}

QSet<QByteArray> MessageStatus::statusFlags() const
{
    const StorageFlagTable &table = storageFlags();
    QSet<QByteArray> flags;
    // Deleted wins: a deleted message carries no other flag.
    if (mStatus & Deleted) {
        flags.insert(table.front().name);
        return flags;
    }
    // Sized once, so that filling it never grows the table.
    int count = 0;
    for (auto it = table.cbegin() + 1; it != table.cend(); ++it) {
        count += (mStatus & it->bit) ? 1 : 0;
    }
    flags.reserve(count);
    for (auto it = table.cbegin() + 1; it != table.cend(); ++it) {
        if (mStatus & it->bit) {
            flags.insert(it->name);
        }
    }
    return flags;
}

void MessageStatus::setStatusFromFlags(const QSet<QByteArray> &flags)
{
    const StorageFlagTable &table = storageFlags();
    mStatus = 0;
    // One flag at a time in the set's own order, so that of two excluding
    // flags the one met later wins. Deleted does not suppress the others.
    for (const QByteArray &flag : flags) {
        // A flag ends at its first NUL, as a C string would.
        const char *data = flag.constData();
        const void *nul = std::memchr(data, '\0', size_t(flag.size()));
        const int length = nul ? int(static_cast<const char *>(nul) - data) : flag.size();
        for (const StorageFlag &entry : table) {
            if (matchesUpperCaseName(data, length, entry.name)) {
                mStatus = withStatus(mStatus, entry.bit, true);
                break;
            }
        }
    }
}

namespace {
MessageStatus statusWith(qint32 bit)
{
    MessageStatus status;
    status.fromQInt32(withStatus(0, bit, true));
    return status;
}
} // namespace

const MessageStatus MessageStatus::statusRead()
{
    return statusWith(Read);
}

const MessageStatus MessageStatus::statusUnread()
{
    // The one status no setter produces.
    return statusWith(Unread);
}

const MessageStatus MessageStatus::statusDeleted()
{
    return statusWith(Deleted);
}

const MessageStatus MessageStatus::statusReplied()
{
    return statusWith(Replied);
}

const MessageStatus MessageStatus::statusForwarded()
{
    return statusWith(Forwarded);
}

const MessageStatus MessageStatus::statusQueued()
{
    return statusWith(Queued);
}

const MessageStatus MessageStatus::statusSent()
{
    return statusWith(Sent);
}

const MessageStatus MessageStatus::statusImportant()
{
    return statusWith(Important);
}

const MessageStatus MessageStatus::statusWatched()
{
    return statusWith(Watched);
}

const MessageStatus MessageStatus::statusIgnored()
{
    return statusWith(Ignored);
}

const MessageStatus MessageStatus::statusToAct()
{
    return statusWith(ToAct);
}

const MessageStatus MessageStatus::statusSpam()
{
    return statusWith(Spam);
}

const MessageStatus MessageStatus::statusHam()
{
    return statusWith(Ham);
}

const MessageStatus MessageStatus::statusHasAttachment()
{
    return statusWith(HasAttachment);
}

const MessageStatus MessageStatus::statusHasInvitation()
{
    return statusWith(HasInvitation);
}

const MessageStatus MessageStatus::statusSigned()
{
    return statusWith(Signed);
}

const MessageStatus MessageStatus::statusEncrypted()
{
    return statusWith(Encrypted);
}

const MessageStatus MessageStatus::statusHasError()
{
    return statusWith(HasError);
}

QDebug operator<<(QDebug debug, const MessageStatus &status)
{
    debug << "status " << status.statusStr();
    return debug;
}

} // namespace Orvel
