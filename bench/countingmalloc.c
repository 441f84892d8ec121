/* A counting front for glibc's allocator, for benchmark programs that report
 * heap allocations per operation. Defined in the executable, these functions
 * take the place of the C library's for the whole process, Qt included.
 * Not thread-safe by design: the benchmarks measure on one thread. */
#include <errno.h>
#include <stddef.h>

void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *pointer);

unsigned long long orvel_bench_allocations = 0;

void *malloc(size_t size)
{
    ++orvel_bench_allocations;
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size)
{
    ++orvel_bench_allocations;
    return __libc_calloc(count, size);
}

void *realloc(void *pointer, size_t size)
{
    ++orvel_bench_allocations;
    return __libc_realloc(pointer, size);
}

void *memalign(size_t alignment, size_t size)
{
    ++orvel_bench_allocations;
    return __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size)
{
    ++orvel_bench_allocations;
    return __libc_memalign(alignment, size);
}

int posix_memalign(void **result, size_t alignment, size_t size)
{
    ++orvel_bench_allocations;
    *result = __libc_memalign(alignment, size);
    return *result ? 0 : ENOMEM;
}

void free(void *pointer)
{
    __libc_free(pointer);
}
