// What the dispatcher reads off an outbox item before sending it: whether it
// is due, and the bytes that go to the server (without its Bcc header).
#pragma once

#include <OrvelVellumStorage/item.h>

#include <QByteArray>
#include <QDateTime>

namespace OutgoingMessage {

// Marks an item whose message has been handed to a server and whose
// acceptance is not recorded yet. Set before the transfer starts, removed
// with the outcome; found on an item nobody is sending, it means the
// dispatcher stopped mid-send and the message may or may not have gone.
extern const char SendPendingFlag[];

enum class State {
    Waiting,      // not for sending now (manual, failed, not queued)
    Due,          // to be sent now
    Later,        // to be sent at sendAfter
    Interrupted,  // marked as being sent, by a dispatcher that is gone
    SentNotFiled, // accepted by the server, the sent behaviour not carried out
};

// Reads flags and the dispatch mode only. sendAfter is set for Later.
State stateOf(const Orvel::Item &item, const QDateTime &now, QDateTime *sendAfter = nullptr);

// The message without its Bcc header fields (folded lines included); the
// rest, the body and the line ends stay byte for byte.
QByteArray withoutBccHeader(const QByteArray &message);

} // namespace OutgoingMessage
