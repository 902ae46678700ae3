// Keeps the editor's panel file complete and tidy: every parameter has exactly
// one control of a fitting kind, the custom views the controller asks for are
// there, and the layout stays inside its panels without overlaps.
#include "editor/ui/UIDescription.h"
#include "params/ParamTables.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace ambrel::ui;
using namespace Steinberg::Vst::AmbrelSynth;

namespace {

// A view counts as a parameter control only if its class is in this set, so a new control class
// has to be added both here and to kClasses. If it is missing here, isControl rejects the view and
// the coverage test fails on its tag.
const std::set<std::string> kControlClasses{"Knob", "Slider", "OnOffButton", "SegmentButton", "OptionMenu"};
const std::set<std::string> kClasses{"Container", "TextLabel", "Knob", "Slider", "OnOffButton", "SegmentButton",
                                     "OptionMenu"};
const std::set<std::string> kCustomViews{"CADSRView", "CVCFView", "Mix|Resonance", "PresetBar"};
// Only attributes listed here are checked against the palette. A colour attribute that is not
// listed goes through unchecked.
const std::set<std::string> kColorAttributes{"color",       "font-color", "back-color",
                                              "frame-color", "dim-color",  "background-color"};

// One view of the template with its place in absolute units.
struct PlacedView {
    // Points into the tree owned by the description, so it is valid only as long as the
    // description is.
    const UIViewNode* node = nullptr;
    const PlacedView* parent = nullptr;  // null for the template's own children
    Rect rect;                           // absolute
    std::string path;                    // for messages: titles and tags on the way down

