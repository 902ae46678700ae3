/*
 * Counts out slots and generates GL names lazily: with glGenTextures, add needs no current GL
 * context, but the first nameOf does.
 */
#include "editor/gls/TextureManager.h"

#include <cassert>

TextureManager::TextureManager(NameGenerator generator) : generateNames(generator) {}

TextureManager& TextureManager::singleton() {
    static TextureManager manager;
    return manager;
}

int32_t TextureManager::add() {
    assert(count < maxTextures && "at most 16 textures");
    if (count == maxTextures) return maxTextures - 1;
    return count++;
}

GLuint TextureManager::nameOf(int32_t slot) {
    if (generatedCount < count) {
        // With 3 names made and 5 slots taken, this asks for 2 more, stored from index 3.
        generateNames(count - generatedCount, names + generatedCount);
        generatedCount = count;
        generated = true;
    }
    return names[slot];
}
