// mime_bench: parse 100k generated messages and read subject, From and date
// of each, through Vellum::Message and, in the same run, through plain GMime
// (mime_bench_gmime.c). Prints both times and their ratio; the rounds
// alternate and the best time of each side counts.
#include "mime_bench_gmime.h"
#include <OrvelVellumMime/vellummessage.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QVector>

#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Each message follows from its index alone, so every round and both parsers get the same bytes.
// Message 7, for example, takes subject 7 % 5 = 2, the invoice reply, sender 7 % 4 = 3, the bare
// address, and, as 7 % 3 is 1, the single-part body.
QVector<QByteArray> generate(int count)
{
    // Plain ASCII alternates with Q and B encoded words, so reading a subject includes charset
    // decoding. The modulus 5 below must match the number of entries.
    static const char *const subjects[] = {
        "Minutes of the weekly meeting",
        "=?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?=",
        "Re: Invoice 2026-114 for the December order",
        "=?ISO-8859-1?Q?R=E9union_de_d=E9cembre?=",
        "=?UTF-8?B?5Lya6K2w44Gu6K2w5LqL6Yyy?=",
    };
    // The quoted name holds a comma that must not split the address in two. The modulus 4 below
    // must match the number of entries.
    static const char *const senders[] = {
        "Anna Berg <anna@example.org>",
        "\"Okafor, Ben\" <ben@example.net>",
        "=?ISO-8859-1?Q?J=F6rg_M=FCller?= <joerg@example.de>",
        "carla@example.net",
    };
    QVector<QByteArray> messages;
    messages.reserve(count);
    for (int i = 0; i < count; ++i) {
        QByteArray m;
        m += "Return-Path: <list-bounces@lists.example.org>\n";
        // The tabs after the line breaks fold the three lines into one header field.
        m += "Received: from mx" + QByteArray::number(i % 17) + ".example.org (mx.example.org [192.0.2."
            + QByteArray::number(i % 250) + "])\n\tby mail.example.net with ESMTPS id " + QByteArray::number(i * 7919)
            + "\n\tfor <ben@example.net>; Mon, 7 Dec 2026 09:14:02 +0100\n";
        m += "From: " + QByteArray(senders[i % 4]) + "\n";
        m += "To: Ben Okafor <ben@example.net>, team@example.org\n";
        m += "Subject: " + QByteArray(subjects[i % 5]) + " #" + QByteArray::number(i) + "\n";
        // Adding 10 keeps the hour within 10 to 21 and the minute within 10 to 59, so neither
        // needs zero padding. Message 65 gets day 10 at 15:25.
        m += "Date: Mon, " + QByteArray::number(1 + i % 28) + " Dec 2026 " + QByteArray::number(10 + i % 12) + ":"
            + QByteArray::number(10 + i % 50) + ":00 +0100\n";
        m += "Message-ID: <" + QByteArray::number(i) + ".bench@example.org>\n";
        m += "MIME-Version: 1.0\n";
        if (i % 3 == 0) {
            // The boundary carries the index and must be repeated exactly in the delimiters below;
            // the closing one ends in two extra dashes. The empty line ends the header block.
            m += "Content-Type: multipart/alternative; boundary=\"alt" + QByteArray::number(i) + "\"\n\n";
            m += "--alt" + QByteArray::number(i) + "\nContent-Type: text/plain; charset=utf-8\n\n";
            m += QByteArray("Plain text of the message, a few lines long.\n").repeated(6);
            m += "--alt" + QByteArray::number(i) + "\nContent-Type: text/html; charset=utf-8\n\n";
            m += QByteArray("<p>HTML text of the message, a few lines long.</p>\n").repeated(6);
            m += "--alt" + QByteArray::number(i) + "--\n";
        } else {
            m += "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n";
            m += QByteArray("Body text of the message, around sixty bytes per line here.\n").repeated(10);
        }
        messages.append(m);
    }
    return messages;
}

// GMime splits every part while parsing; Vellum only when asked. With
// splitParts the Vellum side splits them too, to show that cost.
unsigned long countParts(Vellum::Content *content)
{
    // Starts at 1 for the content itself, so a leaf returns 1 and a container with two leaves
    // returns 3.
    unsigned long n = 1;
    for (Vellum::Content *child : content->contents()) {
        n += countParts(child);
    }
    return n;
}

// Parses every message afresh and folds what it read into a checksum, which makes the results
// count as used. A header that comes back null adds nothing.
unsigned long runVellum(const QVector<QByteArray> &messages, bool splitParts)
{
    unsigned long checksum = 0;
    for (const QByteArray &bytes : messages) {
        Vellum::Message message;
        message.setContent(bytes);
        message.parse();
        if (splitParts) {
            // Runs before the headers are read, so the split variant pays for walking the whole
            // part tree on top of the same header work.
            checksum += countParts(&message);
        }
        if (const Vellum::Headers::Subject *subject = message.subject(false)) {
            // UTF-8 gives a length in bytes, the unit strlen uses on the GMime side; the
            // conversion is part of the measured time.
            checksum += static_cast<unsigned long>(subject->asUnicodeString().toUtf8().size());
        }
        if (const Vellum::Headers::From *from = message.from(false)) {
            checksum += static_cast<unsigned long>(from->asUnicodeString().toUtf8().size());
        }
        if (const Vellum::Headers::Date *date = message.date(false)) {
            checksum += static_cast<unsigned long>(date->dateTime().toSecsSinceEpoch() % 7);
        }
    }
    return checksum;
}

} // namespace

int main(int argc, char **argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rounds = 3;
    // Must come before the first round, because mime_bench_gmime_run does not initialise GMime
    // itself.
    g_mime_init();
    const QVector<QByteArray> messages = generate(count);
    std::vector<const char *> data;
    std::vector<size_t> lengths;
    for (const QByteArray &m : messages) {
        // These pointers borrow the arrays' storage, so messages has to stay alive and unchanged
        // until the last round. Building them here keeps the setup out of the timings.
        data.push_back(m.constData());
        lengths.push_back(static_cast<size_t>(m.size()));
    }

    // -1 means no round has been timed yet, so the first result is taken as it is instead of
    // losing to a zero in std::min.
    qint64 bestVellum = -1;
    qint64 bestSplit = -1;
    qint64 bestGMime = -1;
    unsigned long sink = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        sink += runVellum(messages, false);
        const qint64 vellum = timer.nsecsElapsed();
        timer.restart();
        sink += runVellum(messages, true);
        const qint64 split = timer.nsecsElapsed();
        timer.restart();
        sink += mime_bench_gmime_run(data.data(), lengths.data(), data.size());
        const qint64 gmime = timer.nsecsElapsed();
        bestVellum = bestVellum < 0 ? vellum : std::min(bestVellum, vellum);
        bestSplit = bestSplit < 0 ? split : std::min(bestSplit, split);
        bestGMime = bestGMime < 0 ? gmime : std::min(bestGMime, gmime);
    }
    std::printf("mime_bench: %d messages, parse + subject, From, date\n", count);
    std::printf("  Vellum::Message  %8.3f s\n", bestVellum / 1e9);
    std::printf("  ... parts split  %8.3f s\n", bestSplit / 1e9);
    std::printf("  plain GMime      %8.3f s\n", bestGMime / 1e9);
    std::printf("  ratio            %8.3f (target <= 1.25)\n", double(bestVellum) / double(bestGMime));
    std::printf("  ratio, split     %8.3f\n", double(bestSplit) / double(bestGMime));
    // Printing the sum makes the parsing results observable, so the compiler cannot drop the work.
    std::printf("  (checksum %lu)\n", sink);
    return 0;
}
