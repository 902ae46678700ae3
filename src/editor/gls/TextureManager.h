#pragma once

#include <GL/gl.h>

#include <cstdint>

// Hands out the texture slots (also the texture units) and the GL texture
// names of the process's textures. Every texture takes the next slot when it
// is constructed; the first time any of them needs its GL name, the names of
// all textures constructed so far are generated with one call. The process's
// textures are constructed at load time, before any is used, so that one call
// covers them all; a texture constructed later gets its name from one more
// call.
class TextureManager {
public:
    using NameGenerator = void (*)(GLsizei count, GLuint* names);
    static constexpr int32_t maxTextures = 16;

    // The generator is glGenTextures; tests hand in their own.
    explicit TextureManager(NameGenerator generator = glGenTextures);

    // The process-wide manager, created on first use.
    static TextureManager& singleton();

    // The next slot. There are 16: a seventeenth texture is a programming
    // error and shares the last slot.
    int32_t add();
    // The GL name of the slot, generating the missing names first.
    GLuint nameOf(int32_t slot);

    int32_t count = 0;
    bool generated = false;
    GLuint names[maxTextures] = {};

private:
    NameGenerator generateNames;
    int32_t generatedCount = 0;
};
