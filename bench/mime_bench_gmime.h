/* The plain GMime baseline of mime_bench, callable from C and C++. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Parses each message with GMime and reads its subject, its From text and
 * its date, as a mail client's message list does. Returns a checksum of what
 * was read, so that the work cannot be optimised away. */
unsigned long mime_bench_gmime_run(const char *const *messages, const size_t *lengths, size_t count);

#ifdef __cplusplus
}
#endif
