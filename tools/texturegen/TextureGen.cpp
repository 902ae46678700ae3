// Draws the editor's two texture images and writes them with their atlas
// files into a directory (normally src/resources):
//   texture.png, texture.txt              the glow dot, a soft warm-orange
//                                         spot with a hot core
//   textureHandle.png, textureHandle.txt  the drag handle, a rounded square
//                                         with a bright rim and a pair of
//                                         arrows pointing left and right
// The images hold straight (not premultiplied) RGBA: the editor premultiplies
// when it loads them. Each pixel is the average of 4 x 4 samples.
//
// Usage: ambrel_texturegen <output directory>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Colour {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};

// A square image of straight RGBA bytes, top row first (as PNG stores it).
struct Image {
    int size = 0;
    std::vector<uint8_t> pixels;
};

uint8_t toByte(float value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); }

// Renders shade(u, v), u and v from -1 to 1 across the image with v upwards,
// averaging premultiplied samples and storing the straight colour.
Image render(int size, const std::function<Colour(float, float)>& shade) {
    constexpr int samples = 4;
    Image image{size, std::vector<uint8_t>(static_cast<size_t>(size * size * 4))};
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            Colour sum;
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    const float u = (static_cast<float>(column) + (static_cast<float>(sx) + 0.5f) / samples) /
                                        static_cast<float>(size) * 2.0f - 1.0f;
                    const float v = 1.0f - (static_cast<float>(row) + (static_cast<float>(sy) + 0.5f) / samples) /
                                               static_cast<float>(size) * 2.0f;
                    const Colour c = shade(u, v);
                    sum.r += c.r * c.a;
                    sum.g += c.g * c.a;
                    sum.b += c.b * c.a;
                    sum.a += c.a;
                }
            }
            uint8_t* pixel = &image.pixels[static_cast<size_t>((row * size + column) * 4)];
            const float alpha = sum.a / (samples * samples);
            const float scale = sum.a > 0.0f ? 1.0f / sum.a : 0.0f;
            pixel[0] = toByte(sum.r * scale);
            pixel[1] = toByte(sum.g * scale);
            pixel[2] = toByte(sum.b * scale);
            pixel[3] = toByte(alpha);
        }
    }
    return image;
}

float mix(float a, float b, float t) { return a + (b - a) * t; }

// The glow dot: a narrow hot core over a wide soft halo, falling to nothing
// at the edge of the sprite so that its square never shows.
Colour glowDot(float u, float v) {
    const float r = std::sqrt(u * u + v * v);
    if (r >= 1.0f) return {};
    const float core = std::exp(-(r * r) / (0.22f * 0.22f));
    const float halo = std::pow(1.0f - r, 1.5f);
    const float alpha = 0.5f * core + 0.5f * halo;
    // Yellower in the middle, deeper orange outside.
    const float t = std::min(1.0f, r * 1.6f);
    return {1.0f, mix(0.72f, 0.42f, t), mix(0.25f, 0.06f, t), alpha};
}

// Signed distance to a rounded square of half size h and corner radius c.
float roundedSquare(float u, float v, float h, float c) {
    const float qx = std::fabs(u) - (h - c);
    const float qy = std::fabs(v) - (h - c);
    const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - c;
}

// Inside a triangle pointing along +u or -u: tip at |u| = tipU, base at
// |u| = baseU, half height halfV at the base.
bool inArrow(float u, float v, float tipU, float baseU, float halfV) {
    const float a = std::fabs(u);
    if (a < baseU || a > tipU) return false;
    return std::fabs(v) <= halfV * (tipU - a) / (tipU - baseU);
}

// The drag handle: a bright rim, a faint body and two arrows along u. The
// renderer tints it and turns it a quarter turn for handles that move up and
// down.
Colour handle(float u, float v) {
    const float edge = roundedSquare(u, v, 0.9f, 0.35f);
    if (edge > 0.0f) return {};
    if (edge > -0.16f) return {1.0f, 1.0f, 1.0f, 1.0f};
    if (inArrow(u, v, 0.62f, 0.18f, 0.3f)) return {1.0f, 0.95f, 0.85f, 0.85f};
    return {1.0f, 1.0f, 1.0f, 0.22f};
}

bool writePng(const std::string& path, const Image& image) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool ok = info != nullptr;
    if (ok && setjmp(png_jmpbuf(png)) != 0) ok = false;
    if (ok) {
        png_init_io(png, file);
        const auto size = static_cast<png_uint_32>(image.size);
        png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int row = 0; row < image.size; ++row)
            png_write_row(png, &image.pixels[static_cast<size_t>(row * image.size * 4)]);
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && ok;
}

bool writeText(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

// One atlas entry covering the whole image.
std::string wholeImage(const char* name, int size) {
    return std::string(name) + " 0 0 " + std::to_string(size) + " " + std::to_string(size) + "\n";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    const std::string directory = std::string(argv[1]) + "/";
    constexpr int dotSize = 32;
    constexpr int handleSize = 32;
    const bool ok = writePng(directory + "texture.png", render(dotSize, glowDot)) &&
                    writeText(directory + "texture.txt", wholeImage("glow", dotSize)) &&
                    writePng(directory + "textureHandle.png", render(handleSize, handle)) &&
                    writeText(directory + "textureHandle.txt", wholeImage("handle", handleSize));
    if (!ok) {
        std::fprintf(stderr, "%s: cannot write the textures into %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
