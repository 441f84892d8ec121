// OutgoingMessage: the dispatcher's reading of outbox items.
#include "outgoingmessage.h"

#include <OrvelVellum/dispatchmodeattribute.h>
#include <OrvelVellum/errorattribute.h>
#include <OrvelVellum/messageflags.h>

namespace OutgoingMessage {

const char SendPendingFlag[] = "$SENDPENDING";

using namespace Orvel;

State stateOf(const Item &item, const QDateTime &now, QDateTime *sendAfter)
{
    const bool failed = item.hasFlag(MessageFlags::HasError) || item.hasAttribute<ErrorAttribute>();
    if (item.hasFlag(MessageFlags::Sent)) {
        // A failed filing waits for a retry, which queues the item again.
        return failed && !item.hasFlag(MessageFlags::Queued) ? State::Waiting : State::SentNotFiled;
    }
    if (item.hasFlag(SendPendingFlag)) {
        return State::Interrupted;
    }
    if (!item.hasFlag(MessageFlags::Queued) || failed) {
        return State::Waiting;
    }
    // Without a readable mode the message goes at once: that is the default
    // a queued message is given.
    const auto *mode = item.attribute<DispatchModeAttribute>();
    if (!mode) {
        return State::Due;
    }
    if (mode->dispatchMode() == DispatchModeAttribute::DispatchManually) {
        return State::Waiting;
    }
    const QDateTime after = mode->sendAfter();
    if (after.isValid() && after > now) {
        if (sendAfter) {
            *sendAfter = after;
        }
        return State::Later;
    }
    return State::Due;
}

QByteArray withoutBccHeader(const QByteArray &message)
{
    QByteArray out;
    out.reserve(message.size());
    int pos = 0;
    bool dropping = false;
    while (pos < message.size()) {
        int end = message.indexOf('\n', pos);
        end = end < 0 ? message.size() : end + 1;
        const QByteArray line = message.mid(pos, end - pos);
        // The blank line ends the header; the body is copied as it is.
        if (line == "\n" || line == "\r\n") {
            out.append(message.mid(pos));
            return out;
        }
        const bool continuation = line.startsWith(' ') || line.startsWith('\t');
        if (!continuation) {
            dropping = line.size() >= 4 && qstrnicmp(line.constData(), "bcc:", 4) == 0;
        }
        if (!dropping) {
            out.append(line);
        }
        pos = end;
    }
    return out;
}

} // namespace OutgoingMessage
