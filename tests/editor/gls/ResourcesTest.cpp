/*
 * Checks that the resource directory is stored once for the process and that text files are read
 * through it. Resources::helper sets the directory when given a path and reports the stored one
 * when given null, so each test that reads files sets its own directory first.
 */
#include "editor/gls/Resources.h"
#include "editor/gls/TextFile.h"

#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(Resources, StoresTheDirectoryWithExactlyOneTrailingSlash) {
    EXPECT_STREQ(gls::Resources::helper("/opt/bundle/Resources"), "/opt/bundle/Resources/");
    EXPECT_STREQ(gls::Resources::helper(nullptr), "/opt/bundle/Resources/");
    EXPECT_STREQ(gls::Resources::helper("/other/"), "/other/");
    EXPECT_STREQ(gls::Resources::helper(nullptr), "/other/");
    EXPECT_EQ(gls::Resources::path("a.png"), "/other/a.png");

    // The caller's string is copied, not kept.
    std::string changing = "/first";
    gls::Resources::helper(changing.c_str());
    changing = "/second";
    EXPECT_STREQ(gls::Resources::helper(nullptr), "/first/");
}

TEST(TextFile, ReadsTheWholeFileOfTheResourceDirectoryInBinaryMode) {
    TempDirectory dir;
    // 10 + 9 + 2 = 21 bytes, none of them zero, so strlen below sees the full length; the count
    // would differ if line ends were translated.
    const std::string contents("line one\r\nline two\n\x01\x7f", 21);
    dir.write("text.txt", contents);
    dir.write("empty.txt", "");
    gls::Resources::helper(dir.path.c_str());

    const gls::TextFile file("text.txt");
    ASSERT_NE(file.text, nullptr);
    EXPECT_EQ(std::strlen(file.text.get()), contents.size());
    EXPECT_EQ(std::string(file.text.get()), contents);

    // An empty file gives an empty string, unlike an unreadable one, which gives null.
    const gls::TextFile empty("empty.txt");
    ASSERT_NE(empty.text, nullptr);
    EXPECT_STREQ(empty.text.get(), "");
}

TEST(TextFile, HasNoTextWhenTheFileCannotBeRead) {
    TempDirectory dir;
    std::filesystem::create_directory(dir.file("folder"));
    gls::Resources::helper(dir.path.c_str());
    EXPECT_EQ(gls::TextFile("missing.txt").text, nullptr);
    EXPECT_EQ(gls::TextFile("folder").text, nullptr);
}
