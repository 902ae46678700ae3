#pragma once

#include "engine/Buffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// Scratch audio memory for a test, laid out as the engine lays out its own: one
// zeroed, 16-byte aligned array on the heap, the pool over it, and the kind of
// buffer the code under test takes from it. By default the kind is the
// synthesis block (256 frames at oversampling 2, 512 floats) and the pool is
// large enough for every rig here, voices and allocator included.
class BufferPool {
public:
    static constexpr int32_t kDefaultFloats = 65536;

    explicit BufferPool(int32_t capacityFloats = kDefaultFloats, int32_t blockFrames = 256, int32_t oversampling = 2)
        : memory(std::make_unique<float[]>(static_cast<std::size_t>(capacityFloats) + 4)),
          stack(aligned(memory.get()), capacityFloats, blockFrames),
          kind{&stack, static_cast<int64_t>(blockFrames) * oversampling, oversampling} {}
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    const Steinberg::Vst::AmbrelSynth::BufferBase::Info& info() const { return kind; }
    int frames() const { return static_cast<int>(kind.frames); }
    // Floats lent out right now.
    int64_t used() const { return stack.used(); }

private:
    static float* aligned(float* p) {
        return reinterpret_cast<float*>((reinterpret_cast<std::uintptr_t>(p) + 15) & ~std::uintptr_t{15});
    }

    std::unique_ptr<float[]> memory;

public:
    Steinberg::Vst::AmbrelSynth::BufferStack stack;
    Steinberg::Vst::AmbrelSynth::BufferBase::Info kind;
};
