#include "AllocationCounter.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <execinfo.h>
#include <malloc.h>
#include <new>
#include <unistd.h>

// The C library's own allocator, which the replacements below forward to.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
}

namespace Steinberg::Vst::AmbrelSynth::testing {
namespace {
constexpr int kStackDepth = 32;

constinit thread_local bool counting = false;
constinit thread_local bool recording = false;  // inside the hook: backtrace may allocate
constinit thread_local AllocationCounts counts{};
constinit thread_local size_t firstSize = 0;
constinit thread_local int firstDepth = 0;
constinit thread_local void* firstStack[kStackDepth] = {};

void noteFirst(size_t size) {
    if (counts.allocations + counts.frees != 0) return;
    firstSize = size;
    firstDepth = backtrace(firstStack, kStackDepth);
}

void noteAllocation(size_t size) {
    if (!counting || recording) return;
    recording = true;
    noteFirst(size);
    ++counts.allocations;
    recording = false;
}

void noteFree(void* p) {
    if (!p || !counting || recording) return;
    recording = true;
    noteFirst(0);
    ++counts.frees;
    recording = false;
}
} // namespace

CountingScope::CountingScope() {
    // backtrace loads the unwinder on its first use; that must not happen
    // while counting.
    static const bool primed = [] {
        void* frames[2];
        return backtrace(frames, 2) > 0;
    }();
    (void)primed;
    counting = true;
}

CountingScope::~CountingScope() { counting = false; }

AllocationCounts allocationCounts() { return counts; }

void resetAllocationCounts() {
    counts = {};
    firstSize = 0;
    firstDepth = 0;
}

size_t firstCountedSize() { return firstSize; }

void printFirstCountedStack() {
    std::fflush(stdout);
    backtrace_symbols_fd(firstStack, firstDepth, STDOUT_FILENO);
}

} // namespace Steinberg::Vst::AmbrelSynth::testing

namespace counter = Steinberg::Vst::AmbrelSynth::testing;

extern "C" {

void* malloc(size_t size) noexcept {
    counter::noteAllocation(size);
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept {
    counter::noteAllocation(count * size);
    return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size) noexcept {
    counter::noteAllocation(size);
    return __libc_realloc(p, size);
}

void* reallocarray(void* p, size_t count, size_t size) noexcept {
    size_t total = 0;
    if (__builtin_mul_overflow(count, size, &total)) {
        errno = ENOMEM;
        return nullptr;
    }
    counter::noteAllocation(total);
    return __libc_realloc(p, total);
}

void free(void* p) noexcept {
    counter::noteFree(p);
    __libc_free(p);
}

void* memalign(size_t alignment, size_t size) noexcept {
    counter::noteAllocation(size);
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
    counter::noteAllocation(size);
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    counter::noteAllocation(size);
    void* p = __libc_memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

void* valloc(size_t size) noexcept {
    counter::noteAllocation(size);
    return __libc_valloc(size);
}

void* pvalloc(size_t size) noexcept {
    counter::noteAllocation(size);
    return __libc_pvalloc(size);
}

} // extern "C"

// Every replaceable form of the global operator new and delete, all through the
// functions above, so that each allocation is counted exactly once.
namespace {
void* allocate(size_t size) {
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* allocateAligned(size_t size, std::align_val_t alignment) {
    if (void* p = memalign(static_cast<size_t>(alignment), size ? size : 1)) return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new(size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void* operator new[](size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return memalign(static_cast<size_t>(alignment), size ? size : 1);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return memalign(static_cast<size_t>(alignment), size ? size : 1);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
