/*
 * Exercises the UI description parser from XML text to looked-up values, and the small value
 * parsers beneath it. Most tests build a fresh UIDescription, feed it text through parseText, and
 * then query colours, fonts, bitmaps, tags and templates by name; the parse has to come first,
 * because the lookups answer from what it stored. A failed parse must leave the object empty with
 * an error message, even when an earlier parse had succeeded. The value parsers follow a matching
 * rule: they return false and leave the output argument untouched when the text is unusable. One
 * test repeats part of this under a decimal-comma locale, which is process-wide state that has to
 * be put back afterwards.
 */
#include "editor/ui/UIDescription.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <locale>
#include <string>

namespace ambrel::ui {
namespace {

// Shared by several tests, so changing an entry means changing their expectations too. It mixes
// complete and partial input on purpose: a colour with and without alpha, a font without a size,
// an origin that is not a point, and a title with both a numeric and a named entity.
const char* const kSample = R"(<?xml version="1.0" encoding="UTF-8"?>
<ambrel-ui version="1">
  <colors>
    <color name="panel" rgba="#241006"/>
    <color name="glass" rgba="#FF8A1E80"/>
  </colors>
  <fonts>
    <font name="label" font-name="Montserrat" size="3.3"/>
    <font name="plain" font-name="Sans"/>
  </fonts>
  <bitmaps>
    <bitmap name="noise" path="panelNoise.png"/>
  </bitmaps>
  <control-tags>
    <control-tag name="VCF.Cutoff" tag="292"/>
    <control-tag name="EG 1.Attack" tag="192"/>
  </control-tags>
  <template name="Editor" size="420, 240" background-color="panel">
    <view class="Container" origin="4, 4" size="100, 60" title="VCF">
      <view class="Knob" control-tag="VCF.Cutoff" origin="4, 10" size="16, 16" title="Cutoff"/>
      <view class="TextLabel" origin="bogus" title="Caf&#233; &amp; more"/>
    </view>
    <view custom-view-name="CADSRView" control-tag="EG 1.Attack" origin="110, 4" size="60, 30"/>
  </template>
  <template name="Small" size="10, 10"/>
</ambrel-ui>
)";

// Turns a missing attribute into a visible marker, so a comparison fails with readable text
// instead of dereferencing null, and a missing attribute stays distinct from an empty one.
std::string attr(const UIViewNode& node, const std::string& name) {
    const std::string* v = node.attributes.getAttributeValue(name);
    return v ? *v : std::string("<absent>");
}

// A description nested `depth` elements deep, counting the root.
std::string nested(int depth) {
    std::string xml = "<ambrel-ui><template name=\"T\">";
    // Starts at 2 because the root and the template already make two levels. For depth 4 this adds
    // two views: root, template, view, view.
    for (int i = 2; i < depth; ++i) xml += "<view class=\"Container\">";
    for (int i = 2; i < depth; ++i) xml += "</view>";
    return xml + "</template></ambrel-ui>";
}

TEST(UIDescription, ReadsEverySection) {
    UIDescription d;
    ASSERT_TRUE(d.parseText(kSample)) << d.error();
    EXPECT_EQ(d.error(), "");
    EXPECT_EQ(d.directory(), "");

    unsigned rgba = 0;
    ASSERT_TRUE(d.lookupColor("panel", rgba));
    // Six digits mean an opaque colour: the digits move up one byte and alpha ff fills the lowest,
    // so #241006 becomes 0x241006ff. Eight digits, as in "glass", carry their own alpha.
    EXPECT_EQ(rgba, 0x241006ffu);
    ASSERT_TRUE(d.lookupColor("glass", rgba));
    EXPECT_EQ(rgba, 0xff8a1e80u);

    const UIFont* label = d.lookupFont("label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->family, "Montserrat");
    EXPECT_DOUBLE_EQ(label->size, 3.3);
    const UIFont* plain = d.lookupFont("plain");
    ASSERT_NE(plain, nullptr);
    // Compared with a default-constructed UIFont rather than a literal, so the test keeps holding
    // if the default size changes.
    EXPECT_DOUBLE_EQ(plain->size, UIFont{}.size);
    EXPECT_EQ(d.lookupFont("heading"), nullptr);

    ASSERT_NE(d.lookupBitmapPath("noise"), nullptr);
    EXPECT_EQ(*d.lookupBitmapPath("noise"), "panelNoise.png");
    EXPECT_EQ(d.lookupBitmapPath("grain"), nullptr);

    EXPECT_EQ(d.getTagForName("VCF.Cutoff"), 292);
    EXPECT_EQ(d.getTagForName("EG 1.Attack"), 192);
    EXPECT_EQ(d.getTagForName("VCF.Type"), -1);

    const UIViewNode* editor = d.lookupTemplate("Editor");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(attr(*editor, "size"), "420, 240");
    EXPECT_EQ(attr(*editor, "background-color"), "panel");
    // The size is asserted, not just expected, because the lines below index into children and
    // would read out of bounds if the parse had produced fewer.
    ASSERT_EQ(editor->children.size(), 2u);
    const UIViewNode& panel = editor->children[0];
    EXPECT_EQ(attr(panel, "class"), "Container");
    ASSERT_EQ(panel.children.size(), 2u);
    EXPECT_EQ(attr(panel.children[0], "control-tag"), "VCF.Cutoff");
    EXPECT_EQ(attr(panel.children[0], "title"), "Cutoff");
    // Values the layer cannot use are still kept as written; entities are resolved.
    EXPECT_EQ(attr(panel.children[1], "origin"), "bogus");
    // Character 233 is U+00E9, which takes the two bytes c3 a9 in UTF-8, so numeric entities come
    // out as UTF-8 and not as a single Latin-1 byte.
    EXPECT_EQ(attr(panel.children[1], "title"), "Caf\xc3\xa9 & more");
    EXPECT_EQ(attr(panel.children[1], "size"), "<absent>");
    EXPECT_EQ(attr(editor->children[1], "custom-view-name"), "CADSRView");
    EXPECT_TRUE(editor->children[1].children.empty());

    ASSERT_NE(d.lookupTemplate("Small"), nullptr);
    EXPECT_TRUE(d.lookupTemplate("Small")->children.empty());
    // Template names are case-sensitive: "Editor" exists, "editor" does not.
    EXPECT_EQ(d.lookupTemplate("editor"), nullptr);
    EXPECT_EQ(d.templateNames().size(), 2u);
}

// getTagForName knows declared names only, while resolveTag also accepts a plain decimal number.
// So "292" is unknown to the first and 292 to the second, and "7" resolves although no control-tag
// declares it. A negative number is not a tag: "-3" gives the not-found value -1, not -3.
TEST(UIDescription, NumbersAreNotTagNames) {
    UIDescription d;
    ASSERT_TRUE(d.parseText(kSample)) << d.error();
    EXPECT_EQ(d.getTagForName("292"), -1);
    EXPECT_EQ(d.resolveTag("292"), 292);
    EXPECT_EQ(d.resolveTag("7"), 7);
    EXPECT_EQ(d.resolveTag("VCF.Cutoff"), 292);
    EXPECT_EQ(d.resolveTag("-3"), -1);
    EXPECT_EQ(d.resolveTag("VCF.Nothing"), -1);
    EXPECT_EQ(d.resolveTag(""), -1);
}

TEST(UIDescription, ColoursByNameOrValue) {
    UIDescription d;
    ASSERT_TRUE(d.parseText(kSample)) << d.error();
    struct Case {
        const char* text;
        bool ok;
        unsigned rgba;
    };
    // Accepted values have a hash and exactly six or eight hex digits in either case; five or
    // seven digits are refused. Text without the hash is looked up as a name, so "241006" fails
    // even though it holds the digits of "panel".
    const Case cases[] = {
        {"panel", true, 0x241006ffu},  {"#000000", true, 0x000000ffu},  {"#a0B1c2", true, 0xa0b1c2ffu},
        {"#01020304", true, 0x01020304u}, {"#ffffff00", true, 0xffffff00u}, {"#12345", false, 0},
        {"#1234567", false, 0},        {"#gg0000", false, 0},           {"241006", false, 0},
        {"Panel", false, 0},           {"", false, 0},                  {"#", false, 0},
    };
    for (const Case& c : cases) {
        // A marker that no row expects as a colour, so a failed lookup that still wrote to its
        // output would show up.
        unsigned rgba = 0xdeadbeefu;
        EXPECT_EQ(d.lookupColor(c.text, rgba), c.ok) << c.text;
        EXPECT_EQ(rgba, c.ok ? c.rgba : 0xdeadbeefu) << c.text;
    }
}

TEST(UIDescriptionValues, NumbersPointsSizesBools) {
    struct NumberCase {
        const char* text;
        bool ok;
        double value;
    };
    // Surrounding spaces are allowed, but the rest of the text must be one finite decimal number.
    // That excludes trailing characters, "nan", "inf", hexadecimal, and "1e999", which is too
    // large for a double.
    const NumberCase numbers[] = {
        {"3", true, 3},     {"-2.5", true, -2.5}, {" 4 ", true, 4},   {"1e3", true, 1000}, {"0.125", true, 0.125},
        {"", false, 0},     {" ", false, 0},      {"4x", false, 0},   {"3,3", false, 0},   {"1.2.3", false, 0},
        {"nan", false, 0},  {"inf", false, 0},    {"0x10", false, 0}, {"4 5", false, 0},   {"1e999", false, 0},
    };
    for (const NumberCase& c : numbers) {
        // No row has -7 as its value, so finding it afterwards proves the output was not written.
        double v = -7;
        EXPECT_EQ(parseNumber(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : -7) << c.text;
    }

    Point p{-1, -1};
    EXPECT_TRUE(parsePoint("4, 10", p));
    EXPECT_EQ(p.x, 4);
    EXPECT_EQ(p.y, 10);
    EXPECT_TRUE(parsePoint("-2.5,0.5", p));
    EXPECT_EQ(p.x, -2.5);
    EXPECT_EQ(p.y, 0.5);
    for (const char* bad : {"4", "4,", ", 10", "4, 10, 2", "4; 10", "a, b", "4 10", ""}) {
        // A fresh point for each text catches half-written results: in "4, 10, 2" and "4," the
        // first number is readable, yet x must stay -1.
        Point q{-1, -1};
        EXPECT_FALSE(parsePoint(bad, q)) << bad;
        EXPECT_EQ(q.x, -1) << bad;
        EXPECT_EQ(q.y, -1) << bad;
    }

    double w = -1, h = -1;
    EXPECT_TRUE(parseSize("440, 250", w, h));
    EXPECT_EQ(w, 440);
    EXPECT_EQ(h, 250);
    EXPECT_TRUE(parseSize("0, 0", w, h));
    // Reset because the zero size above was accepted and stored. The three refused calls then
    // share w and h, so the two checks after them cover all three; "5, -1" would leave w at 5 if
    // the width were stored before the height was checked.
    w = h = -1;
    EXPECT_FALSE(parseSize("-1, 5", w, h));
    EXPECT_FALSE(parseSize("5, -1", w, h));
    EXPECT_FALSE(parseSize("5", w, h));
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);

    bool b = false;
    EXPECT_TRUE(parseBool("true", b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(parseBool(" false ", b));
    EXPECT_FALSE(b);
    for (const char* bad : {"True", "1", "yes", "", "truee"}) {
        // Starts as true so that a parser writing false on failure is caught. The text "truee"
        // guards against matching just the beginning of the word.
        bool untouched = true;
        EXPECT_FALSE(parseBool(bad, untouched)) << bad;
        EXPECT_TRUE(untouched) << bad;
    }

    int32_t tag = -1;
    EXPECT_TRUE(parseTagNumber("1120", tag));
    EXPECT_EQ(tag, 1120);
    EXPECT_TRUE(parseTagNumber("0", tag));
    EXPECT_EQ(tag, 0);
    // Tags are bare digits, so even a plus sign is refused. The last entry exceeds the int32_t
    // maximum of 2147483647 and must fail rather than wrap around.
    for (const char* bad : {"-1", "+5", "12a", "1.0", "", "99999999999"}) {
        int32_t untouched = 42;
        EXPECT_FALSE(parseTagNumber(bad, untouched)) << bad;
        EXPECT_EQ(untouched, 42) << bad;
    }
}

// Switches the process to a decimal comma while it lives: the C locale when
// one is installed, the C++ global locale always.
class CommaDecimalLocale {
public:
    CommaDecimalLocale() : savedCpp(std::locale()) {
        // Passing nullptr only queries the setting. The result is copied into a string at once,
        // because a later setlocale call may overwrite the buffer it points to.
        if (const char* current = std::setlocale(LC_NUMERIC, nullptr)) savedC = current;
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
            // A name that is not installed returns null and changes nothing, so the loop can go on
            // to the next one; the first that works is kept.
            if (std::setlocale(LC_NUMERIC, name)) {
                cLocale = name;
                break;
            }
        }
        // The new locale takes over the facet and deletes it with its last copy, so the bare new
        // needs no matching delete. Classic rules apply except for the decimal point.
        std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    }
    ~CommaDecimalLocale() {
        // The C++ locale goes back first, because installing a named one also sets the C locale
        // for all categories. Restoring LC_NUMERIC afterwards makes the saved C setting the one
        // that stays.
        std::locale::global(savedCpp);
        std::setlocale(LC_NUMERIC, savedC.c_str());
    }
    const std::string& cLocaleName() const { return cLocale; }

private:
    struct CommaPoint : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    std::locale savedCpp;
    std::string savedC = "C";
    // Stays empty when none of the candidate names is installed, which the test uses to report
    // reduced coverage.
    std::string cLocale;
};

TEST(UIDescriptionValues, DecimalPointUnderCommaLocale) {
    // Has to live to the end of the test: its destructor restores both locales, also when an
    // ASSERT returns early.
    const CommaDecimalLocale comma;
    if (comma.cLocaleName().empty()) std::printf("no comma-decimal C locale installed; C++ locale only\n");

    double v = 0;
    EXPECT_TRUE(parseNumber("3.3", v));
    EXPECT_DOUBLE_EQ(v, 3.3);
    // The comma stays invalid even while it is the locale's own decimal sign, since the file
    // format does not depend on the user's settings.
    EXPECT_FALSE(parseNumber("3,3", v));
    Point p;
    EXPECT_TRUE(parsePoint("4.5, 10.25", p));
    EXPECT_DOUBLE_EQ(p.x, 4.5);
    EXPECT_DOUBLE_EQ(p.y, 10.25);

    UIDescription d;
    // Repeats the check through a whole parse, where the font size "3.3" is read from an
    // attribute.
    ASSERT_TRUE(d.parseText(kSample)) << d.error();
    ASSERT_NE(d.lookupFont("label"), nullptr);
    EXPECT_DOUBLE_EQ(d.lookupFont("label")->size, 3.3);
}

TEST(UIDescription, MalformedXmlFailsWithPositionAndLeavesNothing) {
    struct Case {
        const char* xml;
        const char* where;
    };
    const Case cases[] = {
        {"<ambrel-ui>\n  <colors>\n    <color name=\"a\" rgba=\"#000000\">\n  </colors>\n</ambrel-ui>", "line 4"},
        {"<ambrel-ui><template name=\"T\"><view class=\"Knob\" origin=4/></template></ambrel-ui>", "line 1"},
        {"<ambrel-ui>", "line 1"},
        {"", "line 1"},
        {"<ambrel-ui/><ambrel-ui/>", "line 1"},
        {"<something-else/>", "line 1"},
    };
    for (const Case& c : cases) {
        UIDescription d;
        // Loads good contents first, so that the lookups after the failure have something that
        // must be gone.
        ASSERT_TRUE(d.parseText(kSample));
        EXPECT_FALSE(d.parseText(c.xml)) << c.xml;
        EXPECT_NE(d.error().find(c.where), std::string::npos) << d.error();
        EXPECT_NE(d.error().find("column"), std::string::npos) << d.error();
        // The message has to fit on one line, even though the XML it reports on may span several.
        EXPECT_EQ(d.error().find('\n'), std::string::npos) << d.error();
        // Nothing of the earlier contents survives a failed parse.
        EXPECT_EQ(d.lookupTemplate("Editor"), nullptr);
        EXPECT_EQ(d.getTagForName("VCF.Cutoff"), -1);
        EXPECT_TRUE(d.colorNames().empty());
    }
    UIDescription d;
    // A root without sections is valid, in contrast to the empty text above.
    EXPECT_TRUE(d.parseText("<ambrel-ui/>"));
    EXPECT_EQ(d.error(), "");
}

// A known element in the wrong place is treated like an unknown one and dropped with its subtree.
// This covers a color inside another color or under control-tags, a control-tag inside a template,
// and a view directly under the root.
TEST(UIDescription, UnknownElementsAreSkippedWithTheirContents) {
    UIDescription d;
    ASSERT_TRUE(d.parseText(R"(<ambrel-ui>
      <gradients><gradient name="g"/><color name="hidden" rgba="#010101"/></gradients>
      <colors><swatch name="s"/><color name="shown" rgba="#020202"><color name="inner" rgba="#030303"/></color></colors>
      <control-tags><color name="wrong" rgba="#040404"/><control-tag name="A" tag="1"/></control-tags>
      <template name="T">
        <view class="Container"><decoration><view class="Knob" title="lost"/></decoration>
          <view class="Knob" title="kept"/></view>
        <control-tag name="B" tag="2"/>
      </template>
      <view class="Knob" title="outside"/>
    </ambrel-ui>)")) << d.error();
    unsigned rgba = 0;
    EXPECT_TRUE(d.lookupColor("shown", rgba));
    EXPECT_FALSE(d.lookupColor("hidden", rgba));
    EXPECT_FALSE(d.lookupColor("inner", rgba));
    EXPECT_FALSE(d.lookupColor("wrong", rgba));
    EXPECT_EQ(d.getTagForName("A"), 1);
    EXPECT_EQ(d.getTagForName("B"), -1);
    const UIViewNode* t = d.lookupTemplate("T");
    ASSERT_NE(t, nullptr);
    // Just the Container counts: the control-tag beside it is neither a child nor a definition.
    // One level down, "lost" disappears together with its decoration parent and is not moved up.
    ASSERT_EQ(t->children.size(), 1u);
    ASSERT_EQ(t->children[0].children.size(), 1u);
    EXPECT_EQ(attr(t->children[0].children[0], "title"), "kept");
}

// An entry lacking its name or a required value, or holding an unreadable one, is left out, yet
// the parse itself succeeds. A font with the size "3,3" is dropped entirely, unlike a font with no
// size, which gets the default.
TEST(UIDescription, DefinitionsWithUnreadableValuesDefineNothing) {
    UIDescription d;
    ASSERT_TRUE(d.parseText(R"(<ambrel-ui>
      <colors><color name="a" rgba="red"/><color rgba="#000000"/><color name="b"/></colors>
      <fonts><font name="f" font-name="X" size="3,3"/><font name="g" size="-1"/><font font-name="Y"/></fonts>
      <bitmaps><bitmap name="p"/></bitmaps>
      <control-tags><control-tag name="t" tag="x"/><control-tag name="u" tag="-5"/><control-tag name="v"/></control-tags>
      <template size="1, 1"/>
    </ambrel-ui>)")) << d.error();
    EXPECT_TRUE(d.colorNames().empty());
    EXPECT_TRUE(d.fontNames().empty());
    EXPECT_EQ(d.lookupBitmapPath("p"), nullptr);
    EXPECT_TRUE(d.tagNames().empty());
    EXPECT_TRUE(d.templateNames().empty());
}

TEST(UIDescription, NestingIsLimited) {
    UIDescription d;
    EXPECT_TRUE(d.parseText(nested(UIDescription::kMaxDepth))) << d.error();
    const UIViewNode* node = d.lookupTemplate("T");
    // Counts as nested() does, with root and template as the first two levels, so the walk must
    // end exactly at kMaxDepth.
    int depth = 2;
    while (node && !node->children.empty()) {
        node = &node->children[0];
        ++depth;
    }
    EXPECT_EQ(depth, UIDescription::kMaxDepth);

    EXPECT_FALSE(d.parseText(nested(UIDescription::kMaxDepth + 1)));
    EXPECT_NE(d.error().find("nested deeper than 64"), std::string::npos) << d.error();
    EXPECT_EQ(d.lookupTemplate("T"), nullptr);

    // Far deeper than the limit, inside unknown elements too: refused, not crashed.
    std::string deep = "<ambrel-ui>";
    for (int i = 0; i < 200000; ++i) deep += "<x>";
    EXPECT_FALSE(d.parseText(deep));
}

// The limit concerns nesting, not number: 20000 siblings sit at the same depth and must all be
// kept.
TEST(UIDescription, ManyElementsInOneFile) {
    std::string xml = "<ambrel-ui><control-tags>";
    for (int i = 0; i < 20000; ++i)
        xml += "<control-tag name=\"t" + std::to_string(i) + "\" tag=\"" + std::to_string(i) + "\"/>";
    xml += "</control-tags><template name=\"T\">";
    for (int i = 0; i < 20000; ++i) xml += "<view class=\"Knob\" control-tag=\"t" + std::to_string(i) + "\"/>";
    xml += "</template></ambrel-ui>";
    UIDescription d;
    ASSERT_TRUE(d.parseText(xml)) << d.error();
    EXPECT_EQ(d.tagNames().size(), 20000u);
    EXPECT_EQ(d.getTagForName("t19999"), 19999);
    ASSERT_NE(d.lookupTemplate("T"), nullptr);
    EXPECT_EQ(d.lookupTemplate("T")->children.size(), 20000u);
}

// A repeated name replaces the earlier entry, whether it comes in the same section or, as with the
// colour, in a later one. Templates are replaced as a whole and not merged, so T ends with two
// children rather than three.
TEST(UIDescription, LaterDefinitionsWin) {
    UIDescription d;
    ASSERT_TRUE(d.parseText(R"(<ambrel-ui>
      <colors><color name="c" rgba="#111111"/></colors>
      <control-tags><control-tag name="t" tag="1"/><control-tag name="t" tag="2"/></control-tags>
      <fonts><font name="f" font-name="A" size="3"/><font name="f" font-name="B" size="4"/></fonts>
      <bitmaps><bitmap name="b" path="one.png"/><bitmap name="b" path="two.png"/></bitmaps>
      <template name="T"><view title="first"/></template>
      <colors><color name="c" rgba="#222222"/></colors>
      <template name="T"><view title="second"/><view title="third"/></template>
    </ambrel-ui>)")) << d.error();
    unsigned rgba = 0;
    ASSERT_TRUE(d.lookupColor("c", rgba));
    EXPECT_EQ(rgba, 0x222222ffu);
    EXPECT_EQ(d.getTagForName("t"), 2);
    ASSERT_NE(d.lookupFont("f"), nullptr);
    EXPECT_EQ(d.lookupFont("f")->family, "B");
    EXPECT_EQ(*d.lookupBitmapPath("b"), "two.png");
    const UIViewNode* t = d.lookupTemplate("T");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->children.size(), 2u);
    EXPECT_EQ(attr(t->children[0], "title"), "second");
}

TEST(UIDescription, ParsesFilesAndKnowsTheirDirectory) {
    std::string dir = testing::TempDir();
    // TempDir may or may not end in a slash. Adding it when missing gives one form for building
    // paths and for the directory comparison below, as directory() returns no trailing slash.
    if (dir.empty() || dir.back() != '/') dir += '/';
    const std::string path = dir + "uidescription-test.uidesc";
    {
        // The inner scope closes the stream, so the text is on disk before parseFile opens it.
        std::ofstream out(path, std::ios::binary);
        out << kSample;
    }
    UIDescription d;
    ASSERT_TRUE(d.parseFile(path)) << d.error();
    EXPECT_EQ(d.getTagForName("VCF.Cutoff"), 292);
    EXPECT_EQ(d.directory() + "/", dir);
    std::remove(path.c_str());

    // A file that cannot be opened counts as a failed parse: the earlier contents and the
    // directory are cleared, and the message names the file.
    EXPECT_FALSE(d.parseFile(dir + "no-such-file.uidesc"));
    EXPECT_NE(d.error().find("no-such-file.uidesc"), std::string::npos) << d.error();
    EXPECT_EQ(d.lookupTemplate("Editor"), nullptr);
    EXPECT_EQ(d.directory(), "");
    // A directory cannot be read as a file.
    EXPECT_FALSE(d.parseFile(dir));
    EXPECT_FALSE(d.error().empty());
}

} // namespace
} // namespace ambrel::ui
