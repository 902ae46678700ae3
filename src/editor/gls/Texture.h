#pragma once

#include "editor/gls/TextureAtlas.h"
#include "editor/gls/TextureManager.h"

#include <GL/gl.h>

#include <cstdint>

namespace gls {

// A 2-D texture loaded from a PNG image of the resource directory, with named
// rectangles from an optional atlas file. It takes its slot (and texture
// unit) from the manager when constructed, its GL name when first used.
//
// The name is the same in every GL context: binding a name that a context
// has not seen creates the texture object there (legacy profile), and load
// uploads the image into whatever context is current. A context that is to
// draw with the texture must therefore have run load itself.
class Texture {
public:
    explicit Texture(TextureManager& manager = TextureManager::singleton());

    // Uploads the image (nothing happens, and no GL call is made, if it
    // cannot be decoded), then reads the atlas; true if the image was loaded.
    bool load(const char* imageFile, const char* atlasFile);
    // Binds the texture to GL_TEXTURE_2D.
    void bind();
    // Binds the texture on its texture unit (GL_TEXTURE0 + slot) and points
    // the sampler uniform at that unit.
    void activateInShader(GLint uniformLocation);
    // The GL name, taken from the manager on first use.
    GLuint glName();

    // The rectangles of the atlas file of that name, if it can be read, for
    // the current width and height, and always "" as the whole texture.
    void readAtlas(const char* atlasFile, int32_t scale = 1);

    bool named = false;
    GLuint name = 0;
    int32_t slot = 0;
    TextureRects rects;
    int32_t width = 0;
    int32_t height = 0;

protected:
    // Called at the end of every successful load, for derived textures.
    virtual void setRects() {}

private:
    TextureManager* manager;
};

} // namespace gls
