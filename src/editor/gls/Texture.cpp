/*
 * Ties a PNG image and its atlas rectangles to a texture slot, which selects both the GL name and
 * the texture unit. Loading decodes first, so an unreadable image leaves the binding, size and
 * rectangles as they were.
 */
#include "editor/gls/Texture.h"

#include "editor/gls/PngFile.h"
#include "editor/gls/TextFile.h"

#include <GL/glext.h>

namespace gls {

Texture::Texture(TextureManager& textureManager) : slot(textureManager.add()), manager(&textureManager) {}

GLuint Texture::glName() {
    if (!named) {
        name = manager->nameOf(slot);
        named = true;
    }
    return name;
}

void Texture::bind() { glBindTexture(GL_TEXTURE_2D, glName()); }

void Texture::activateInShader(GLint uniformLocation) {
    // Slot 3, for example, uses GL_TEXTURE3 and puts 3 in the sampler. glUniform1i acts on the
    // program in use, so the shader must be current before this call.
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + slot));
    bind();
    glUniform1i(uniformLocation, slot);
}

bool Texture::load(const char* imageFile, const char* atlasFile) {
    const PngFile image(imageFile);
    if (image.data == nullptr) return false;
    width = image.width;
    height = image.height;
    bind();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Rows are tightly packed four-byte pixels: the default unpack alignment
    // of 4 fits every width.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data.get());
    // Needs the width and height set above; setRects comes last so that derived textures find the
    // atlas rectangles in place.
    readAtlas(atlasFile, image.scale);
    setRects();
    return true;
}

void Texture::readAtlas(const char* atlasFile, int32_t scale) {
    if (atlasFile != nullptr) {
        const TextFile atlas(atlasFile);
        if (atlas.text != nullptr) readTextureAtlas(atlas.text.get(), width, height, scale, rects);
    }
    rects[""] = Rect<float>{0.0f, 0.0f, 1.0f, 1.0f};
}

} // namespace gls
