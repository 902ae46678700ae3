/*
 * Replaces the C allocation functions, the global operator new and delete, and a set of calls that
 * write, sleep, wait or lock, so that a test can count their use on its own thread. A replacement
 * notes the call and then forwards it to the C library. Notes are kept only while a CountingScope
 * is open on the calling thread, and the counts last until they are reset. The size and stack of
 * the first counted allocation or free are kept for printing.
 */
#include "AllocationCounter.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <execinfo.h>
#include <malloc.h>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/uio.h>
#include <unistd.h>

// The C library's own allocator, which the replacements below forward to.
extern "C" {
// Declared by hand so that the allocation functions need no look-up by name: a look-up may
// allocate, which would lead straight back into the replacement.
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
// Deeper stacks are cut off here, keeping the innermost calls.
constexpr int kStackDepth = 32;

// Per thread, so other threads are not counted while a scope is open. constinit rules out
// initialisation at run time, which lets the hooks run in the earliest allocations of a thread.
constinit thread_local bool counting = false;
constinit thread_local bool recording = false;  // inside the hook: backtrace may allocate
constinit thread_local AllocationCounts counts{};
constinit thread_local size_t firstSize = 0;
constinit thread_local int firstDepth = 0;
// Only the first firstDepth entries are meaningful.
constinit thread_local void* firstStack[kStackDepth] = {};

// Must run before the counter goes up, since a total of zero is how it knows the first event.
// Blocking calls are not part of that total.
void noteFirst(size_t size) {
    if (counts.allocations + counts.frees != 0) return;
    firstSize = size;
    firstDepth = backtrace(firstStack, kStackDepth);
}

// The recording flag is raised around the bookkeeping, so an allocation made by backtrace comes
// back here, returns at once and is neither counted nor recursed into.
void noteAllocation(size_t size) {
    if (!counting || recording) return;
    recording = true;
    noteFirst(size);
    ++counts.allocations;
    recording = false;
}

// Freeing null does nothing and is not counted. A free has no size to note, so it is recorded as
// 0.
void noteFree(void* p) {
    if (!p || !counting || recording) return;
    recording = true;
    noteFirst(0);
    ++counts.frees;
    recording = false;
}
} // namespace

// Keeps the pointer and not a copy, so the name must stay valid; the replacements pass string
// literals. Later calls raise the count but leave the first name in place.
void noteBlockingCall(const char* name) {
    if (!counting || recording) return;
    if (counts.blockingCalls++ == 0) counts.firstBlockingCall = name;
}

