/* What both halves of the store bench share: the synthetic messages and the
 * batch size, so that the C program and the library store the same bytes. */
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define STORE_BENCH_BATCH 500
/* Items per batch of a folder read (the fetch job's default). */
#define STORE_BENCH_FETCH_BATCH 1000
#define STORE_BENCH_BODY_LINES 24

/* Writes message number i into buf (at least 4096 bytes), returns its length
 * and sets *header_len to the length of the header block including the
 * empty line that ends it. About 2 KiB each. */
static inline int store_bench_message(int i, char *buf, size_t size, int *header_len)
{
    int n = snprintf(buf, size,
                     "From: Sender %d <sender%d@example.org>\r\n"
                     "To: Receiver <receiver@example.org>\r\n"
                     "Subject: Benchmark message number %d with a subject of usual length\r\n"
                     "Date: Mon, 01 Jan 2024 12:%02d:%02d +0000\r\n"
                     "Message-ID: <bench-%d@example.org>\r\n"
                     "MIME-Version: 1.0\r\n"
                     "Content-Type: text/plain; charset=utf-8\r\n"
                     "\r\n",
                     i % 977, i % 977, i, (i / 60) % 60, i % 60, i);
    *header_len = n;
    for (int line = 0; line < STORE_BENCH_BODY_LINES && n < (int)size; ++line) {
        n += snprintf(buf + n, size - (size_t)n,
                      "Line %02d of message %d: the quick brown fox jumps over the lazy dog.\r\n", line, i);
    }
    return n;
}

/* Has the system write back what earlier steps left in its cache before a
 * timed write starts: otherwise that write-back falls at random into one
 * step or the other. */
static inline void store_bench_settle(void)
{
    sync();
}

/* A size field of /proc/self/status ("VmRSS:", "VmHWM:") in KiB, -1 when
 * unknown (Linux only). */
static inline long store_bench_status_kib(const char *field)
{
    FILE *f = fopen("/proc/self/status", "r");
    char line[256];
    long kib = -1;
    const size_t length = strlen(field);
    if (!f) {
        return -1;
    }
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, field, length) == 0) {
            kib = strtol(line + length, NULL, 10);
            break;
        }
    }
    fclose(f);
    return kib;
}

/* Resets VmHWM to the present resident size; returns 0 where the kernel
 * refuses. */
static inline int store_bench_reset_peak(void)
{
    FILE *f = fopen("/proc/self/clear_refs", "w");
    if (!f) {
        return 0;
    }
    const int written = fputs("5", f) >= 0;
    return fclose(f) == 0 && written;
}
