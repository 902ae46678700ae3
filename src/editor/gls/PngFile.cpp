#include "editor/gls/PngFile.h"

#include "editor/gls/Resources.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <new>

namespace gls {

namespace {

// Everything a decode holds, kept outside the function that calls setjmp: a
// libpng error long-jumps back there, and whatever was allocated until then is
// found here and freed. Nothing with a destructor lives between the setjmp and
// a possible long jump.
struct Decode {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop endInfo = nullptr;
    png_bytep row = nullptr;
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

// One decoded row into its place in the texture, premultiplying RGBA.
void convertRow(const png_byte* source, uint8_t* destination, int32_t width, bool hasAlpha) {
    for (int32_t x = 0; x < width; ++x) {
        if (hasAlpha) {
            const png_byte* s = source + 4 * x;
            const float alpha = static_cast<float>(s[3]);
            for (int c = 0; c < 3; ++c)
                destination[c] = static_cast<uint8_t>(static_cast<int>(static_cast<float>(s[c]) * alpha / 255.0f + 0.5f));
            destination[3] = s[3];
        } else {
            const png_byte* s = source + 3 * x;
            destination[0] = s[0];
            destination[1] = s[1];
            destination[2] = s[2];
            destination[3] = 255;
        }
        destination += 4;
    }
}

// Reads the image whose signature has already been read and checked. On any
// failure the caller frees what the Decode holds.
bool decode(Decode* d) {
    if (setjmp(png_jmpbuf(d->png))) return false;

    png_init_io(d->png, d->file);
    png_set_sig_bytes(d->png, 8);
    png_read_info(d->png, d->info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    int interlace = 0;
    png_get_IHDR(d->png, d->info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
    // RGB (2) and RGBA (6) only, 8 bits per channel, not interlaced: no libpng
    // transformation is requested, so other layouts would not match the
    // conversion below.
    if ((colourType | PNG_COLOR_MASK_ALPHA) != PNG_COLOR_TYPE_RGB_ALPHA || bitDepth != 8 ||
        interlace != PNG_INTERLACE_NONE)
        return false;
    if (width == 0 || height == 0 || width > PngFile::maxSize || height > PngFile::maxSize) return false;
    d->width = static_cast<int32_t>(width);
    d->height = static_cast<int32_t>(height);
    const bool hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0;
    const size_t rowBytes = png_get_rowbytes(d->png, d->info);
    if (rowBytes < static_cast<size_t>(width) * (hasAlpha ? 4 : 3)) return false;

    const size_t stride = static_cast<size_t>(width) * 4;
    d->pixels = new (std::nothrow) uint8_t[stride * height];
    if (d->pixels == nullptr) return false;
    d->row = static_cast<png_bytep>(png_malloc(d->png, rowBytes));
    for (png_uint_32 i = 0; i < height; ++i) {
        png_read_rows(d->png, &d->row, nullptr, 1);
        convertRow(d->row, d->pixels + stride * (height - 1 - i), d->width, hasAlpha);
    }
    png_free(d->png, d->row);
    d->row = nullptr;
    png_read_end(d->png, d->endInfo);
    return true;
}

} // namespace

PngFile::PngFile(const char* fileName) { load(Resources::path(fileName).c_str()); }

bool PngFile::load(const char* path) {
    data.reset();
    width = 0;
    height = 0;

    Decode d;
    d.file = std::fopen(path, "rb");
    if (d.file == nullptr) return false;
    png_byte signature[8] = {};
    bool ok = std::fread(signature, 1, sizeof signature, d.file) == sizeof signature &&
              png_sig_cmp(signature, 0, sizeof signature) == 0;
    if (ok) {
        d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (d.png != nullptr) d.info = png_create_info_struct(d.png);
        if (d.info != nullptr) d.endInfo = png_create_info_struct(d.png);
        ok = d.endInfo != nullptr && decode(&d);
    }
    if (d.row != nullptr) png_free(d.png, d.row);
    if (d.png != nullptr) png_destroy_read_struct(&d.png, &d.info, &d.endInfo);
    std::fclose(d.file);

    if (!ok) {
        delete[] d.pixels;
        return false;
    }
    data.reset(d.pixels);
    width = d.width;
    height = d.height;
    return true;
}

} // namespace gls
