/*
 * Checks how Buffer objects borrow sample memory from a shared BufferStack and give it back when
 * they are destroyed. An Info names the stack, the frame count and the oversampling factor, and
 * the tests follow the stack's used() count through scopes, moves and arithmetic expressions. When
 * the stack is full, a buffer falls back to a common spare area, which is counted separately and
 * leaves the stack's own level unchanged.
 */
#include "engine/Buffer.h"

#include "support/BufferPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace Steinberg::Vst::AmbrelSynth;

namespace {
// Fixes the first BufferPool argument at 4096, so each test chooses just its block size.
struct Pool : BufferPool {
    explicit Pool(int32_t blockSize) : BufferPool(4096, blockSize) {}
};
} // namespace

TEST(Buffer, TakingAndGivingBackMovesTheTop) {
    Pool pool(256);
    // Twice the block size of 256, as the factor 2 asks for.
    const BufferBase::Info over{&pool.stack, 512, 2};
    {
        Buffer b(over);
        EXPECT_EQ(pool.stack.used(), 512);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data()) % 16, 0u);
        EXPECT_TRUE(b.isOwned());
    }
    EXPECT_EQ(pool.stack.used(), 0);

    float external[512];
    {
        // A buffer around outside memory takes nothing from the stack, and so must return nothing
        // when it ends.
        Buffer wrapped(over, external);
        EXPECT_EQ(pool.stack.used(), 0);
        EXPECT_FALSE(wrapped.isOwned());
    }
    EXPECT_EQ(pool.stack.used(), 0);

    {
        Buffer a(over);
        // The move hands over the piece instead of taking a second one, so used() stays at 512.
        // The emptied source must not give it back again.
        Buffer moved(std::move(a));
        EXPECT_FALSE(a.isOwned());
        EXPECT_EQ(pool.stack.used(), 512);
    }
    EXPECT_EQ(pool.stack.used(), 0);
}

TEST(Buffer, ChainedExpressionUsesTwoPiecesAndReturnsThem) {
    for (int32_t oversampling : {1, 2}) {
        Pool pool(4);
        const BufferBase::Info kind{&pool.stack, 4 * oversampling, oversampling};
        Buffer b1(kind), b2(kind), b3(kind), b4(kind), b5(kind);
        b1.fill(1);
        b2.fill(2);
        b3.fill(3);
        b4.fill(4);
        b5.fill(5);
        const int64_t before = pool.stack.used();
        int64_t peak = 0;
        {
            Buffer sum = (b1 + b2 + b1) + (b3 + b4) + b5;
            // Read after the full expression has ended, when its temporaries are already
            // destroyed.
            peak = pool.stack.used() - before;
            // 1+2+1 is 4, 3+4 is 7, and 4+7+5 makes 16.
            for (int64_t i = 0; i < sum.frames(); ++i) EXPECT_EQ(sum[i], 16.0f);
        }
        EXPECT_EQ(peak, 4 * oversampling);  // only the result is left
        EXPECT_EQ(pool.stack.used(), before);
    }
}

TEST(Buffer, ArithmeticIsElementWise) {
    Pool pool(8);
    const BufferBase::Info kind{&pool.stack, 8, 1};
    Buffer a(kind), b(kind);
    for (int i = 0; i < 8; ++i) {
        a[i] = static_cast<float>(i + 1);
        b[i] = 2.0f;
    }
    Buffer d = a / b;
    Buffer m = (a - b) * b;
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(d[i], (i + 1) / 2.0f);
        EXPECT_FLOAT_EQ(m[i], (i + 1 - 2.0f) * 2.0f);
    }
    a *= 0.5f;
    a += b;
    // a[3] starts as 4, is halved to 2, and gains 2 from b.
    EXPECT_FLOAT_EQ(a[3], 4.0f);
}

// A pool of two host-rate pieces, in memory of exactly that size (so the
// address sanitizer sees any write past it).
TEST(Buffer, APoolThatRunsOutHandsOutTheSpareAndCountsIt) {
    constexpr int32_t kBlock = 8;
    // Declared before the stack and the buffers, so it is freed after them. The size, 16 floats or
    // 64 bytes, is a multiple of the 16-byte alignment, as aligned_alloc expects.
    std::unique_ptr<float[], void (*)(void*)> memory(
        static_cast<float*>(std::aligned_alloc(16, 2 * kBlock * sizeof(float))), std::free);
    BufferStack stack(memory.get(), 2 * kBlock, kBlock);
    const BufferBase::Info host{&stack, kBlock, 1};
    const BufferBase::Info over{&stack, 2 * kBlock, 2};
    {
        Buffer a(host), b(host);
        a.fill(1.0f);
        b.fill(2.0f);
        EXPECT_EQ(stack.shortfalls, 0);
        EXPECT_EQ(stack.used(), 2 * kBlock);
        {
            // Asks for 16 frames while a and b hold all 16.
            Buffer c(over);  // no room left
            EXPECT_TRUE(c.isSpare());
            EXPECT_FALSE(c.isOwned());
            EXPECT_EQ(c.data(), stack.spare);
            EXPECT_EQ(c.frames(), 2 * kBlock);
            for (int64_t i = 0; i < c.frames(); ++i) EXPECT_EQ(c[i], 0.0f);
            EXPECT_EQ(stack.shortfalls, 1);
            EXPECT_EQ(stack.spareHolders, 1);
            EXPECT_EQ(stack.used(), 2 * kBlock);
            c.fill(7.0f);
        }
        EXPECT_EQ(stack.spareHolders, 0);
        // Expressions keep working on the spare; the pool stays as it was.
        {
            // (1+2)*1+2 gives 5. The whole expression raises shortfalls by one, from 1 to 2, not
            // once per operator.
            Buffer sum = (a + b) * a + b;
            EXPECT_TRUE(sum.isSpare());
            for (int64_t i = 0; i < sum.frames(); ++i) EXPECT_EQ(sum[i], 5.0f);
            Buffer moved(std::move(sum));
            EXPECT_FALSE(sum.isSpare());
            EXPECT_TRUE(moved.isSpare());
            // Moving passes on the hold on the spare, so it is still counted once.
            EXPECT_EQ(stack.spareHolders, 1);
        }
        EXPECT_EQ(stack.spareHolders, 0);
        EXPECT_EQ(stack.shortfalls, 2);
        EXPECT_EQ(stack.used(), 2 * kBlock);
        // Requests the stack could not meet do not raise its peak.
        EXPECT_EQ(stack.peak, 2 * kBlock);
    }
    EXPECT_EQ(stack.used(), 0);
    // Once pieces are back, the pool lends them again.
    Buffer d(host);
    EXPECT_TRUE(d.isOwned());
    // The first piece starts at the base of the memory again, so the top really went back to the
    // bottom.
    EXPECT_EQ(d.data(), memory.get());
}
