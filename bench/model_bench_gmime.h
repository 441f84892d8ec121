/* The plain GMime baseline of model_bench, callable from C and C++. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Parses each header block with GMime and reads what a message list shows:
 * subject, From and To as text, and the date. Returns a checksum of what was
 * read, so that the work cannot be optimised away. */
unsigned long model_bench_gmime_run(const char *const *headers, const size_t *lengths, size_t count);

#ifdef __cplusplus
}
#endif
