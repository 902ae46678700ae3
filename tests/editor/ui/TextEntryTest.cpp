#include "editor/ui/Frame.h"
#include "editor/ui/TextEntry.h"
#include "editor/ui/Utf8.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ambrel::ui {
namespace {

KeyEvent key(unsigned long keysym, char32_t character = 0, int modifiers = 0) {
    KeyEvent k;
    k.keysym = keysym;
    k.character = character;
    k.modifiers.bits = modifiers;
    return k;
}
KeyEvent typed(char32_t c) { return key(c < 0x100 ? c : 0x1000000 + c, c); }

// A field in a frame (no window: the tree alone), with what its handlers heard.
struct Field {
    Frame* frame = new Frame({0, 0, 100, 20});
    TextEntry* entry = new TextEntry({0, 0, 60, 10});
    std::vector<std::string> commits;
    int cancels = 0;
    Field() {
        frame->addView(entry);
        entry->setCommitHandler([this](const std::string& t) { commits.push_back(t); });
        entry->setCancelHandler([this] { ++cancels; });
    }
    ~Field() { frame->forget(); }
    void type(const std::u32string& text) {
        for (char32_t c : text) EXPECT_TRUE(entry->onKeyDown(typed(c)));
    }
    void press(unsigned long keysym) { EXPECT_TRUE(entry->onKeyDown(key(keysym))); }
};

TEST(TextEntry, EditingKeysMoveTheCaretAndChangeTheText) {
    // Each case starts from "abc" with the caret at the end.
    struct Case {
        const char* what;
        std::vector<unsigned long> keys;
        std::u32string typedAfter;
        std::string text;
        size_t caret;
    };
    const Case cases[] = {
        {"Backspace", {XK_BackSpace}, U"", "ab", 2},
        {"Backspace at the start", {XK_Home, XK_BackSpace}, U"", "abc", 0},
        {"Delete at the end", {XK_Delete}, U"", "abc", 3},
        {"Delete after Home", {XK_Home, XK_Delete}, U"", "bc", 0},
        {"Left inserts before the last", {XK_Left}, U"X", "abXc", 3},
        {"Left past the start stays", {XK_Left, XK_Left, XK_Left, XK_Left}, U"X", "Xabc", 1},
        {"Right past the end stays", {XK_Home, XK_Right, XK_Right, XK_Right, XK_Right}, U"X", "abcX", 4},
        {"Home", {XK_Home}, U"X", "Xabc", 1},
        {"End after Home", {XK_Home, XK_End}, U"X", "abcX", 4},
        {"keypad keys", {XK_KP_Home, XK_KP_Right, XK_KP_Delete}, U"", "ac", 1},
        {"characters beyond ASCII", {XK_Left}, U"\u00e4\u20ac", "ab\u00e4\u20acc", 4},
    };
    for (const Case& c : cases) {
        Field f;
        f.entry->setText("abc");
        for (unsigned long k : c.keys) f.press(k);
        f.type(c.typedAfter);
        EXPECT_EQ(f.entry->getText(), c.text) << c.what;
        EXPECT_EQ(f.entry->getCaret(), c.caret) << c.what;
        EXPECT_TRUE(f.commits.empty()) << c.what;
    }
}

TEST(TextEntry, EnterCommitsAndEscapeGoesBackToTheLastCommit) {
    Field f;
    f.entry->setText("old");
    f.type(U" one");
    f.press(XK_Return);
    ASSERT_EQ(f.commits, (std::vector<std::string>{"old one"}));
    f.type(U"!!");
    f.press(XK_Escape);
    EXPECT_EQ(f.cancels, 1);
    EXPECT_EQ(f.entry->getText(), "old one");
    EXPECT_EQ(f.entry->getCaret(), 7u);
    f.press(XK_KP_Enter);
    EXPECT_EQ(f.commits.back(), "old one");
    // setText is what Escape returns to as well.
    f.entry->setText("fresh");
    f.type(U"x");
    f.press(XK_Escape);
    EXPECT_EQ(f.entry->getText(), "fresh");
}

TEST(TextEntry, TypesNoControlCharactersNorControlChordsAndStopsAtItsLength) {
    Field f;
    f.entry->setMaxLength(4);
    EXPECT_FALSE(f.entry->onKeyDown(key(XK_Tab, U'\t')));
    EXPECT_FALSE(f.entry->onKeyDown(key(XK_F1)));
    EXPECT_FALSE(f.entry->onKeyDown(key(XK_a, U'a', MouseButtons::kControl)));
    f.type(U"abcdef");
    EXPECT_EQ(f.entry->getText(), "abcd");
    // Still editable at the limit, and room again after a deletion.
    f.press(XK_BackSpace);
    f.type(U"Z");
    EXPECT_EQ(f.entry->getText(), "abcZ");
    // A longer text set from outside is kept whole.
    f.entry->setText("longer than four");
    EXPECT_EQ(f.entry->length(), 16u);
}

TEST(TextEntry, TakesTheFocusAndHasItWhileTheFrameSaysSo) {
    Field f;
    EXPECT_TRUE(f.entry->wantsFocus());
    EXPECT_FALSE(f.entry->hasFocus());
    f.frame->setFocusView(f.entry);
    EXPECT_TRUE(f.entry->hasFocus());
    // Leaving the tree drops the focus.
    f.entry->remember();
    f.frame->removeView(f.entry);
    EXPECT_EQ(f.frame->getFocusView(), nullptr);
    EXPECT_FALSE(f.entry->hasFocus());
    f.entry->forget();
}

TEST(TextEntry, Utf8RoundTripsAndMalformedBytesReadAsReplacement) {
    const std::string text = "a\u00e4\u20ac\U0001F3B9";
    EXPECT_EQ(utf8ToCharacters(text), U"a\u00e4\u20ac\U0001F3B9");
    EXPECT_EQ(charactersToUtf8(utf8ToCharacters(text)), text);
    EXPECT_EQ(utf8ToCharacters("a\xff"
                               "b\xc3"),
              U"a\uFFFDb\uFFFD");
}

} // namespace
} // namespace ambrel::ui
