#include "editor/ui/Frame.h"
#include "editor/ui/HostKeys.h"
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

// Keys pressed on "abc" (caret at the end, the text marked or not), then
// characters typed: the text and caret they leave.
struct KeysCase {
    const char* what;
    std::vector<unsigned long> keys;
    std::u32string typedAfter;
    std::string text;
    size_t caret;
};
void expectKeys(const KeysCase& c, bool marked) {
    Field f;
    f.entry->setText("abc");
    if (marked) f.entry->selectAll();
    for (unsigned long k : c.keys) f.press(k);
    f.type(c.typedAfter);
    EXPECT_EQ(f.entry->getText(), c.text) << c.what;
    EXPECT_EQ(f.entry->getCaret(), c.caret) << c.what;
    EXPECT_FALSE(f.entry->hasSelection()) << c.what;
    EXPECT_TRUE(f.commits.empty()) << c.what;
}

TEST(TextEntry, EditingKeysMoveTheCaretAndChangeTheText) {
    const KeysCase cases[] = {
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
    for (const KeysCase& c : cases) expectKeys(c, false);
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

TEST(TextEntry, AMarkedTextGoesWithTheFirstEditAndTheCursorKeysDropTheMark) {
    const KeysCase cases[] = {
        {"typing replaces it", {}, U"7", "7", 1},
        {"Backspace removes it", {XK_BackSpace}, U"", "", 0},
        {"Delete removes it", {XK_Delete}, U"", "", 0},
        {"Left goes to the start", {XK_Left}, U"X", "Xabc", 1},
        {"Home goes to the start", {XK_Home}, U"X", "Xabc", 1},
        {"Right stays at the end", {XK_Right}, U"X", "abcX", 4},
        {"End stays at the end", {XK_End}, U"X", "abcX", 4},
    };
    for (const KeysCase& c : cases) expectKeys(c, true);
    // A key the field does not use keeps the mark; a click in the field
    // drops it; setText leaves nothing marked.
    Field f;
    f.entry->setText("abc");
    f.entry->selectAll();
    EXPECT_FALSE(f.entry->onKeyDown(key(XK_F1)));
    EXPECT_TRUE(f.entry->hasSelection());
    f.entry->onMouseDown({1, 1}, MouseButtons{MouseButtons::kLeft});
    EXPECT_FALSE(f.entry->hasSelection());
    f.entry->selectAll();
    f.entry->setText("new");
    EXPECT_FALSE(f.entry->hasSelection());
}

// The release of a key counts as used when the press does: a host that passes
// keys on must not act on half of one.
TEST(TextEntry, UsesTheReleasesOfTheKeysItUses) {
    Field f;
    for (const KeyEvent& k : {typed(U'a'), key(XK_BackSpace), key(XK_Return), key(XK_Escape), key(XK_KP_Left)})
        EXPECT_TRUE(f.entry->onKeyUp(k)) << k.keysym;
    for (const KeyEvent& k : {key(XK_F1), key(XK_Tab, U'\t'), key(XK_a, U'a', MouseButtons::kControl)})
        EXPECT_FALSE(f.entry->onKeyUp(k)) << k.keysym;
}

TEST(TextEntry, HearsWhenTheFocusGoesElsewhere) {
    Field f;
    int lost = 0;
    f.entry->setFocusLostHandler([&] { ++lost; });
    f.frame->setFocusView(f.entry);
    EXPECT_EQ(lost, 0);
    f.frame->setFocusView(nullptr);
    EXPECT_EQ(lost, 1);
    // Out of the tree while focused: the handler may take it out again, harmlessly.
    f.frame->setFocusView(f.entry);
    f.entry->setFocusLostHandler([&] {
        ++lost;
        f.frame->removeView(f.entry);
    });
    f.entry->remember();
    f.frame->removeView(f.entry);
    EXPECT_EQ(lost, 2);
    EXPECT_TRUE(f.frame->children().empty());
    f.entry->forget();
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

// Keys as hosts pass them on: a virtual key code for keys that type nothing
// (some hosts send a control character instead), else the character.
TEST(HostKeys, BecomeTheKeysTheFieldKnows) {
    using namespace hostkey;
    struct Case {
        const char* what;
        char16_t character;
        int16_t virtualKey;
        int16_t modifiers;
        unsigned long keysym;
        char32_t typed;
        int bits;
    };
    const Case cases[] = {
        {"a letter", u'm', 0, 0, XK_m, U'm', 0},
        {"a capital with Shift", u'B', 0, kShiftModifier, XK_B, U'B', MouseButtons::kShift},
        {"beyond Latin-1", u'\u20ac', 0, 0, 0x10020ac, U'\u20ac', 0},
        {"Return", 0, kReturn, 0, XK_Return, 0, 0},
        {"the keypad's Enter", 0, kEnter, 0, XK_KP_Enter, 0, 0},
        {"Escape", 0, kEscape, 0, XK_Escape, 0, 0},
        {"Backspace", 0, kBack, 0, XK_BackSpace, 0, 0},
        {"Delete", 0, kDelete, 0, XK_Delete, 0, 0},
        {"Left", 0, kLeft, 0, XK_Left, 0, 0},
        {"End", 0, kEnd, 0, XK_End, 0, 0},
        {"Space by its code", 0, kSpace, 0, XK_space, U' ', 0},
        {"a keypad digit", 0, kNumpad0 + 7, 0, XK_7, U'7', 0},
        {"the keypad's minus", 0, kSubtract, 0, XK_minus, U'-', 0},
        {"the keypad's point", 0, kDecimal, 0, XK_period, U'.', 0},
        {"Return as a character", u'\r', 0, 0, XK_Return, 0, 0},
        {"Escape as a character", 27, 0, 0, XK_Escape, 0, 0},
        {"Backspace as a character", 8, 0, 0, XK_BackSpace, 0, 0},
        {"Command is Control", u'a', 0, kCommandModifier, XK_a, U'a', MouseButtons::kControl},
        {"a function key", 0, 40, 0, 0, 0, 0},
        {"a lone surrogate", 0xD83C, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const KeyEvent k = keyEventFromHost(c.character, c.virtualKey, c.modifiers);
        EXPECT_EQ(k.keysym, c.keysym) << c.what;
        EXPECT_EQ(k.character, c.typed) << c.what;
        EXPECT_EQ(k.modifiers.bits, c.bits) << c.what;
    }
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
