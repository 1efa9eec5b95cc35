// malloc and its kin, counting on request and otherwise handing straight on
// to the C library's own allocator (glibc exports it as __libc_*). An
// executable that defines these replaces them for every shared library it
// loads, so the library's allocations are seen as well as ours; operator
// new ends in malloc.
#include "support/allocation_counter.h"

#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

// Per thread, so only the code being measured counts, not a thread that
// happens to run beside it. Constant-initialised, so reading them never
// allocates.
thread_local bool counting = false;
thread_local long allocations = 0;

void note_allocation() {
    if (counting)
        ++allocations;
}

}  // namespace

void start_counting_allocations() {
    allocations = 0;
    counting = true;
}

long stop_counting_allocations() {
    counting = false;
    return allocations;
}

extern "C" {

void* malloc(std::size_t size) {
    note_allocation();
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    note_allocation();
    return __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) {
    note_allocation();
    return __libc_realloc(block, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
    note_allocation();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    note_allocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
    note_allocation();
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* got = __libc_memalign(alignment, size);
    if (got == nullptr)
        return ENOMEM;
    *block = got;
    return 0;
}

void free(void* block) {
    __libc_free(block);
}

}  // extern "C"