// The C library's own functions behind the replacements below, looked up
// once (the look-up may allocate, so CountingScope does it before counting).
template <typename F>
F lookUp(const char* name) {
    // RTLD_NEXT searches the objects after this one, which finds the C library's function; an
    // ordinary look-up could find the replacement, which would then call itself without end.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

struct RealCalls {
    decltype(&::write) write = lookUp<decltype(&::write)>("write");
    decltype(&::writev) writev = lookUp<decltype(&::writev)>("writev");
    decltype(&::pwrite) pwrite = lookUp<decltype(&::pwrite)>("pwrite");
    decltype(&::fwrite) fwrite = lookUp<decltype(&::fwrite)>("fwrite");
    decltype(&::fputs) fputs = lookUp<decltype(&::fputs)>("fputs");
    decltype(&::puts) puts = lookUp<decltype(&::puts)>("puts");
    decltype(&::fflush) fflush = lookUp<decltype(&::fflush)>("fflush");
    decltype(&::vfprintf) vfprintf = lookUp<decltype(&::vfprintf)>("vfprintf");
    decltype(&::poll) poll = lookUp<decltype(&::poll)>("poll");
    decltype(&::nanosleep) nanosleep = lookUp<decltype(&::nanosleep)>("nanosleep");
    decltype(&::clock_nanosleep) clock_nanosleep = lookUp<decltype(&::clock_nanosleep)>("clock_nanosleep");
    decltype(&::usleep) usleep = lookUp<decltype(&::usleep)>("usleep");
    decltype(&::sched_yield) sched_yield = lookUp<decltype(&::sched_yield)>("sched_yield");
    decltype(&::pthread_mutex_lock) pthread_mutex_lock = lookUp<decltype(&::pthread_mutex_lock)>("pthread_mutex_lock");
    decltype(&::pthread_cond_wait) pthread_cond_wait = lookUp<decltype(&::pthread_cond_wait)>("pthread_cond_wait");
    decltype(&::pthread_cond_timedwait) pthread_cond_timedwait = lookUp<decltype(&::pthread_cond_timedwait)>("pthread_cond_timedwait");
    decltype(&::pthread_cond_clockwait) pthread_cond_clockwait = lookUp<decltype(&::pthread_cond_clockwait)>("pthread_cond_clockwait");
};

// The table is filled on the first call and the language makes that safe between threads. A local
// static also works for a replacement called before this file's globals would have been set up.
const RealCalls& realCalls() {
    static const RealCalls calls;
    return calls;
}

CountingScope::CountingScope() {
    (void)realCalls();
    // backtrace loads the unwinder on its first use; that must not happen
    // while counting.
    static const bool primed = [] {
        // Two frames are enough, as the call is made for its side effect; being static, it happens
        // once per process.
        void* frames[2];
        return backtrace(frames, 2) > 0;
    }();
    (void)primed;
    // Comes last, so the preparations above are not counted. The counts are not cleared here: a
    // second scope adds to the first unless they are reset between.
    counting = true;
}

// A plain flag and not a depth, so closing an inner scope also ends the counting of an outer one
// on that thread.
CountingScope::~CountingScope() { counting = false; }

AllocationCounts allocationCounts() { return counts; }

// The stack entries may stay, because a depth of 0 makes them unreachable for printing.
void resetAllocationCounts() {
    counts = AllocationCounts{};
    firstSize = 0;
    firstDepth = 0;
}

// Zero can mean that nothing was counted, that the first event was a free, or a request for zero
// bytes.
size_t firstCountedSize() { return firstSize; }

void printFirstCountedStack() {
    // The stack goes directly to the file descriptor, past the buffer of stdout, so earlier text
    // has to be flushed first to appear before it.
    std::fflush(stdout);
    backtrace_symbols_fd(firstStack, firstDepth, STDOUT_FILENO);
}

} // namespace Steinberg::Vst::AmbrelSynth::testing

namespace counter = Steinberg::Vst::AmbrelSynth::testing;

