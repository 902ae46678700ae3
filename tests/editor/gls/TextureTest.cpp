/*
 * Checks how atlas text becomes texture rectangles and how OpenGL texture names are handed out,
 * without a GL context. Atlas lines hold a name and four pixel numbers; readTextureAtlas turns
 * them into coordinates from 0 to 1, and Texture::readAtlas adds the empty name for the whole
 * image. A Texture takes a slot in its TextureManager when constructed, and the first glName call
 * generates names for the slots known by then.
 */
#include "editor/gls/Resources.h"
#include "editor/gls/Texture.h"
#include "editor/gls/TextureAtlas.h"
#include "editor/gls/TextureManager.h"

#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// ASSERT_NE leaves only this helper when the name is missing, which keeps found from being read at
// the end; the calling test goes on.
void expectRect(const gls::TextureRects& rects, const std::string& name, gls::Rect<float> expected) {
    SCOPED_TRACE(name);
    const auto found = rects.find(name);
    ASSERT_NE(found, rects.end());
    EXPECT_FLOAT_EQ(found->second.x0, expected.x0);
    EXPECT_FLOAT_EQ(found->second.y0, expected.y0);
    EXPECT_FLOAT_EQ(found->second.x1, expected.x1);
    EXPECT_FLOAT_EQ(found->second.y1, expected.y1);
}

// Each line gives x, y, width and height. For "middle" in a 64 x 32 image, x runs from 16 / 64 =
// 0.25 to 48 / 64 = 0.75, the top is 1 - 8 / 32 = 0.75 and the bottom 1 - 24 / 32 = 0.25. A tab
// separates as well as a space, and the last line needs no line end.
TEST(TextureAtlas, RectanglesInPixelsFromTheTopBecomeTextureCoordinatesFromTheBottom) {
    gls::TextureRects rects;
    gls::readTextureAtlas("corner 0 0 16 16\n"
                          "middle\t16 8 32 16\n"
                          "bottom 48 16 16 16",
                          64, 32, 1, rects);
    EXPECT_EQ(rects.size(), 3u);
    expectRect(rects, "corner", {0.0f, 0.5f, 0.25f, 1.0f});
    expectRect(rects, "middle", {0.25f, 0.25f, 0.75f, 0.75f});
    expectRect(rects, "bottom", {0.75f, 0.0f, 1.0f, 0.5f});
}

TEST(TextureAtlas, ScaleMultipliesEveryValue) {
    gls::TextureRects rects;
    // At scale 2 the 8 pixels count as 16: 16 / 64 = 0.25 across and 1 - 16 / 32 = 0.5 for the
    // lower edge.
    gls::readTextureAtlas("half 0 0 8 8\n", 64, 32, 2, rects);
    expectRect(rects, "half", {0.0f, 0.5f, 0.25f, 1.0f});
}

TEST(TextureAtlas, LaterLinesReplaceEarlierOnesAndMalformedLinesAreSkipped) {
    gls::TextureRects rects;
    gls::readTextureAtlas("dot 0 0 16 16\n"
                          "\n"
                          "broken 1 2\n"
                          "dot 0 0 64 32\n"
                          "after 0 0 32 32\n",
                          64, 32, 1, rects);
    EXPECT_EQ(rects.size(), 2u);
    expectRect(rects, "dot", {0.0f, 0.0f, 1.0f, 1.0f});
    EXPECT_EQ(rects.count("broken"), 0u);
    EXPECT_EQ(rects.count("after"), 1u);
}

TEST(TextureAtlas, ALineLongerThan1023CharactersEndsTheReading) {
    // The 12 characters of the entry are padded to 1023. One space more stops the reading
    // altogether, so "later" is lost too, though its own line is short.
    const std::string fits = "fits 0 0 1 1" + std::string(1023 - 12, ' ');
    ASSERT_EQ(fits.size(), 1023u);
    const std::string tooLong = "long 0 0 1 1" + std::string(1024 - 12, ' ');
    gls::TextureRects rects;
    gls::readTextureAtlas((fits + "\n" + tooLong + "\nlater 0 0 1 1\n").c_str(), 64, 32, 1, rects);
    EXPECT_EQ(rects.count("fits"), 1u);
    EXPECT_EQ(rects.count("long"), 0u);
    EXPECT_EQ(rects.count("later"), 0u);
}

