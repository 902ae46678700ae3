/*
 * Round-trips small images through libpng and the PNG reader, then checks the decoded pixels and
 * the refusals. writePng turns a TestImage into a real file, roundTrip loads that file back, and
 * pixels copies the decoded buffer for comparison. The damage tests go a step lower: readBytes and
 * writeBytes take a good file and store cut or altered copies of it. Files live in the fixture's
 * temporary directory, while the resource directory set in one test is state of the whole process.
 */
#include "editor/gls/PngFile.h"
#include "editor/gls/Resources.h"

#include "support/TempDirectory.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// An aggregate filled by position in the tests, so the order of the fields matters: width, height,
// colour type, bit depth, interlacing, bytes.
struct TestImage {
    uint32_t width = 1;
    uint32_t height = 1;
    int colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    int bitDepth = 8;
    int interlace = PNG_INTERLACE_NONE;
    // Rows top first, as the file stores them; filled with zeros when short.
    std::vector<uint8_t> bytes;
};

int channels(int colourType) {
    switch (colourType) {
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    default: return 1;
    }
}

// The libpng part of writePng; a libpng error jumps back into it and it
// answers false. Nothing in it has a destructor.
bool encode(png_structp png, png_infop info, std::FILE* file, const TestImage& image, png_bytepp rows) {
    // The first pass gets 0 from setjmp and goes on; a later libpng error returns here with a
    // non-zero value. This has to come before the other libpng calls of the function.
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, image.width, image.height, image.bitDepth, image.colourType, image.interlace,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[2] = {{0, 0, 0}, {255, 128, 0}};
    // libpng demands a palette for this colour type, and it must be set before png_write_info.
    // Index 0, which zero-filled rows use, lies within the two entries.
    if (image.colourType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 2);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

// Writes the image with libpng; false if libpng refused.
bool writePng(const std::string& path, const TestImage& image) {
    // Bytes per row, rounded up to whole bytes: 2 pixels of 16-bit RGBA are 2 x 4 x 16 = 128 bits,
    // and (128 + 7) / 8 = 16.
    const size_t stride = (static_cast<size_t>(image.width) * static_cast<size_t>(channels(image.colourType)) *
                               static_cast<size_t>(image.bitDepth) + 7) / 8;
    std::vector<uint8_t> rows(image.bytes);
    rows.resize(stride * image.height);
    std::vector<png_bytep> pointers;
    // The pointers lead into rows, so rows must keep its size and stay alive until encode is done.
    for (uint32_t y = 0; y < image.height; ++y) pointers.push_back(rows.data() + stride * y);

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const bool ok = encode(png, info, file, image, pointers.data());
    // Reached on failure as well, because encode catches the jump and returns normally.
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return ok;
}

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Copies width x height x 4 bytes, so the image must have loaded: data may not be null here.
std::vector<uint8_t> pixels(const gls::PngFile& png) {
    return {png.data.get(), png.data.get() + static_cast<size_t>(png.width) * static_cast<size_t>(png.height) * 4};
}

class PngFileTest : public testing::Test {
protected:
    TempDirectory dir;

    // Writes the image and decodes it again.
    bool roundTrip(const TestImage& image, gls::PngFile& png) {
        const std::string path = dir.file("image.png");
        EXPECT_TRUE(writePng(path, image));
        return png.load(path.c_str());
    }
};

// Alpha 0 wipes the colour (200, 100, 50 become 0), alpha 255 leaves 10, 20, 30 as they are, and
// alpha itself stays unscaled.
TEST_F(PngFileTest, PremultipliesRgbaColourByAlpha) {
    // Transparent, opaque, half transparent red, and rounding of c x A / 255.
    TestImage image{4, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, PNG_INTERLACE_NONE,
                 {200, 100, 50, 0, 10, 20, 30, 255, 255, 0, 0, 128, 100, 3, 1, 128}};
    gls::PngFile png;
    ASSERT_TRUE(roundTrip(image, png));
    EXPECT_EQ(png.width, 4);
    EXPECT_EQ(png.height, 1);
    EXPECT_EQ(png.scale, 1);
    // 100 x 128 / 255 = 50.2, 3 x 128 / 255 = 1.51, 1 x 128 / 255 = 0.50 (rounds up).
    const std::vector<uint8_t> expected{0, 0, 0, 0, 10, 20, 30, 255, 128, 0, 0, 128, 50, 2, 1, 128};
    EXPECT_EQ(pixels(png), expected);
}

TEST_F(PngFileTest, RgbGetsOpaqueAlphaAndRowsAreStoredBottomFirst) {
    // Top row red, bottom row green and blue.
    TestImage image{2, 2, PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE, {255, 0, 0, 254, 1, 2, 0, 255, 0, 0, 0, 255}};
    gls::PngFile png;
    ASSERT_TRUE(roundTrip(image, png));
    // The file's bottom row, green and blue, comes first; within a row the order stays left to
    // right, which the odd pixel 254, 1, 2 after the red one shows.
    const std::vector<uint8_t> expected{0, 255, 0, 255, 0, 0, 255, 255, 255, 0, 0, 255, 254, 1, 2, 255};
    EXPECT_EQ(pixels(png), expected);
}

TEST_F(PngFileTest, ReadsAFileOfTheResourceDirectoryByName) {
    ASSERT_TRUE(writePng(dir.file("named.png"), TestImage{3, 2, PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE, {}}));
    // The directory has to be set before the constructor runs, because that gets only the file
    // name, whereas load in the other tests gets a full path.
    gls::Resources::helper(dir.path.c_str());
    const gls::PngFile png("named.png");
    ASSERT_NE(png.data, nullptr);
    EXPECT_EQ(png.width, 3);
    EXPECT_EQ(png.height, 2);
}

// Each image is a valid file that libpng agrees to write, as roundTrip checks, so the refusal
// comes from the reader. The two size cases lie one pixel over the limit of 16384.
TEST_F(PngFileTest, RefusesLayoutsOtherThanEightBitRgbAndRgba) {
    struct Case {
        const char* what;
        TestImage image;
    };
    const Case cases[] = {
        {"grey", {2, 2, PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_NONE, {}}},
        {"grey with alpha", {2, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_INTERLACE_NONE, {}}},
        {"palette", {2, 2, PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE, {}}},
        {"16-bit RGBA", {2, 2, PNG_COLOR_TYPE_RGB_ALPHA, 16, PNG_INTERLACE_NONE, {}}},
        {"interlaced RGB", {9, 9, PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_ADAM7, {}}},
        {"wider than 16384", {16385, 1, PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE, {}}},
        {"higher than 16384", {1, 16385, PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gls::PngFile png;
        EXPECT_FALSE(roundTrip(c.image, png));
        EXPECT_EQ(png.data, nullptr);
        EXPECT_EQ(png.width, 0);
        EXPECT_EQ(png.height, 0);
    }
}

TEST_F(PngFileTest, FailsCleanlyOnMissingForeignTruncatedAndCorruptFiles) {
    const std::string good = dir.file("good.png");
    TestImage image{16, 16, PNG_COLOR_TYPE_RGB_ALPHA, 8, PNG_INTERLACE_NONE, {}};
    for (int i = 0; i < 16 * 16 * 4; ++i) image.bytes.push_back(static_cast<uint8_t>(i * 37));
    ASSERT_TRUE(writePng(good, image));
    const std::vector<uint8_t> bytes = readBytes(good);
    ASSERT_GT(bytes.size(), 60u);

    writeBytes(dir.file("text.png"), {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g', '\n'});
    writeBytes(dir.file("short.png"), {bytes.begin(), bytes.begin() + 5});
    writeBytes(dir.file("signature.png"), {bytes.begin(), bytes.begin() + 8});
    // 20 bytes are the signature (8), the chunk length and type (4 + 4) and the width (4), so the
    // header chunk breaks off before the height.
    writeBytes(dir.file("header.png"), {bytes.begin(), bytes.begin() + 20});
    writeBytes(dir.file("truncated.png"), {bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2)});
    // The file ends with a 12-byte end chunk, preceded by the 4-byte checksum of the data chunk,
    // so the byte 20 from the end still belongs to the data.
    std::vector<uint8_t> corrupt = bytes;
    // Inside the image data: its checksum no longer matches.
    corrupt[bytes.size() - 20] ^= 0x5a;
    writeBytes(dir.file("corrupt.png"), corrupt);

    for (const char* name : {"missing.png", "text.png", "short.png", "signature.png", "header.png",
                             "truncated.png", "corrupt.png"}) {
        SCOPED_TRACE(name);
        gls::PngFile png;
        EXPECT_FALSE(png.load(dir.file(name).c_str()));
        EXPECT_EQ(png.data, nullptr);
    }

    // A failed load leaves nothing of an earlier one.
    gls::PngFile png;
    ASSERT_TRUE(png.load(good.c_str()));
    EXPECT_FALSE(png.load(dir.file("corrupt.png").c_str()));
    EXPECT_EQ(png.data, nullptr);
    EXPECT_EQ(png.width, 0);
}

} // namespace
