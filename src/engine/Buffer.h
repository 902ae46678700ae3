#pragma once

#include <cstdint>

namespace Steinberg::Vst::AmbrelSynth {

// The engine's pool of scratch audio memory. Pieces are whole blocks and are
// taken and given back in last-in, first-out order, so taking and giving back
// are pointer arithmetic and nothing on the audio thread allocates.
struct BufferStack {
    float* begin = nullptr;
    float* top = nullptr;
    float* end = nullptr;
    int32_t blockSize = 256;
    int32_t capacity = 0;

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