extern "C" {

// The request is noted before it is carried out, so one that fails counts as well.
void* malloc(size_t size) noexcept {
    counter::noteAllocation(size);
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept {
    // The product serves only as the noted size; the library receives both factors.
    counter::noteAllocation(count * size);
    return __libc_calloc(count, size);
}

// Counts as one allocation and no free, even when the block moves.
void* realloc(void* p, size_t size) noexcept {
    counter::noteAllocation(size);
    return __libc_realloc(p, size);
}

void* reallocarray(void* p, size_t count, size_t size) noexcept {
    size_t total = 0;
    // On overflow the old block stays valid and nothing is counted, as no request reaches the
    // allocator. With a 64-bit size_t, 2^33 elements of 2^33 bytes end here.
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
    // The alignment must be a power of two no smaller than a pointer: 24 fails because 24 & 23 is
    // 16, while 32 & 31 is 0. Errors are returned, and `out` is written only on success.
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
// A size of 0 becomes 1, because malloc may answer 0 with null, and that would be taken here for a
// lack of memory.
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
// The nothrow forms report failure as null and so bypass the throwing helpers.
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

// All forms can end in free, the aligned ones too, because the C library's free also takes blocks
// from memalign. The size and alignment arguments are therefore not needed.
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

// The calls that write, sleep, wait or lock, each forwarding to the C
// library's own function, looked up once.
namespace {
void noteCall(const char* name) { counter::noteBlockingCall(name); }
} // namespace

extern "C" {

// The pattern for the functions below: fetch the real function, note the call, then forward. The
// real call comes last, so its result and errno reach the caller unchanged.
ssize_t write(int fd, const void* buf, size_t n) {
    const auto real = counter::realCalls().write;
    noteCall("write");
    return real(fd, buf, n);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
    const auto real = counter::realCalls().writev;
    noteCall("writev");
    return real(fd, iov, count);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) {
    const auto real = counter::realCalls().pwrite;
    noteCall("pwrite");
    return real(fd, buf, n, offset);
}

size_t fwrite(const void* p, size_t size, size_t count, FILE* f) {
    const auto real = counter::realCalls().fwrite;
    noteCall("fwrite");
    return real(p, size, count, f);
}

int fputs(const char* s, FILE* f) {
    const auto real = counter::realCalls().fputs;
    noteCall("fputs");
    return real(s, f);
}

int puts(const char* s) {
    const auto real = counter::realCalls().puts;
    noteCall("puts");
    return real(s);
}

int fflush(FILE* f) {
    const auto real = counter::realCalls().fflush;
    noteCall("fflush");
    return real(f);
}

int vfprintf(FILE* f, const char* format, va_list args) {
    const auto real = counter::realCalls().vfprintf;
    noteCall("vfprintf");
    return real(f, format, args);
}

// Variable arguments cannot be passed on to another variadic function, so they go to the library's
// vfprintf as a va_list. That is the real one and not the replacement above, so the call is
// counted once, as "fprintf".
int fprintf(FILE* f, const char* format, ...) {
    const auto real = counter::realCalls().vfprintf;
    noteCall("fprintf");
    va_list args;
    va_start(args, format);
    const int n = real(f, format, args);
    va_end(args);
    return n;
}

int printf(const char* format, ...) {
    const auto real = counter::realCalls().vfprintf;
    noteCall("printf");
    va_list args;
    va_start(args, format);
    const int n = real(stdout, format, args);
    va_end(args);
    return n;
}

// Counted whatever the timeout, including 0, with which poll returns at once.
int poll(struct pollfd* fds, nfds_t count, int timeout) {
    const auto real = counter::realCalls().poll;
    noteCall("poll");
    return real(fds, count, timeout);
}

int nanosleep(const struct timespec* duration, struct timespec* rest) {
    const auto real = counter::realCalls().nanosleep;
    noteCall("nanosleep");
    return real(duration, rest);
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* t, struct timespec* rest) {
    const auto real = counter::realCalls().clock_nanosleep;
    noteCall("clock_nanosleep");
    return real(clock, flags, t, rest);
}

int usleep(useconds_t microseconds) {
    const auto real = counter::realCalls().usleep;
    noteCall("usleep");
    return real(microseconds);
}

int sched_yield() noexcept {
    const auto real = counter::realCalls().sched_yield;
    noteCall("sched_yield");
    return real();
}

// Every lock is counted, even one that finds the mutex free, since whether it would wait is not
// known beforehand.
int pthread_mutex_lock(pthread_mutex_t* m) noexcept {
    const auto real = counter::realCalls().pthread_mutex_lock;
    noteCall("pthread_mutex_lock");
    return real(m);
}

int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m) {
    const auto real = counter::realCalls().pthread_cond_wait;
    noteCall("pthread_cond_wait");
    return real(c, m);
}

// A timeout is an ordinary result here and is passed back like any other return value.
int pthread_cond_timedwait(pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t) {
    const auto real = counter::realCalls().pthread_cond_timedwait;
    noteCall("pthread_cond_timedwait");
    return real(c, m, t);
}

int pthread_cond_clockwait(pthread_cond_t* c, pthread_mutex_t* m, clockid_t clock, const struct timespec* t) {
    const auto real = counter::realCalls().pthread_cond_clockwait;
    noteCall("pthread_cond_clockwait");
    return real(c, m, clock, t);
}

} // extern "C"