TEST(Texture, TheEmptyNameIsAlwaysTheWholeTexture) {
    TempDirectory dir;
    dir.write("atlas.txt", "dot 0 0 16 16\n 0 0 1 1\n");
    gls::Resources::helper(dir.path.c_str());
    TextureManager manager;
    gls::Texture texture(manager);
    // No image is loaded here, so the size that the atlas is measured against is set by hand.
    texture.width = 64;
    texture.height = 32;

    texture.readAtlas("atlas.txt");
    EXPECT_EQ(texture.rects.size(), 2u);
    expectRect(texture.rects, "dot", {0.0f, 0.5f, 0.25f, 1.0f});
    expectRect(texture.rects, "", {0.0f, 0.0f, 1.0f, 1.0f});

    gls::Texture withoutAtlas(manager);
    withoutAtlas.readAtlas("missing.txt");
    ASSERT_EQ(withoutAtlas.rects.size(), 1u);
    expectRect(withoutAtlas.rects, "", {0.0f, 0.0f, 1.0f, 1.0f});
    withoutAtlas.readAtlas(nullptr);
    EXPECT_EQ(withoutAtlas.rects.size(), 1u);
}

TEST(Texture, LoadingAMissingImageChangesNothingAndTakesNoName) {
    TempDirectory dir;
    dir.write("atlas.txt", "dot 0 0 16 16\n");
    dir.write("notpng.png", "plain text");
    gls::Resources::helper(dir.path.c_str());
    TextureManager manager;
    gls::Texture texture(manager);
    // atlas.txt does exist, so the empty rects below show that a failed image load takes nothing
    // from the atlas.
    EXPECT_FALSE(texture.load("missing.png", "atlas.txt"));
    EXPECT_FALSE(texture.load("notpng.png", "atlas.txt"));
    EXPECT_FALSE(texture.named);
    EXPECT_FALSE(manager.generated);
    EXPECT_TRUE(texture.rects.empty());
    EXPECT_EQ(texture.width, 0);
}

// Stands in for glGenTextures: names from 100 on.
std::vector<int> generatedCounts;
GLuint nextName = 100;
void fakeGenTextures(GLsizei count, GLuint* names) {
    generatedCounts.push_back(count);
    for (GLsizei i = 0; i < count; ++i) names[i] = nextName++;
}

TEST(TextureManager, TheFirstNeedOfANameGeneratesTheNamesOfAllTexturesAtOnce) {
    generatedCounts.clear();
    nextName = 100;
    TextureManager manager(fakeGenTextures);
    gls::Texture first(manager);
    gls::Texture second(manager);
    gls::Texture third(manager);
    EXPECT_EQ(first.slot, 0);
    EXPECT_EQ(second.slot, 1);
    EXPECT_EQ(third.slot, 2);
    EXPECT_FALSE(manager.generated);

    // Asking for the second texture first shows that the name follows the slot: 100 + 1 = 101. The
    // other two then get theirs without a further call, so the record stays at one call for 3
    // names.
    EXPECT_EQ(second.glName(), 101u);
    EXPECT_TRUE(second.named);
    EXPECT_TRUE(manager.generated);
    EXPECT_EQ(generatedCounts, std::vector<int>{3});
    EXPECT_FALSE(first.named);

    EXPECT_EQ(first.glName(), 100u);
    EXPECT_EQ(third.glName(), 102u);
    EXPECT_EQ(generatedCounts, std::vector<int>{3});

    // A texture made after the names were generated gets its own in one more call.
    gls::Texture late(manager);
    EXPECT_EQ(late.slot, 3);
    EXPECT_EQ(late.glName(), 103u);
    EXPECT_EQ(generatedCounts, (std::vector<int>{3, 1}));
}

} // namespace
