// status_bench: one million message statuses through each operation of
// MessageStatus, with nanoseconds and heap allocations per operation, and the
// two parsers side by side with plain reference versions (ratio printed).
//
// Allocations are counted by interposing the C allocator (countingmalloc.c):
// Qt's strings and containers allocate with malloc, and operator new ends
// there as well, so one counter sees every heap allocation of the process.
#include <OrvelVellum/messageflags.h>
#include <OrvelVellum/messagestatus.h>

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QVector>

#include <chrono>
#include <cstdio>
#include <cstring>

// Counted by countingmalloc.c.
extern "C" unsigned long long orvel_bench_allocations;

namespace {
using Orvel::MessageStatus;

// Both the loop length and the divisor of each average in measure(), so changing it alters the run
// time and the precision but not the unit of the printed figures.
constexpr int Operations = 1000000;
// Inputs of the parsers are prepared up front and cycled through.
constexpr int Distinct = 4096;

// Averages over one measure() loop, so a fraction such as 0.33 allocations means that about one
// call in three allocated.
struct Measurement {
    double nsPerOperation;
    double allocationsPerOperation;
};

// Keeps every result alive so that no loop is optimised away.
unsigned long long sink = 0;

// Calls body with 0 up to Operations - 1 and averages over the calls. The figures include the loop
// itself and whatever the body does besides the operation, such as copying a status or adding to
// sink, so only bodies of like shape compare fairly.
template<typename Body>
Measurement measure(Body body)
{
    // The counter is read before the clock starts and again after the elapsed time is taken, which
    // keeps both reads out of the timed span.
    const unsigned long long allocationsBefore = orvel_bench_allocations;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < Operations; ++i) {
        body(i);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const unsigned long long allocated = orvel_bench_allocations - allocationsBefore;
    // The cast to double comes before the division: 1500000 allocations give 1.50 per operation,
    // where an integer division would give 1.
    return {std::chrono::duration<double, std::nano>(elapsed).count() / Operations, double(allocated) / Operations};
}

void print(const char *name, Measurement m)
{
    std::printf("%-34s %9.1f ns/op %7.2f allocations/op\n", name, m.nsPerOperation, m.allocationsPerOperation);
}

// Divides the reference's time by the library's: 200 ns against 50 ns prints 4.00, and a value
// below 1 means the library was the slower one.
void printRatio(const char *name, Measurement library, Measurement reference)
{
    std::printf("%-34s %9.2f x faster than the reference\n", name, reference.nsPerOperation / library.nsPerOperation);
}

// A status with a spread of statuses, built through the setters.
MessageStatus sampleStatus(unsigned seed)
{
    // Each setter is called whatever the seed, with false where its bit is clear. Seed 0x5 passes
    // true to setRead and setImportant and false to the others.
    MessageStatus status;
    status.setRead(seed & 0x1);
    status.setReplied(seed & 0x2);
    status.setImportant(seed & 0x4);
    status.setQueued(seed & 0x8);
    status.setSent(seed & 0x10);
    status.setWatched(seed & 0x20);
    status.setIgnored(seed & 0x40);
    status.setSpam(seed & 0x80);
    status.setHam(seed & 0x100);
    status.setHasAttachment(seed & 0x200);
    status.setSigned(seed & 0x400);
    status.setToAct(seed & 0x800);
    status.setForwarded(seed & 0x1000);
    // All six bits 12 to 17 must be set, so only one seed value in 64 gives a deleted status. Bit
    // 12 also drives setForwarded, so such a seed asks for both.
    status.setDeleted((seed & 0x3f000) == 0x3f000);
    return status;
}

// The plain way to parse letters: one search per letter.
MessageStatus referenceFromStr(const QString &str)
{
    MessageStatus status;
    // The table's order decides conflicts, not the order of letters in the string: with both U and
    // R present, R is applied later and the status ends up read; with both T and C, C has the last
    // word on the attachment.
    const struct {
        char letter;
        void (MessageStatus::*setter)(bool);
        bool value;
    } actions[] = {
        {'U', &MessageStatus::setRead, false},
        {'R', &MessageStatus::setRead, true},
        {'D', &MessageStatus::setDeleted, true},
        {'A', &MessageStatus::setReplied, true},
        {'F', &MessageStatus::setForwarded, true},
        {'Q', &MessageStatus::setQueued, true},
        {'K', &MessageStatus::setToAct, true},
        {'S', &MessageStatus::setSent, true},
        {'G', &MessageStatus::setImportant, true},
        {'W', &MessageStatus::setWatched, true},
        {'I', &MessageStatus::setIgnored, true},
        {'P', &MessageStatus::setSpam, true},
        {'H', &MessageStatus::setHam, true},
        {'T', &MessageStatus::setHasAttachment, true},
        {'C', &MessageStatus::setHasAttachment, false},
    };
    // Makes 15 searches whatever the string holds. Letters outside the table are ignored, and an
    // empty string leaves the status as constructed.
    for (const auto &action : actions) {
        if (str.contains(QLatin1Char(action.letter))) {
            (status.*action.setter)(action.value);
        }
    }
    return status;
}

// The plain way to read flags: an upper-cased copy of each, compared with
// every name in turn.
MessageStatus referenceFromFlags(const QSet<QByteArray> &flags)
{
    using namespace Orvel::MessageFlags;
    MessageStatus status;
    for (const QByteArray &flag : flags) {
        // The copy needs a name of its own because f points into its buffer during the comparisons
        // below. Folding only this side means a name can match only if its constant is upper case
        // itself.
        const QByteArray upper = flag.toUpper();
        const char *f = upper.constData();
        if (!std::strcmp(f, Deleted)) {
            status.setDeleted(true);
        } else if (!std::strcmp(f, Seen)) {
            status.setRead(true);
        } else if (!std::strcmp(f, Answered)) {
            status.setReplied(true);
        } else if (!std::strcmp(f, Flagged)) {
            status.setImportant(true);
        } else if (!std::strcmp(f, Sent)) {
            status.setSent(true);
        } else if (!std::strcmp(f, Queued)) {
            status.setQueued(true);
        } else if (!std::strcmp(f, Replied)) {
            // Two different flag names, Answered and Replied, lead to the same replied status.
            status.setReplied(true);
        } else if (!std::strcmp(f, Forwarded)) {
            status.setForwarded(true);
        } else if (!std::strcmp(f, ToAct)) {
            status.setToAct(true);
        } else if (!std::strcmp(f, Watched)) {
            status.setWatched(true);
        } else if (!std::strcmp(f, Ignored)) {
            status.setIgnored(true);
        } else if (!std::strcmp(f, HasAttachment)) {
            status.setHasAttachment(true);
        } else if (!std::strcmp(f, HasInvitation)) {
            status.setHasInvitation(true);
        } else if (!std::strcmp(f, Signed)) {
            status.setSigned(true);
        } else if (!std::strcmp(f, Encrypted)) {
            status.setEncrypted(true);
        } else if (!std::strcmp(f, Spam)) {
            status.setSpam(true);
        } else if (!std::strcmp(f, Ham)) {
            status.setHam(true);
        } else if (!std::strcmp(f, HasError)) {
            status.setHasError(true);
        }
    }
    return status;
}

} // namespace