    // A missing attribute and an empty one both come back as an empty string. Use has() where the
    // difference matters.
    std::string attr(const char* name) const {
        const std::string* v = node->attributes.getAttributeValue(name);
        return v ? *v : std::string();
    }
    bool has(const char* name) const { return node->attributes.getAttributeValue(name) != nullptr; }
    std::string custom() const { return attr("custom-view-name"); }
    // A custom view is no control even when its class is one of the control classes. That is why
    // the tests handle the tagged envelope views separately.
    bool isControl() const { return custom().empty() && kControlClasses.count(attr("class")) > 0; }
};

// The comparisons are strict, so views that merely touch do not overlap: with a spanning 0 to 50
// and b spanning 50 to 80 across, b.left < a.right is 50 < 50 and the result is false.
bool overlap(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

std::string describe(const Rect& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

// Null stands for every way a tag can fail to name a live parameter: a negative tag, an unknown
// processor, no such row, or a row that is invalid or of type kNone. The sign is tested before the
// cast because -1 would turn into a huge unsigned tag.
const ParamInfo* rowOf(int32_t tag) {
    if (tag < 0) return nullptr;
    const auto t = static_cast<uint32_t>(tag);
    const ProcessorInfo* table = processorInfo(tagProcessor(t));
    if (!table) return nullptr;
    const ParamInfo* row = table->find(tagModule(t), tagParam(t));
    return row && row->isValid() && row->type != ParamInfo::kNone ? row : nullptr;
}

// Gives an empty string when the processor or the module is unknown, so comparisons with a real
// module name fail instead of crashing.
std::string moduleNameOf(int32_t tag) {
    const auto t = static_cast<uint32_t>(tag);
    const ProcessorInfo* table = processorInfo(tagProcessor(t));
    // The conditional produces a temporary copy of the module list, which the range-for keeps
    // alive until the loop ends. The name is returned by value, so nothing refers to the copy
    // afterwards.
    for (const ModuleInfo& m : table ? table->modules : std::vector<ModuleInfo>{})
        if (m.id == tagModule(t)) return m.name;
    return {};
}

// The file is parsed and flattened once for the whole suite, and the tests only read the shared
// result. A test that changed it would affect the ones that run after it.
class PanelFile : public testing::Test {
protected:
    // Nothing is asserted here. An early return leaves the later members at their initial values,
    // and SetUp turns that into a failure with a message for each test.
    static void SetUpTestSuite() {
        description = new UIDescription;
        parsed = description->parseFile(AMBREL_SOURCE_RESOURCES "/ambrelvst3.uidesc");
        if (!parsed) return;
        editor = description->lookupTemplate("Editor");
        if (!editor) return;
        double w = 0, h = 0;
        const std::string* size = editor->attributes.getAttributeValue("size");
        templateSized = size && parseSize(*size, w, h);
        templateRect = {0, 0, w, h};
        views = new std::deque<PlacedView>;  // keeps the parent pointers valid as it grows
        collect(*editor, nullptr, templateRect, "Editor");
    }
    // After an early return in SetUpTestSuite views is still null, which delete accepts.
    static void TearDownTestSuite() {
        delete views;
        delete description;
        views = nullptr;
        description = nullptr;
    }

    // Walks the tree depth first and appends each view before its children. Origins are relative
    // to the parent, so the parent's corner is added: in a panel at (100, 20), a child with origin
    // (8, 10) and size (30, 40) gets the rectangle (108, 30, 138, 70).
    static void collect(const UIViewNode& node, const PlacedView* parent, const Rect& parentRect,
                        const std::string& path) {
        for (const UIViewNode& child : node.children) {
            PlacedView v;
            v.node = &child;
            v.parent = parent;
            Point origin{-1e9, -1e9};
            double w = -1, h = -1;
            const std::string* o = child.attributes.getAttributeValue("origin");
            const std::string* s = child.attributes.getAttributeValue("size");
            // The parent's path is recorded because the view's own path is not built yet. A
            // missing or unreadable origin also leaves the size unparsed, and SetUp then fails
            // every test, so the placeholder numbers are never judged as layout.
            if (!o || !parsePoint(*o, origin) || !s || !parseSize(*s, w, h)) unplaced.push_back(path);
            v.rect = {parentRect.left + origin.x, parentRect.top + origin.y, parentRect.left + origin.x + w,
                      parentRect.top + origin.y + h};
            v.path = path + " / " + v.attr("class") + v.custom() + "[" + v.attr("title") + v.attr("control-tag") + "]";
            views->push_back(v);
            // Children must point to the element in the deque, not to the local v, which ends with
            // this iteration.
            const PlacedView* self = &views->back();
            collect(child, self, self->rect, self->path);
        }
    }

    // Takes a plain function pointer, so only lambdas without captures fit. The pointers come in
    // the order collect stored the views and last as long as views does.
    static std::vector<const PlacedView*> select(bool (*pick)(const PlacedView&)) {
        std::vector<const PlacedView*> out;
        for (const PlacedView& v : *views)
            if (pick(v)) out.push_back(&v);
        return out;
    }

    // A fatal failure here keeps the test body from running, which is why the tests may use editor
    // and views without null checks. The parse result comes first, since a failed parse leaves
    // editor null as well and its message says more.
    void SetUp() override {
        ASSERT_TRUE(parsed) << description->error();
        ASSERT_NE(editor, nullptr) << "no template \"Editor\"";
        ASSERT_TRUE(templateSized);
        // The message is evaluated only when the assertion fails, so front() is never called on an
        // empty list.
        ASSERT_TRUE(unplaced.empty()) << "a view without a readable origin and size in " << unplaced.front();
    }

    static UIDescription* description;
    static bool parsed;
    static const UIViewNode* editor;
    static bool templateSized;
    static Rect templateRect;
    static std::deque<PlacedView>* views;
    static std::vector<std::string> unplaced;
};

UIDescription* PanelFile::description = nullptr;
bool PanelFile::parsed = false;
const UIViewNode* PanelFile::editor = nullptr;
bool PanelFile::templateSized = false;
Rect PanelFile::templateRect;
std::deque<PlacedView>* PanelFile::views = nullptr;
std::vector<std::string> PanelFile::unplaced;

TEST_F(PanelFile, TemplateHasTheDesignSize) {
    EXPECT_GE(templateRect.width(), 400);
    EXPECT_LE(templateRect.width(), 480);
    EXPECT_GE(templateRect.height(), 220);
    EXPECT_LE(templateRect.height(), 280);
    // With no views at all, tests that only loop over them would pass without checking anything.
    EXPECT_FALSE(views->empty());
}

TEST_F(PanelFile, TagNamesNameTheirParameters) {
    ASSERT_FALSE(description->tagNames().empty());
    for (const auto& [name, tag] : description->tagNames()) {
        const ParamInfo* row = rowOf(tag);
        ASSERT_NE(row, nullptr) << name << " = " << tag << " is no parameter";
        // A tag name is the module name, a dot and the parameter name, as in "LFO 1.Rate".
        // Renaming a table row therefore means renaming the tag in the panel file too.
        EXPECT_EQ(name, moduleNameOf(tag) + "." + row->name) << "tag " << tag;
    }
}

// Counts the controls per tag, then ticks the counts off against the parameter tables. Whatever is
// left in the map at the end belongs to no table row.
TEST_F(PanelFile, EveryParameterHasExactlyOneControl) {
    std::map<int32_t, int> covered;
    for (const PlacedView& v : *views) {
        if (!v.has("control-tag")) continue;
        const std::string name = v.attr("control-tag");
        const int32_t tag = description->getTagForName(name);
        ASSERT_GE(tag, 0) << v.path << ": control-tag is not a defined name";
        if (v.custom() == "CADSRView") {
            // The envelope view edits Attack, Decay, Sustain and Release through four hidden controls.
            for (int32_t i = 0; i < 4; ++i) ++covered[tag + i];
        } else {
            ASSERT_TRUE(v.isControl()) << v.path << ": only controls and envelope views carry a tag";
            ++covered[tag];
        }
    }
    int parameters = 0;
    for (const ProcessorInfo* table : {&polySynthInfo(), &performanceInfo()}) {
        for (const ModuleInfo& module : table->modules) {
            for (const ParamInfo& row : module.params) {
                const auto tag = static_cast<int32_t>(makeTag(table->id, module.id, row.id));
                // Rows of type kNone must have no control, so one placed on such a row fails just
                // like a missing control on a real one.
                const int expected = row.type == ParamInfo::kNone ? 0 : 1;
                parameters += expected;
                // Indexing the map creates a zero for a tag without a control, so a missing
                // control shows up as 0 against 1. The erase that follows also removes that new
                // entry.
                EXPECT_EQ(covered[tag], expected) << module.name << " " << row.name << " (" << tag << ")";
                covered.erase(tag);
            }
        }
    }
    // Pins the total, because a row lost from the tables together with its control would otherwise
    // go unnoticed. Adding or removing a parameter means changing this number.
    EXPECT_EQ(parameters, 78);
    for (const auto& [tag, count] : covered) ADD_FAILURE() << "tag " << tag << " belongs to no parameter";
}

// The kind follows from the row's type and its number of labels. Three or four labels allow a
// segment button or a menu, while five allow only a menu.
TEST_F(PanelFile, ControlKindsFitTheirParameters) {
    for (const PlacedView* v : select([](const PlacedView& p) { return p.isControl(); })) {
        const int32_t tag = description->getTagForName(v->attr("control-tag"));
        const ParamInfo* row = rowOf(tag);
        ASSERT_NE(row, nullptr) << v->path;
        const std::string cls = v->attr("class");
        if (row->type == ParamInfo::kFloat) {
            EXPECT_TRUE(cls == "Knob" || cls == "Slider") << v->path << ": continuous";
        } else if (row->labels.empty()) {
            EXPECT_EQ(cls, "Knob") << v->path << ": stepped range";
        } else if (row->labels.size() == 2) {
            EXPECT_TRUE(cls == "OnOffButton" || cls == "SegmentButton") << v->path << ": two entries";
        } else {
            EXPECT_TRUE(cls == "OptionMenu" || (cls == "SegmentButton" && row->labels.size() <= 4))
                << v->path << ": " << row->labels.size() << " entries";
        }
    }
}

TEST_F(PanelFile, RatesAndDelayTimesAreSliders) {
    // The controller switches these to a stepped display under tempo sync, which only sliders have.
    for (const char* name : {"LFO 1.Rate", "LFO 2.Rate", "Delay.Time L", "Delay.Time R"}) {
        int found = 0;
        for (const PlacedView& v : *views) {
            if (v.attr("control-tag") != name) continue;
            ++found;
            EXPECT_EQ(v.attr("class"), "Slider") << name;
        }
        // Without the count, a missing control would pass, since the loop would have compared
        // nothing.
        EXPECT_EQ(found, 1) << name;
    }
}

TEST_F(PanelFile, EnvelopeViewsNameTheirAttackParameters) {
    std::set<int32_t> tags;
    for (const PlacedView* v : select([](const PlacedView& p) { return p.custom() == "CADSRView"; })) {
        const int32_t tag = description->getTagForName(v->attr("control-tag"));
        tags.insert(tag);
        const ParamInfo* row = rowOf(tag);
        ASSERT_NE(row, nullptr) << v->path;
        EXPECT_EQ(row->name, "Attack") << v->path;
        const char* const following[] = {"Decay", "Sustain", "Release"};
        // The coverage test credits an envelope view with its tag and the three after it. This
        // confirms that those are Decay, Sustain and Release, in that order.
        for (int32_t i = 1; i <= 3; ++i) {
            const ParamInfo* next = rowOf(tag + i);
            ASSERT_NE(next, nullptr) << v->path;
            EXPECT_EQ(next->name, following[i - 1]) << v->path;
        }
        EXPECT_GE(v->rect.width(), 60) << v->path;
        EXPECT_GE(v->rect.height(), 30) << v->path;
        // A tagged child would be counted on top of the four tags the view already covers.
        EXPECT_TRUE(v->node->children.empty()) << v->path;
    }
    const std::set<int32_t> attacks{static_cast<int32_t>(param::eg1::attack.tag),
                                    static_cast<int32_t>(param::eg2::attack.tag),
                                    static_cast<int32_t>(param::eg3::attack.tag)};
    EXPECT_EQ(tags, attacks);
    // The set above merges duplicates, so a fourth view on an envelope already shown would still
    // match it. Only the count reveals it.
    EXPECT_EQ(select([](const PlacedView& p) { return p.custom() == "CADSRView"; }).size(), 3u);
}

TEST_F(PanelFile, FilterViewSitsInTheFilterPanel) {
    const auto filters = select([](const PlacedView& p) { return p.custom() == "CVCFView"; });
    ASSERT_EQ(filters.size(), 1u);
    const PlacedView* view = filters[0];
    EXPECT_GE(view->rect.width(), 80);
    EXPECT_GE(view->rect.height(), 36);
    // Top-level views have a null parent too, so without this check the loop below could take all
    // of them for the filter's neighbours.
    ASSERT_NE(view->parent, nullptr);
    int vcfControls = 0;
    for (const PlacedView& v : *views) {
        // Panels are told apart by pointer, and only direct children count. A control nested one
        // level deeper would be missing from the nine.
        if (v.parent != view->parent || !v.isControl()) continue;
        EXPECT_EQ(moduleNameOf(description->getTagForName(v.attr("control-tag"))), "VCF") << v.path;
        ++vcfControls;
    }
    EXPECT_EQ(vcfControls, 9);
}

TEST_F(PanelFile, ModFxLabelCaptionsTheThirdControl) {
    const auto labels = select([](const PlacedView& p) { return p.custom() == "Mix|Resonance"; });
    ASSERT_EQ(labels.size(), 1u);
    const PlacedView* label = labels[0];
    EXPECT_EQ(label->attr("class"), "TextLabel");
    EXPECT_FALSE(label->has("control-tag"));
    const PlacedView* knob = nullptr;
    for (const PlacedView& v : *views)
        if (v.attr("control-tag") == "Mod FX.Mix|Resonance") knob = &v;
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->parent, label->parent);
    EXPECT_EQ(knob->attr("title"), "") << "the label is its caption";
    // Just under the knob and across its middle.
    const double middle = (knob->rect.left + knob->rect.right) / 2;
    // The gap may be 0 to 3 units. For a knob from 20 to 50 across with its bottom at 60, the
    // label's top must lie within 60 to 63 and the label must reach across 35.
    EXPECT_GE(label->rect.top, knob->rect.bottom);
    EXPECT_LE(label->rect.top - knob->rect.bottom, 3);
    EXPECT_LT(label->rect.left, middle);
    EXPECT_GT(label->rect.right, middle);
}

TEST_F(PanelFile, PanelsGroupOneModuleEach) {
    std::set<std::string> modulesSeen;
    for (const PlacedView* panel : select([](const PlacedView& p) { return p.attr("class") == "Container"; })) {
        EXPECT_FALSE(panel->attr("title").empty()) << panel->path << ": a panel needs a heading";
        std::set<std::string> modules;
        for (const PlacedView& v : *views) {
            if (v.parent != panel || !v.has("control-tag")) continue;
            modules.insert(moduleNameOf(description->getTagForName(v.attr("control-tag"))));
        }
        EXPECT_LE(modules.size(), 1u) << panel->path;
        // The insert reports false when an earlier panel already held the module, so this catches
        // a module spread over two panels, while the size check catches two modules in one panel.
        for (const std::string& m : modules) EXPECT_TRUE(modulesSeen.insert(m).second) << m << " is split";
    }
    for (const PlacedView& v : *views) {
        if (v.has("control-tag")) {
            // A null parent means the view sits directly on the template.
            EXPECT_NE(v.parent, nullptr) << v.path << " is outside every panel";
        }
    }
}

TEST_F(PanelFile, ViewsStayInsideTheirParents) {
    for (const PlacedView& v : *views) {
        // Edges may coincide with the parent's, as the comparisons below are inclusive.
        const Rect& outer = v.parent ? v.parent->rect : templateRect;
        EXPECT_GE(v.rect.left, outer.left) << v.path << " " << describe(v.rect);
        EXPECT_GE(v.rect.top, outer.top) << v.path << " " << describe(v.rect);
        EXPECT_LE(v.rect.right, outer.right) << v.path << " " << describe(v.rect);
        EXPECT_LE(v.rect.bottom, outer.bottom) << v.path << " " << describe(v.rect);
        // An empty or inverted rectangle could still meet the edge checks above.
        EXPECT_GT(v.rect.width(), 0) << v.path;
        EXPECT_GT(v.rect.height(), 0) << v.path;
        EXPECT_LE(v.rect.right, templateRect.right) << v.path;
        EXPECT_LE(v.rect.bottom, templateRect.bottom) << v.path;
    }
}

TEST_F(PanelFile, SiblingsDoNotOverlap) {
    // Labels count too: a caption over a control would hide it.
    for (size_t i = 0; i < views->size(); ++i)
        for (size_t j = i + 1; j < views->size(); ++j) {
            const PlacedView& a = (*views)[i];
            const PlacedView& b = (*views)[j];
            // Only siblings are compared, because a child naturally overlaps its parent. Two
            // top-level views both have a null parent and so are compared as well.
            if (a.parent != b.parent) continue;
            EXPECT_FALSE(overlap(a.rect, b.rect)) << a.path << " " << describe(a.rect) << "\n  and " << b.path << " "
                                                  << describe(b.rect);
        }
}

TEST_F(PanelFile, ClassesColoursAndFontsAreDefined) {
    for (const PlacedView& v : *views) {
        // Asks has() rather than custom(), so that an attribute that is present but empty is still
        // looked up.
        if (v.has("custom-view-name")) {
            EXPECT_TRUE(kCustomViews.count(v.custom())) << v.path << ": unknown custom view";
        }
        // A custom view may leave out its class, but if it gives one, the class must be known.
        // Every other view needs one.
        if (v.has("class") || !v.has("custom-view-name")) {
            EXPECT_TRUE(kClasses.count(v.attr("class"))) << v.path << ": unknown class";
        }
        for (const auto& [name, value] : v.node->attributes.all()) {
            // Colours by name only, so that the palette lives in one place.
            if (kColorAttributes.count(name)) {
                EXPECT_TRUE(description->colorNames().count(value)) << v.path << ": colour " << value;
            }
            if (name == "font") {
                EXPECT_NE(description->lookupFont(value), nullptr) << v.path << ": font " << value;
            }
        }
    }
    // The template itself is not among the collected views, so its own colours are checked here.
    for (const auto& [name, value] : editor->attributes.all()) {
        if (kColorAttributes.count(name)) {
            EXPECT_TRUE(description->colorNames().count(value)) << "template " << name;
        }
    }
    // Covers every font the file defines, whether or not a view uses it.
    for (const auto& [name, font] : description->fontNames()) EXPECT_EQ(font.family, "Montserrat") << name;
}

} // namespace
