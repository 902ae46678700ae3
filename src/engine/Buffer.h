#pragma once

#include <cstdint>

namespace Steinberg::Vst::AmbrelSynth {

// The engine's pool of scratch audio memory. Pieces are whole blocks and are
// taken and given back in last-in, first-out order, so taking and giving back
// are pointer arithmetic and nothing on the audio thread allocates.
//
// Running out is detected in every build. A piece that does not fit is not
// taken from the pool: the buffer gets the stack's own spare block instead
// (zeroed, and shared by every buffer that did not fit, so their contents
// are meaningless), the shortfall is counted and `spareHolders` says that
// such a buffer is alive. The engine plays silence for any block in which
// that happened. The spare holds one piece of up to kSpareFloats floats:
// 256 frames at twice the host rate, the largest kind the engine defines.
struct BufferStack {
    static constexpr int32_t kSpareFloats = 512;

    float* begin = nullptr;
    float* top = nullptr;
    float* end = nullptr;
    int32_t blockSize = 256;
    int32_t capacity = 0;
    // Pieces that did not fit since construction, and buffers on the spare now.
    int64_t shortfalls = 0;
    int32_t spareHolders = 0;
    // The most floats lent out at once since construction.
    int64_t peak = 0;
    alignas(16) float spare[kSpareFloats] = {};

    BufferStack() = default;
    BufferStack(float* memory, int32_t capacityFloats, int32_t blockFrames)
        : begin(memory), top(memory), end(memory + capacityFloats), blockSize(blockFrames), capacity(capacityFloats) {}

    // Floats currently lent out.
    int64_t used() const { return top - begin; }
};

class BufferBase {
public:
    // The kind of a buffer: which pool, how many samples, which oversampling.
    struct Info {
        BufferStack* stack = nullptr;
        int64_t frames = 0;
        int32_t oversampling = 1;
    };
};

// One block of samples, 16-byte aligned, a multiple of four samples long.
class Buffer : public BufferBase {
public:
    // Takes one block of this kind from the pool (not cleared).
    explicit Buffer(const Info& kind);
    // Wraps memory that belongs to someone else; the pool is not touched.
    Buffer(const Info& kind, float* external);
    Buffer(Buffer&& other) noexcept;
    Buffer& operator=(Buffer&&) = delete;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer();

    float* data() { return samples; }
    const float* data() const { return samples; }
    const Info& info() const { return kind; }
    int64_t frames() const { return kind.frames; }
    bool isOwned() const { return owned; }
    // The pool had no room: the samples are the stack's shared spare block.
    bool isSpare() const { return onSpare; }

    float& operator[](int64_t i) { return samples[i]; }
    float operator[](int64_t i) const { return samples[i]; }

    Buffer& operator+=(const Buffer& other);
    Buffer& operator-=(const Buffer& other);
    Buffer& operator*=(const Buffer& other);
    Buffer& operator/=(const Buffer& other);
    Buffer& operator*=(float gain);

    void fill(float value);
    void copyFrom(const Buffer& other);

private:
    Info kind;
    float* samples;
    bool owned;
    bool onSpare = false;
};

// Arithmetic on buffers. A temporary operand carries the result; two named
// operands give a new temporary from the pool. A chained expression therefore
// holds at most two pieces of the pool at once.
Buffer operator+(const Buffer& a, const Buffer& b);
Buffer operator+(Buffer&& a, const Buffer& b);
Buffer operator+(const Buffer& a, Buffer&& b);
Buffer operator+(Buffer&& a, Buffer&& b);
Buffer operator-(const Buffer& a, const Buffer& b);
Buffer operator-(Buffer&& a, const Buffer& b);
Buffer operator-(const Buffer& a, Buffer&& b);
Buffer operator-(Buffer&& a, Buffer&& b);
Buffer operator*(const Buffer& a, const Buffer& b);
Buffer operator*(Buffer&& a, const Buffer& b);
Buffer operator*(const Buffer& a, Buffer&& b);
Buffer operator*(Buffer&& a, Buffer&& b);
Buffer operator/(const Buffer& a, const Buffer& b);
Buffer operator/(Buffer&& a, const Buffer& b);
Buffer operator/(const Buffer& a, Buffer&& b);
Buffer operator/(Buffer&& a, Buffer&& b);

} // namespace Steinberg::Vst::AmbrelSynth