// Fills the input pools, times the library's operations, then times the reference parsers on the
// same inputs, and last compares the results of both. Returns 1 if a parser disagrees with its
// reference.
int main()
{
    // The three pools run in parallel: index i holds one status, its letters and its flags.
    QVector<MessageStatus> statusPool;
    QVector<QString> stringPool;
    QVector<QSet<QByteArray>> flagSetPool;
    statusPool.reserve(Distinct);
    stringPool.reserve(Distinct);
    flagSetPool.reserve(Distinct);
    for (int i = 0; i < Distinct; ++i) {
        // The product wraps modulo 2^32 and the shift drops its low 8 bits, which scatters
        // neighbouring values of i over the seed bits. For i = 0 the seed is 0; for i = 1 it is
        // 0x9e3779, whose bit 0 asks for read while bit 1 leaves replied off.
        const MessageStatus status = sampleStatus(unsigned(i) * 2654435761u >> 8);
        statusPool.append(status);
        stringPool.append(status.statusStr());
        // Stored flags come in any case; read back they must still match.
        QSet<QByteArray> flags;
        for (const QByteArray &flag : status.statusFlags()) {
            // Inputs 0, 3, 6 and so on get lower-case flags; the others keep the spelling
            // statusFlags() returned.
            flags.insert((i % 3) ? flag : flag.toLower());
        }
        flagSetPool.append(flags);
    }
    // Read through const views: a mutable QVector would check for sharing on
    // every access and blur the numbers.
    const QVector<MessageStatus> &statuses = statusPool;
    const QVector<QString> &strings = stringPool;
    const QVector<QSet<QByteArray>> &flagSets = flagSetPool;
    // Made once here so that the query loop below times operator& and not the making of its
    // operands.
    const MessageStatus important = MessageStatus::statusImportant();
    const MessageStatus spam = MessageStatus::statusSpam();

    std::printf("%d operations each, inputs cycled over %d statuses\n", Operations, Distinct);

    // The xor with i varies the number from one cycle of the pool to the next. As i stays below
    // 2^20, only the low 20 bits change. The cast to unsigned keeps a negative number from being
    // sign-extended when added to sink.
    print("toQInt32 + fromQInt32", measure([&](int i) {
              MessageStatus copy;
              copy.fromQInt32(statuses[i % Distinct].toQInt32() ^ i);
              sink += unsigned(copy.toQInt32());
          }));
    // Works on a copy, so the pool stays unchanged for later steps. The operand is the next status
    // in the pool, wrapping from 4095 to 0.
    print("set", measure([&](int i) {
              MessageStatus status = statuses[i % Distinct];
              status.set(statuses[(i + 1) % Distinct]);
              sink += unsigned(status.toQInt32());
          }));
    print("toggle", measure([&](int i) {
              MessageStatus status = statuses[i % Distinct];
              status.toggle(statuses[(i + 7) % Distinct]);
              sink += unsigned(status.toQInt32());
          }));
    // The two low bits of i run through all four combinations every four calls; i = 3 passes true
    // to both setters.
    print("setters (setSpam, setImportant)", measure([&](int i) {
              MessageStatus status = statuses[i % Distinct];
              status.setSpam(i & 1);
              status.setImportant(i & 2);
              sink += unsigned(status.toQInt32());
          }));
    print("queries and operator&", measure([&](int i) {
              const MessageStatus &status = statuses[i % Distinct];
              sink += status.isRead() + status.isSpam() + (status & important) + (status & spam);
          }));
    // The string is made and destroyed inside the body, so its allocations count towards the
    // operation even though only its size is used.
    print("statusStr", measure([&](int i) {
              sink += unsigned(statuses[i % Distinct].statusStr().size());
          }));
    // Kept in a variable because the ratio against the reference is printed further down.
    const Measurement fromStr = measure([&](int i) {
        MessageStatus status;
        status.setStatusFromStr(strings[i % Distinct]);
        sink += unsigned(status.toQInt32());
    });
    print("setStatusFromStr", fromStr);
    print("statusFlags", measure([&](int i) {
              sink += unsigned(statuses[i % Distinct].statusFlags().size());
          }));
    // A third of these sets hold lower-case flags, so the figure includes matching without regard
    // to case.
    const Measurement fromFlags = measure([&](int i) {
        MessageStatus status;
        status.setStatusFromFlags(flagSets[i % Distinct]);
        sink += unsigned(status.toQInt32());
    });
    print("setStatusFromFlags", fromFlags);

    std::printf("\nside by side with the plain versions:\n");
    // Same strings, same order and the same use of the result as in the library's loop, so the
    // parser is what differs between the two figures.
    const Measurement referenceStr = measure([&](int i) {
        sink += unsigned(referenceFromStr(strings[i % Distinct]).toQInt32());
    });
    print("reference letters (one search each)", referenceStr);
    const Measurement referenceFlags = measure([&](int i) {
        sink += unsigned(referenceFromFlags(flagSets[i % Distinct]).toQInt32());
    });
    print("reference flags (upper-case copy)", referenceFlags);
    printRatio("setStatusFromStr", fromStr, referenceStr);
    printRatio("setStatusFromFlags", fromFlags, referenceFlags);

    // Both parsers must agree with their references on every input.
    for (int i = 0; i < Distinct; ++i) {
        // Runs after all measurements, so neither its time nor its allocations enter a figure.
        MessageStatus fromString;
        fromString.setStatusFromStr(strings[i]);
        MessageStatus fromSet;
        fromSet.setStatusFromFlags(flagSets[i]);
        // Each parser is held against its own reference, not against the status the input was made
        // from. The first mismatch ends the run, with the figures already printed.
        if (fromString != referenceFromStr(strings[i]) || fromSet != referenceFromFlags(flagSets[i])) {
            std::fprintf(stderr, "parsers disagree with the reference on input %d\n", i);
            return 1;
        }
    }
    // Printing the sum makes the results of the loops observable output, so the compiler has to
    // compute them.
    std::printf("\n(checksum %llu)\n", sink);
    return 0;
}
