/*
 * Implements pooled sample blocks and the arithmetic between them. Building a buffer moves the
 * pool's top up and destroying it moves the top down, so lifetimes have to nest. The binary
 * operators pick a helper by which operands are temporaries, and that helper decides whose memory
 * receives the result. Moving a buffer hands over the duty to give its piece back, which lets
 * results travel out of the helpers without touching the pool.
 */
#include "engine/Buffer.h"

#include "engine/Simd.h"

#include <cassert>
#include <utility>

namespace Steinberg::Vst::AmbrelSynth {

namespace {
// Floats a piece occupies, derived from the block size and not from `frames`: with 256-frame
// blocks, 256 at oversampling 1 and 512 at oversampling 2. Constructor and destructor must use the
// same figure, or the top drifts.
int64_t pieceSize(const BufferBase::Info& kind) {
    return static_cast<int64_t>(kind.oversampling) * kind.stack->blockSize;
}

template <typename Op>
void combine(float* out, const float* a, const float* b, int64_t n, Op op) {
    // Works in groups of four, so n has to be a multiple of four or the last group runs past it.
    // Each group is loaded before it is stored, so `out` may be the same block as `a` or `b`.
    for (int64_t i = 0; i < n; i += 4) simd::store(out + i, op(simd::load(a + i), simd::load(b + i)));
}

struct AddOp {
    simd::f4 operator()(simd::f4 a, simd::f4 b) const { return simd::add(a, b); }
};
struct SubOp {
    simd::f4 operator()(simd::f4 a, simd::f4 b) const { return simd::sub(a, b); }
};
struct MulOp {
    simd::f4 operator()(simd::f4 a, simd::f4 b) const { return simd::mul(a, b); }
};
struct DivOp {
    simd::f4 operator()(simd::f4 a, simd::f4 b) const { return simd::div(a, b); }
};

// Gives a temporary's piece back to the pool at once, so that a chained
// expression holds no more than two pieces.
void release(Buffer& temporary) {
    // The move leaves `temporary` owning nothing, and the destructor of `gone` returns the piece
    // here instead of at the end of the caller's full expression.
    Buffer gone(std::move(temporary));
}

template <typename Op>
Buffer named(const Buffer& a, const Buffer& b, Op op) {
    Buffer out(a.info());
    combine(out.data(), a.data(), b.data(), a.frames(), op);
    return out;
}

template <typename Op>
Buffer intoLeft(Buffer&& a, const Buffer& b, Op op) {
    combine(a.data(), a.data(), b.data(), a.frames(), op);
    return std::move(a);
}

template <typename Op>
Buffer intoRight(const Buffer& a, Buffer&& b, Op op) {
    // The result lands in b, but the operand order stays a, b, which matters for subtraction and
    // division.
    combine(b.data(), a.data(), b.data(), b.frames(), op);
    return std::move(b);
}

// Both operands are temporaries: the result stays in the lower piece and the
// upper one (the top of the pool) goes back.
template <typename Op>
Buffer intoLower(Buffer&& a, Buffer&& b, Op op) {
    // Operands may be evaluated in either order, so addresses tell which piece was taken last.
    // With pieces at 0 and 512 and the top at 1024, releasing the upper one leaves the top at 512;
    // releasing the lower one instead would let the next buffer overlap the surviving piece.
    if (a.data() <= b.data()) {
        combine(a.data(), a.data(), b.data(), a.frames(), op);
        release(b);
        return std::move(a);
    }
    combine(b.data(), a.data(), b.data(), b.frames(), op);
    release(a);
    return std::move(b);
}
} // namespace

// `samples` takes the old top before the body advances it, so the piece spans from there to the
// new top. A piece that exactly fills the remaining room still fits.
Buffer::Buffer(const Info& k) : kind(k), samples(k.stack->top), owned(true) {
    BufferStack& s = *k.stack;
    const int64_t piece = pieceSize(k);
    if (piece <= s.end - s.top) {
        s.top += piece;
        if (s.top - s.begin > s.peak) s.peak = s.top - s.begin;
        return;
    }
    // No room: the spare block, counted. A piece larger than the spare (no
    // kind of the engine's) takes the start of the pool instead, which keeps
    // every write inside the pool as long as the pool holds one such piece.
    owned = false;
    onSpare = true;
    ++s.shortfalls;
    ++s.spareHolders;
    if (piece <= BufferStack::kSpareFloats) {
        samples = s.spare;
        simd::fill(samples, 0.0f, BufferStack::kSpareFloats);
    } else {
        samples = s.begin;
    }
}

Buffer::Buffer(const Info& k, float* external) : kind(k), samples(external), owned(false) {}

// Takes over the give-back duty, pool piece or spare count alike. The source's flags are cleared
// so that its destructor does not return the same piece twice.
Buffer::Buffer(Buffer&& other) noexcept
    : kind(other.kind), samples(other.samples), owned(other.owned), onSpare(other.onSpare) {
    other.owned = false;
    other.onSpare = false;
}

Buffer::~Buffer() {
    if (owned) {
        // Lowering the top must land exactly on this buffer's start; anything else means a later
        // piece is still out. Wrapped external memory reaches neither branch.
        kind.stack->top -= pieceSize(kind);
        assert(kind.stack->top == samples && "buffers given back out of order");
    } else if (onSpare) {
        --kind.stack->spareHolders;
    }
}

// The in-place operators take their length from the left side, so the other buffer must hold at
// least as many frames.
Buffer& Buffer::operator+=(const Buffer& o) {
    combine(samples, samples, o.samples, frames(), AddOp{});
    return *this;
}
Buffer& Buffer::operator-=(const Buffer& o) {
    combine(samples, samples, o.samples, frames(), SubOp{});
    return *this;
}
Buffer& Buffer::operator*=(const Buffer& o) {
    combine(samples, samples, o.samples, frames(), MulOp{});
    return *this;
}
Buffer& Buffer::operator/=(const Buffer& o) {
    combine(samples, samples, o.samples, frames(), DivOp{});
    return *this;
}
Buffer& Buffer::operator*=(float gain) {
    simd::scaleInPlace(samples, gain, frames());
    return *this;
}

void Buffer::fill(float value) { simd::fill(samples, value, frames()); }
void Buffer::copyFrom(const Buffer& other) { simd::copy(samples, other.samples, frames()); }

Buffer operator+(const Buffer& a, const Buffer& b) { return named(a, b, AddOp{}); }
Buffer operator+(Buffer&& a, const Buffer& b) { return intoLeft(std::move(a), b, AddOp{}); }
Buffer operator+(const Buffer& a, Buffer&& b) { return intoRight(a, std::move(b), AddOp{}); }
Buffer operator+(Buffer&& a, Buffer&& b) { return intoLower(std::move(a), std::move(b), AddOp{}); }
Buffer operator-(const Buffer& a, const Buffer& b) { return named(a, b, SubOp{}); }
Buffer operator-(Buffer&& a, const Buffer& b) { return intoLeft(std::move(a), b, SubOp{}); }
Buffer operator-(const Buffer& a, Buffer&& b) { return intoRight(a, std::move(b), SubOp{}); }
Buffer operator-(Buffer&& a, Buffer&& b) { return intoLower(std::move(a), std::move(b), SubOp{}); }
Buffer operator*(const Buffer& a, const Buffer& b) { return named(a, b, MulOp{}); }
Buffer operator*(Buffer&& a, const Buffer& b) { return intoLeft(std::move(a), b, MulOp{}); }
Buffer operator*(const Buffer& a, Buffer&& b) { return intoRight(a, std::move(b), MulOp{}); }
Buffer operator*(Buffer&& a, Buffer&& b) { return intoLower(std::move(a), std::move(b), MulOp{}); }
Buffer operator/(const Buffer& a, const Buffer& b) { return named(a, b, DivOp{}); }
Buffer operator/(Buffer&& a, const Buffer& b) { return intoLeft(std::move(a), b, DivOp{}); }
Buffer operator/(const Buffer& a, Buffer&& b) { return intoRight(a, std::move(b), DivOp{}); }
Buffer operator/(Buffer&& a, Buffer&& b) { return intoLower(std::move(a), std::move(b), DivOp{}); }

} // namespace Steinberg::Vst::AmbrelSynth
