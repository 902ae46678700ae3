// The built bundle's editor as a host meets it: the view from the factory's
// controller, embedded in a host window under X11, drawn, zoomed through its
// context menu, dragged with the mouse and redrawn on host parameter changes.
// Input is synthesized with XTest and what the editor shows is read back from
// the screen, so the test sees what a user would. Every case runs twice: in a
// host that only hands the editor its window ("Plain") and in one that embeds
// it by the XEmbed protocol ("XEmbed").

#include "editor/ui/UIDescription.h"
#include "host/EditorLayout.h"
#include "params/ParamInfo.h"
#include "params/ParamTables.h"
#include "vst3host/EditorHost.h"
#include "vst3host/Module.h"
#include "vst3host/PluginInstance.h"
#include "vst3host/RefCounted.h"
#include "vst3host/RgbImage.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "public.sdk/source/common/memorystream.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstcontextmenu.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using ambrel::host::EditorHost;
using ambrel::host::EditorLayout;
using ambrel::host::HostRunLoop;
using ambrel::host::Module;
using ambrel::host::PixelRect;
using ambrel::host::PluginInstance;
using ambrel::host::RgbImage;
using ambrel::host::ScreenRect;
using ambrel::host::XEmbedEmbedder;
using Embedding = ambrel::host::EditorHost::Embedding;
namespace ui = ambrel::ui;
namespace tables = Steinberg::Vst::AmbrelSynth;
using namespace std::chrono_literals;

namespace {

constexpr double kDefaultZoom = 3.0;
constexpr unsigned kLeftButton = 1;
constexpr unsigned kRightButton = 3;

const ParamID kEg1Attack = tables::param::eg1::attack.tag;
const ParamID kVcfCutoff = tables::param::vcf::cutoff.tag;
const ParamID kModFxMode = tables::param::modFx::mode.tag;

// How long the editor gets to react to a change before the screen is read:
// it repaints on its own timers, and software OpenGL is slow (slower still
// with the sanitizers).
#ifdef AMBREL_SANITIZED
constexpr auto kSettle = 1500ms;
#else
constexpr auto kSettle = 400ms;
#endif

// What the host window shows once the editor has finished redrawing: after the
// settling time the window is read until two pictures 100 ms apart agree (for
// at most 5 s more), so a busy machine gets more time instead of giving a
// half-drawn picture.
RgbImage settledCapture(EditorHost& host)
{
    host.pump(kSettle);
    RgbImage last = host.window()->capture();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        host.pump(100ms);
        RgbImage now = host.window()->capture();
        if (now.countDifferences(last) == 0)
            return now;
        last = std::move(now);
    }
    return last;
}

std::filesystem::path screenshotDirectory()
{
    std::filesystem::path dir(AMBREL_SCREENSHOT_DIR);
    std::filesystem::create_directories(dir);
    return dir;
}

// A description rectangle on the screen at a zoom factor, relative to the
// editor window: the origin rounded, the size truncated (as the OpenGL views
// take their viewport).
PixelRect toPixels(const ui::Rect& r, double zoom)
{
    return PixelRect{static_cast<int>(std::lround(r.left * zoom)), static_cast<int>(std::lround(r.top * zoom)),
                     static_cast<int>(r.width() * zoom), static_cast<int>(r.height() * zoom)};
}

// The glow and the handles of the OpenGL views are orange on a dark brown ground.
bool isOrange(ambrel::host::Rgb c)
{
    return c.r >= 160 && c.g >= 50 && c.r - c.g >= 40 && c.g - c.b >= 30;
}

std::size_t orangePixels(const RgbImage& image)
{
    std::size_t count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (isOrange(image.pixel(x, y)))
                ++count;
    return count;
}

std::size_t blackPixels(const RgbImage& image)
{
    std::size_t count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const ambrel::host::Rgb c = image.pixel(x, y);
            if (c.r < 8 && c.g < 8 && c.b < 8)
                ++count;
        }
    }
    return count;
}

std::size_t area(const RgbImage& image)
{
    return static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height());
}

// The component handler of the host: records the edits the editor reports.
class RecordingComponentHandler : public ambrel::host::RefCounted<IComponentHandler> {
public:
    enum class Kind { kBegin, kPerform, kEnd };
    struct Call {
        Kind kind;
        ParamID tag;
        ParamValue value;
    };

    tresult PLUGIN_API beginEdit(ParamID id) override
    {
        calls.push_back(Call{Kind::kBegin, id, 0});
        return kResultOk;
    }
    tresult PLUGIN_API performEdit(ParamID id, ParamValue value) override
    {
        calls.push_back(Call{Kind::kPerform, id, value});
        return kResultOk;
    }
    tresult PLUGIN_API endEdit(ParamID id) override
    {
        calls.push_back(Call{Kind::kEnd, id, 0});
        return kResultOk;
    }
    tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }

    std::vector<Call> calls;
};

std::shared_ptr<Module> loadBundle()
{
    std::string error;
    auto module = Module::load(AMBREL_TEST_BUNDLE, error);
    EXPECT_TRUE(module) << error;
    return module;
}

std::unique_ptr<PluginInstance> createInstance(const std::shared_ptr<Module>& module, const char* name)
{
    std::string error;
    auto instance = PluginInstance::create(module, name, error);
    EXPECT_TRUE(instance) << error;
    return instance;
}

IPtr<IPlugView> createEditorView(PluginInstance& instance)
{
    return owned(instance.controller().createView(ViewType::kEditor));
}

// One plug-in instance with its editor open in a host window at the top-left
// corner of the screen. Destruction closes the editor (removed, then the last
// reference to the view), releases the host, then the plug-in, then the module.
class OpenEditor {
public:
    OpenEditor(const std::shared_ptr<Module>& module, Embedding embedding,
               std::shared_ptr<HostRunLoop> runLoop = nullptr, int x = 0, int y = 0)
    {
        instance = createInstance(module, "Ambrel Synth");
        if (!instance)
            return;
        handler = owned(new RecordingComponentHandler());
        instance->controller().setComponentHandler(handler);
        host = EditorHost::create(std::move(runLoop), embedding);
        IPtr<IPlugView> view = createEditorView(*instance);
        if (!view) {
            error = "createView(\"editor\") gave no view";
            return;
        }
        view->getSize(&initialSize);
        opened = host->open(view, error, x, y);
    }
    ~OpenEditor()
    {
        if (host)
            host->close();
        host = nullptr;
        instance.reset();
    }
    OpenEditor(const OpenEditor&) = delete;
    OpenEditor& operator=(const OpenEditor&) = delete;

    IEditController& controller() const { return instance->controller(); }
    // The window once the editor has redrawn it.
    RgbImage capture() const { return settledCapture(*host); }

    std::unique_ptr<PluginInstance> instance;
    IPtr<RecordingComponentHandler> handler;
    IPtr<EditorHost> host;
    ViewRect initialSize;
    bool opened = false;
    std::string error;
};

const auto kEmbeddings = ::testing::Values(Embedding::kPlain, Embedding::kXEmbed);

std::string embeddingName(Embedding embedding)
{
    return embedding == Embedding::kXEmbed ? "XEmbed" : "Plain";
}

std::string chooseZoom(EditorHost& host, int x, int y, std::size_t index);

// The editor in a host window that embeds it in the way embedding() says.
class EditorWindowBase : public ::testing::Test {
protected:
    virtual Embedding embedding() const = 0;

    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(layout.load(std::filesystem::path(AMBREL_TEST_BUNDLE) / "Contents" / "Resources" / "ambrelvst3.uidesc", error)) << error;
        module = loadBundle();
        ASSERT_TRUE(module);
    }

    // Opens the editor and waits until it has drawn itself.
    std::unique_ptr<OpenEditor> open()
    {
        auto editor = std::make_unique<OpenEditor>(module, embedding());
        EXPECT_TRUE(editor->opened) << editor->error;
        if (editor->opened)
            editor->host->pump(kSettle);
        return editor;
    }

    PixelRect pixels(const ui::Rect& r, double zoom = kDefaultZoom) const { return toPixels(r, zoom); }

    // Chooses zoom item `index` (0 is 66%) from the menu of the panel's
    // background, in an editor at the default zoom; answers what went wrong.
    std::string chooseZoomOnBackground(EditorHost& host, std::size_t index) const
    {
        const ui::Point p = layout.backgroundPoints().front();
        return chooseZoom(host, static_cast<int>(p.x * kDefaultZoom), static_cast<int>(p.y * kDefaultZoom), index);
    }

    ui::Rect customView(const std::string& name, const std::string& tag = {}) const
    {
        const auto rect = layout.customView(name, tag);
        EXPECT_TRUE(rect) << "no custom view \"" << name << "\" " << tag << " in the \"Editor\" template";
        return rect.value_or(ui::Rect{});
    }

    // Saves "<name>.png" for the plain host and "<name>-xembed.png" for the
    // XEmbed one (the two run side by side).
    void saveScreenshot(const RgbImage& image, const std::string& name) const
    {
        const std::string fileName = name + (embedding() == Embedding::kXEmbed ? "-xembed" : "") + ".png";
        std::string error;
        EXPECT_TRUE(image.writePng(screenshotDirectory() / fileName, error)) << error;
    }

    EditorLayout layout;
    std::shared_ptr<Module> module;
};

class EditorWindow : public EditorWindowBase, public ::testing::WithParamInterface<Embedding> {
protected:
    Embedding embedding() const override { return GetParam(); }
};

// Cases of their own, each run in both embeddings.
template <class Case>
class EditorWindowWith : public EditorWindowBase, public ::testing::WithParamInterface<std::tuple<Case, Embedding>> {
protected:
    const Case& testCase() const { return std::get<0>(this->GetParam()); }
    Embedding embedding() const override { return std::get<1>(this->GetParam()); }
};

// "<case>_<embedding>" from a case's own name.
template <class Case, class Name>
auto caseNames(Name name)
{
    return [name](const ::testing::TestParamInfo<std::tuple<Case, Embedding>>& info) {
        return name(std::get<0>(info.param)) + "_" + embeddingName(std::get<1>(info.param));
    };
}

// The popups (menus) on the screen once there are as many as expected (waiting
// at most a second), after another 100 ms in which they draw themselves.
std::vector<ScreenRect> settledPopups(EditorHost& host, std::size_t expected)
{
    std::vector<ScreenRect> popups;
    for (int i = 0; i < 20; ++i) {
        popups = host.window()->popupWindows();
        if (popups.size() == expected)
            break;
        host.pump(50ms);
    }
    host.pump(100ms);
    return host.window()->popupWindows();
}

// One row of a popup menu that lights up under the pointer: the pointer
// heights, relative to the menu's top, over which it stays lit.
struct MenuRow {
    int firstY;
    int lastY;
};

// The rows of a popup menu that light up under the pointer, top to bottom:
// the pointer moves down the middle of the menu in steps of 2 pixels and the
// menu is read back from the screen after each step. A row is a run of steps
// over which the same band of the menu (by its top edge) differs from the
// menu as it opened; headings and gaps do not light up.
std::vector<MenuRow> selectableRows(EditorHost& host, const ScreenRect& menu)
{
    const ScreenRect window = host.window()->geometry();
    const RgbImage unlit = host.window()->captureScreen(menu);
    const auto differs = [](ambrel::host::Rgb a, ambrel::host::Rgb b) {
        return std::abs(a.r - b.r) > 16 || std::abs(a.g - b.g) > 16 || std::abs(a.b - b.b) > 16;
    };
    std::vector<MenuRow> rows;
    int litTop = -1;
    for (int y = 1; y < menu.height - 1; y += 2) {
        host.movePointer(menu.x - window.x + menu.width / 2, menu.y - window.y + y);
        const RgbImage now = host.window()->captureScreen(menu);
        int top = -1;
        for (int py = 0; py < now.height() && top < 0; ++py)
            for (int px = 0; px < now.width() && top < 0; ++px)
                if (differs(now.pixel(px, py), unlit.pixel(px, py)))
                    top = py;
        if (top >= 0 && top == litTop)
            rows.back().lastY = y;
        else if (top >= 0)
            rows.push_back(MenuRow{y, y});
        litTop = top;
    }
    return rows;
}

// Chooses zoom item `index` (0 is 66%) from the context menu that a right
// click at (x, y) of the window opens. The menu offers the "UI Zoom" items
// 66%, 80%, 100% and 133% in this order, inline below a heading or in a
// submenu of their own. Answers what went wrong, or nothing.
std::string chooseZoom(EditorHost& host, int x, int y, std::size_t index)
{
    host.movePointer(x, y);
    host.pressButton(kRightButton);
    host.releaseButton(kRightButton);
    const ScreenRect window = host.window()->geometry();
    std::vector<ScreenRect> popups = settledPopups(host, 1);
    if (popups.size() != 1u)
        return "a right click opened no popup menu";
    std::vector<MenuRow> rows = selectableRows(host, popups.back());
    if (rows.size() == 1) {
        // A "UI Zoom" item that opens a submenu, on hovering or on a click.
        host.movePointer(popups.back().x - window.x + popups.back().width / 2,
                         popups.back().y - window.y + (rows[0].firstY + rows[0].lastY) / 2);
        popups = settledPopups(host, 2);
        if (popups.size() < 2) {
            host.pressButton(kLeftButton);
            host.releaseButton(kLeftButton);
            popups = settledPopups(host, 2);
        }
        if (popups.size() != 2u)
            return "the \"UI Zoom\" submenu did not open";
        rows = selectableRows(host, popups.back()); // the newest is on top
    }
    if (rows.size() != 4u)
        return "the zoom menu does not offer four factors";
    const ScreenRect zoomMenu = popups.back();
    host.movePointer(zoomMenu.x - window.x + zoomMenu.width / 2,
                     zoomMenu.y - window.y + (rows[index].firstY + rows[index].lastY) / 2);
    host.pressButton(kLeftButton);
    host.releaseButton(kLeftButton);
    host.pump(kSettle);
    if (!settledPopups(host, 0).empty())
        return "choosing a zoom left the menu open";
    return {};
}

} // namespace

TEST(EditorFactory, OnlyTheVariantWithUIOffersAnEditorNamedEditor)
{
    auto module = loadBundle();
    ASSERT_TRUE(module);
    {
        auto plain = createInstance(module, "Ambrel Synth no UI");
        ASSERT_TRUE(plain);
        EXPECT_FALSE(createEditorView(*plain));
    }
    auto withUI = createInstance(module, "Ambrel Synth");
    ASSERT_TRUE(withUI);
    IPtr<IPlugView> view = createEditorView(*withUI);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_NE(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultTrue);
    // View names are compared exactly.
    EXPECT_FALSE(owned(withUI->controller().createView("Editor")));
    EXPECT_FALSE(owned(withUI->controller().createView("")));
}

TEST_P(EditorWindow, OpensAtThreeTimesTheLayoutAndDraws)
{
    auto editor = open();
    ASSERT_TRUE(editor->opened);
    const ui::Rect& t = layout.templateRect();
    const int width = static_cast<int>(std::lround(t.width() * kDefaultZoom));
    const int height = static_cast<int>(std::lround(t.height() * kDefaultZoom));
    EXPECT_EQ(editor->initialSize.getWidth(), width);
    EXPECT_EQ(editor->initialSize.getHeight(), height);
    ViewRect now;
    ASSERT_EQ(editor->host->view()->getSize(&now), kResultOk);
    EXPECT_EQ(now.getWidth(), width);
    EXPECT_EQ(now.getHeight(), height);
    const ScreenRect window = editor->host->window()->geometry();
    EXPECT_EQ(window.width, width);
    EXPECT_EQ(window.height, height);
    EXPECT_GE(editor->host->window()->childCount(), 1) << "the editor embedded no window";
    EXPECT_TRUE(editor->host->resizeRequests().empty()) << "the editor asked to resize while opening at its own size";
    EXPECT_GE(editor->host->runLoop().eventHandlerCount() + editor->host->runLoop().timerCount(), 1u)
        << "the editor registered nothing with the host's run loop";

    const RgbImage shot = editor->capture();
    saveScreenshot(shot, "editor-100");
    EXPECT_GE(shot.distinctColours(), 64u) << "the editor looks blank";
    EXPECT_LT(blackPixels(shot), area(shot) / 2) << "most of the editor window is black";

    // Every OpenGL view has drawn: no black, and the envelope glow and handles are orange.
    for (const char* tag : {"EG 1.Attack", "EG 2.Attack", "EG 3.Attack"}) {
        const auto rect = layout.customView("CADSRView", tag);
        if (!rect)
            continue; // the layout may show fewer envelopes; EG 1 is required below
        const RgbImage view = shot.crop(pixels(*rect));
        EXPECT_LT(blackPixels(view), area(view) / 100) << tag << ": the envelope view is black";
        EXPECT_GE(orangePixels(view), 50u) << tag << ": no orange in the envelope view";
    }
    EXPECT_TRUE(layout.customView("CADSRView", "EG 1.Attack"));
    const RgbImage filter = shot.crop(pixels(customView("CVCFView")));
    ASSERT_FALSE(filter.empty());
    EXPECT_LT(blackPixels(filter), area(filter) / 100) << "the filter view is black";
    EXPECT_GE(filter.distinctColours(), 16u) << "the filter view shows no curve";
}

TEST_P(EditorWindow, ContextMenuOpensAndClosesAndZoomsTo66Percent)
{
    auto editor = open();
    ASSERT_TRUE(editor->opened);
    EditorHost& host = *editor->host;
    const std::vector<ui::Point> background = layout.backgroundPoints();
    ASSERT_FALSE(background.empty()) << "the layout has no free background to click on";
    const int x = static_cast<int>(background.front().x * kDefaultZoom);
    const int y = static_cast<int>(background.front().y * kDefaultZoom);
    ASSERT_TRUE(host.window()->popupWindows().empty());

    const auto rightClick = [&] {
        host.movePointer(x, y);
        host.pressButton(kRightButton);
        host.releaseButton(kRightButton);
    };

    // Escape closes the menu.
    rightClick();
    auto popups = settledPopups(host, 1);
    ASSERT_EQ(popups.size(), 1u) << "a right click opened no popup menu";
    host.typeKey(XK_Escape);
    EXPECT_TRUE(settledPopups(host, 0).empty()) << "Escape left the menu open";

    // So does a click outside it.
    rightClick();
    popups = settledPopups(host, 1);
    ASSERT_EQ(popups.size(), 1u);
    const ScreenRect menu = popups.front();
    const ScreenRect window = host.window()->geometry();
    // A background point of the editor away from the menu.
    const auto outside = std::find_if(background.begin(), background.end(), [&](const ui::Point& p) {
        const int px = window.x + static_cast<int>(p.x * kDefaultZoom);
        const int py = window.y + static_cast<int>(p.y * kDefaultZoom);
        return px < menu.x - 20 || px > menu.x + menu.width + 20 || py < menu.y - 20 || py > menu.y + menu.height + 20;
    });
    ASSERT_NE(outside, background.end()) << "no background outside the menu to click on";
    host.movePointer(static_cast<int>(outside->x * kDefaultZoom), static_cast<int>(outside->y * kDefaultZoom));
    host.pressButton(kLeftButton);
    host.releaseButton(kLeftButton);
    EXPECT_TRUE(settledPopups(host, 0).empty()) << "a click outside left the menu open";
    EXPECT_TRUE(editor->handler->calls.empty()) << "closing the menu edited a parameter";
    EXPECT_TRUE(host.resizeRequests().empty());

    // The first of the zoom items is 66%.
    const std::string failure = chooseZoom(host, x, y, 0);
    ASSERT_TRUE(failure.empty()) << failure;

    const ui::Rect& t = layout.templateRect();
    const int width = static_cast<int>(std::lround(t.width() * 2.0));
    const int height = static_cast<int>(std::lround(t.height() * 2.0));
    ASSERT_EQ(host.resizeRequests().size(), 1u) << "choosing 66% asked for no (or several) resizes";
    const auto& request = host.resizeRequests().back();
    EXPECT_EQ(request.rect.getWidth(), width);
    EXPECT_EQ(request.rect.getHeight(), height);
    EXPECT_EQ(request.onSizeResult, kResultOk);
    ViewRect now;
    ASSERT_EQ(host.view()->getSize(&now), kResultOk);
    EXPECT_EQ(now.getWidth(), width);
    EXPECT_EQ(now.getHeight(), height);
    EXPECT_TRUE(editor->handler->calls.empty()) << "zooming edited a parameter";

    const RgbImage shot = editor->capture();
    saveScreenshot(shot, "editor-66");
    EXPECT_EQ(shot.width(), width);
    EXPECT_GE(shot.distinctColours(), 64u);
    const RgbImage envelope = shot.crop(pixels(customView("CADSRView", "EG 1.Attack"), 2.0));
    EXPECT_GE(orangePixels(envelope), 50u) << "the envelope view did not redraw at the new zoom";
    EXPECT_LT(blackPixels(envelope), area(envelope) / 100);
}

namespace {

// The envelope view's geometry, in device pixels of its OpenGL viewport with
// the origin at the lower-left corner, for the handle positions and the values
// a horizontal drag of the attack handle gives.
struct EnvelopeGeometry {
    int width;
    int height;
    float margin;
    float innerWidth;
    float innerHeight;

    EnvelopeGeometry(int w, int h)
        : width(w), height(h), margin(static_cast<float>(std::lround(static_cast<float>(w) / 33.0f))),
          innerWidth(static_cast<float>(w) - 2 * margin), innerHeight(static_cast<float>(h) - 2 * margin)
    {
    }

    float top() const { return margin + innerHeight; }
    float segment() const { return 0.28f * innerWidth; }
    float attackX(float a) const { return margin + 0.28f * a * innerWidth; }
    float releaseEndX(float a, float d, float r) const { return margin + (0.28f * (a + d + r) + 0.16f) * innerWidth; }

    // Dragging the attack handle by dx: the handle may not pass the start, the
    // end of release may not pass the right end, the attack may not exceed one
    // segment.
    float attackAfterDrag(float a, float d, float r, float dx) const
    {
        float delta = dx;
        const float downX = attackX(a);
        if (downX + delta < margin)
            delta = margin - downX;
        const float rightEnd = margin + innerWidth;
        if (rightEnd < delta + releaseEndX(a, d, r))
            delta = rightEnd - releaseEndX(a, d, r);
        if (downX + delta - margin > segment())
            delta = segment() - downX + margin;
        return (downX + delta - margin) / segment();
    }
};

struct AttackDrag {
    const char* name;
    std::optional<double> start; // set by the host before the drag; the default otherwise
    int dx;                      // device pixels, right positive
};

void PrintTo(const AttackDrag& drag, std::ostream* os)
{
    *os << drag.name;
}

} // namespace

class EditorAttackDrag : public EditorWindowWith<AttackDrag> {};

TEST_P(EditorAttackDrag, EditsOnlyEG1AttackThroughTheHost)
{
    const AttackDrag& drag = testCase();
    auto editor = open();
    ASSERT_TRUE(editor->opened);
    EditorHost& host = *editor->host;
    ASSERT_EQ(layout.description().getTagForName("EG 1.Attack"), static_cast<int32_t>(kEg1Attack));
    if (drag.start) {
        editor->controller().setParamNormalized(kEg1Attack, *drag.start);
        host.pump(kSettle);
    }
    EXPECT_TRUE(editor->handler->calls.empty()) << "opening or a host change reported an edit back to the host";
    editor->handler->calls.clear();

    const auto a = static_cast<float>(editor->controller().getParamNormalized(kEg1Attack));
    const auto d = static_cast<float>(editor->controller().getParamNormalized(kEg1Attack + 1));
    const auto r = static_cast<float>(editor->controller().getParamNormalized(kEg1Attack + 3));
    const PixelRect view = pixels(customView("CADSRView", "EG 1.Attack"));
    ASSERT_GT(view.width, 66);
    const EnvelopeGeometry g(view.width, view.height);

    // The attack handle's centre on the screen: y from the bottom in the view.
    const int pressX = view.x + static_cast<int>(std::lround(g.attackX(a)));
    const int pressY = view.y + view.height - static_cast<int>(std::lround(g.top()));
    host.movePointer(pressX, pressY);
    host.pressButton(kLeftButton);
    constexpr int kSteps = 4;
    for (int step = 1; step <= kSteps; ++step)
        host.movePointer(pressX + drag.dx * step / kSteps, pressY);
    host.releaseButton(kLeftButton);
    host.pump(kSettle);

    const auto& calls = editor->handler->calls;
    ASSERT_GE(calls.size(), 3u) << "the drag reported no complete edit";
    for (const auto& call : calls)
        EXPECT_EQ(call.tag, kEg1Attack) << "an edit of another parameter";
    EXPECT_EQ(calls.front().kind, RecordingComponentHandler::Kind::kBegin);
    EXPECT_EQ(calls.back().kind, RecordingComponentHandler::Kind::kEnd);
    for (std::size_t i = 1; i + 1 < calls.size(); ++i)
        EXPECT_EQ(calls[i].kind, RecordingComponentHandler::Kind::kPerform) << "call " << i;

    const auto expected = static_cast<double>(g.attackAfterDrag(a, d, r, static_cast<float>(drag.dx)));
    const double tolerance = 1.0 / static_cast<double>(g.segment());
    const double last = calls[calls.size() - 2].value;
    RecordProperty("attack_expected", std::to_string(expected));
    RecordProperty("attack_reported", std::to_string(last));
    RecordProperty("performed_edits", std::to_string(calls.size() - 2));
    EXPECT_NEAR(last, expected, tolerance) << "attack from " << a << " dragged by " << drag.dx << " px";
    EXPECT_NEAR(editor->controller().getParamNormalized(kEg1Attack), last, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Drags, EditorAttackDrag,
                         ::testing::Combine(::testing::Values(AttackDrag{"FromTheDefaultRight31", std::nullopt, 31},
                                                              AttackDrag{"FromHighLeft31", 0.8, -31},
                                                              AttackDrag{"PastTheFullSegment", 0.95, 31},
                                                              AttackDrag{"PastTheStart", 0.1, -31}),
                                            kEmbeddings),
                         caseNames<AttackDrag>([](const AttackDrag& drag) { return std::string(drag.name); }));

TEST_P(EditorWindow, HostCutoffChangesRedrawTheFilterView)
{
    auto editor = open();
    ASSERT_TRUE(editor->opened);
    const PixelRect region = pixels(customView("CVCFView"));
    const double original = editor->controller().getParamNormalized(kVcfCutoff);
    const RgbImage before = editor->capture().crop(region);

    editor->controller().setParamNormalized(kVcfCutoff, original > 0.5 ? 0.2 : 0.8);
    const RgbImage changed = editor->capture().crop(region);
    EXPECT_GT(changed.countDifferences(before, 16), area(before) / 100) << "the filter curve did not move";

    editor->controller().setParamNormalized(kVcfCutoff, original);
    const RgbImage back = editor->capture().crop(region);
    EXPECT_LE(back.countDifferences(before, 16), area(before) / 1000) << "the curve did not come back";
    EXPECT_TRUE(editor->handler->calls.empty()) << "a host change was reported back as an edit";
}

TEST_P(EditorWindow, ModFxModeRelabelsItsThirdControl)
{
    auto editor = open();
    ASSERT_TRUE(editor->opened);
    const PixelRect region = pixels(customView("Mix|Resonance"));
    ASSERT_GT(region.width, 0);
    const auto shoot = [&](double mode) {
        editor->controller().setParamNormalized(kModFxMode, mode);
        return editor->capture().crop(region);
    };
    const RgbImage chorus = shoot(0.0);
    const RgbImage phaser = shoot(1.0);
    EXPECT_GT(phaser.countDifferences(chorus, 16), 10u) << "the label did not change for the phaser";
    EXPECT_GE(chorus.distinctColours(), 2u) << "no text in the label";
    EXPECT_EQ(shoot(0.0).countDifferences(chorus, 16), 0u) << "back to chorus: the label differs from before";
    EXPECT_EQ(shoot(0.5).countDifferences(phaser, 16), 0u) << "0.5 is the phaser: the label differs from 1.0";
    EXPECT_TRUE(editor->handler->calls.empty());
}

namespace {

struct SteppedSlider {
    const char* slider;  // control tag name of the slider
    ParamID value;       // its parameter
    ParamID tempoSync;   // the switch that makes it stepped
    int steps;
};

void PrintTo(const SteppedSlider& s, std::ostream* os)
{
    *os << s.slider;
}

} // namespace

class EditorSteppedSlider : public EditorWindowWith<SteppedSlider> {};

// With tempo sync on, a rate or delay-time slider shows its value in the
// middle of one of n equal bins (with bin marks); values inside one bin look
// the same. Off again, it is continuous. The parameter values stay as set.
TEST_P(EditorSteppedSlider, TempoSyncShowsTheSliderInBins)
{
    const SteppedSlider& c = testCase();
    auto editor = open();
    ASSERT_TRUE(editor->opened);
    const auto rect = layout.control("Slider", c.slider);
    ASSERT_TRUE(rect) << "no slider for " << c.slider;
    const PixelRect region = pixels(*rect);
    IEditController& controller = editor->controller();
    const auto shoot = [&](ParamID tag, double value) {
        controller.setParamNormalized(tag, value);
        return editor->capture().crop(region);
    };
    // Two values in bin 2: near its low edge and near its high edge.
    const double low = 2.1 / c.steps;
    const double high = 2.8 / c.steps;

    const RgbImage continuous = shoot(c.value, low);
    const RgbImage stepped = shoot(c.tempoSync, 1.0);
    EXPECT_GT(stepped.countDifferences(continuous, 16), 10u) << "tempo sync did not change the slider";
    EXPECT_EQ(shoot(c.value, high).countDifferences(stepped, 16), 0u) << "a value in the same bin moved the handle";
    EXPECT_NEAR(controller.getParamNormalized(c.value), high, 1e-9) << "the stepped display changed the value";
    const RgbImage continuousHigh = shoot(c.tempoSync, 0.0);
    EXPECT_GT(continuousHigh.countDifferences(stepped, 16), 10u) << "tempo sync off left the slider stepped";
    EXPECT_GT(continuousHigh.countDifferences(continuous, 16), 10u) << "the continuous handle did not follow the value";
    EXPECT_EQ(shoot(c.value, low).countDifferences(continuous, 16), 0u);
    EXPECT_TRUE(editor->handler->calls.empty());
}

INSTANTIATE_TEST_SUITE_P(
    TempoSync, EditorSteppedSlider,
    ::testing::Combine(
        ::testing::Values(SteppedSlider{"LFO 1.Rate", tables::param::lfo1::rate.tag,
                                        tables::param::lfo1::tempoSync.tag, 11},
                          SteppedSlider{"LFO 2.Rate", tables::param::lfo2::rate.tag,
                                        tables::param::lfo2::tempoSync.tag, 11},
                          SteppedSlider{"Delay.Time L", tables::param::delay::timeL.tag,
                                        tables::param::delay::tempoSync.tag, 9},
                          SteppedSlider{"Delay.Time R", tables::param::delay::timeR.tag,
                                        tables::param::delay::tempoSync.tag, 9}),
        kEmbeddings),
    caseNames<SteppedSlider>([](const SteppedSlider& slider) {
        std::string name = slider.slider;
        std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); },
                        '_');
        return name;
    }));

TEST_P(EditorWindow, OpensAndClosesTenTimesOnOneInstance)
{
    auto instance = createInstance(module, "Ambrel Synth");
    ASSERT_TRUE(instance);
    auto host = EditorHost::create(nullptr, embedding());
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        IPtr<IPlugView> view = createEditorView(*instance);
        ASSERT_TRUE(view);
        std::string error;
        ASSERT_TRUE(host->open(view, error)) << error;
        view = nullptr; // the host holds the only reference
        host->pump(100ms);
        EXPECT_GE(host->window()->childCount(), 1);
        if (round == 9) {
            const RgbImage shot = settledCapture(*host);
            EXPECT_GE(orangePixels(shot.crop(pixels(customView("CADSRView", "EG 1.Attack")))), 50u)
                << "the tenth editor did not draw its envelope";
        }
        host->close();
        host->pump(20ms);
        EXPECT_EQ(host->runLoop().eventHandlerCount(), 0u) << "a closed editor left an event handler registered";
        EXPECT_EQ(host->runLoop().timerCount(), 0u) << "a closed editor left a timer running";
    }
    host = nullptr;
    instance.reset();
}

namespace {
enum class CloseOrder { kFirstOpenedFirst, kLastOpenedFirst };
}

class EditorPair : public EditorWindowWith<CloseOrder> {};

TEST_P(EditorPair, TwoInstancesDrawAtOnceAndCloseInEitherOrder)
{
    // One host run loop for both, as in a real host; the windows overlap, and
    // each is raised in turn: it must redraw what the other covered.
    auto loop = std::make_shared<HostRunLoop>();
    auto first = std::make_unique<OpenEditor>(module, embedding(), loop, 0, 0);
    ASSERT_TRUE(first->opened) << first->error;
    auto second = std::make_unique<OpenEditor>(module, embedding(), loop, 40, 30);
    ASSERT_TRUE(second->opened) << second->error;
    const PixelRect envelope = pixels(customView("CADSRView", "EG 1.Attack"));

    const auto drawsAfterRaise = [&](OpenEditor& editor) {
        editor.host->window()->raise();
        return orangePixels(editor.capture().crop(envelope)) >= 50u;
    };
    EXPECT_TRUE(drawsAfterRaise(*first)) << "the first editor is not drawn";
    EXPECT_TRUE(drawsAfterRaise(*second)) << "the second editor is not drawn";
    EXPECT_TRUE(drawsAfterRaise(*first)) << "the first editor did not redraw when raised again";

    std::unique_ptr<OpenEditor>& closing = testCase() == CloseOrder::kFirstOpenedFirst ? first : second;
    std::unique_ptr<OpenEditor>& staying = testCase() == CloseOrder::kFirstOpenedFirst ? second : first;
    closing.reset();
    staying->host->pump(kSettle);
    EXPECT_TRUE(drawsAfterRaise(*staying)) << "the editor left open stopped drawing";
    EXPECT_GE(loop->eventHandlerCount() + loop->timerCount(), 1u)
        << "closing one editor withdrew the other's run loop registrations";
    staying.reset();
    EXPECT_EQ(loop->eventHandlerCount(), 0u);
    EXPECT_EQ(loop->timerCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Orders, EditorPair,
                         ::testing::Combine(::testing::Values(CloseOrder::kFirstOpenedFirst,
                                                              CloseOrder::kLastOpenedFirst),
                                            kEmbeddings),
                         caseNames<CloseOrder>([](CloseOrder order) {
                             return std::string(order == CloseOrder::kFirstOpenedFirst ? "FirstOpenedFirst"
                                                                                       : "LastOpenedFirst");
                         }));

class EditorInXEmbedHost : public EditorWindowBase {
protected:
    Embedding embedding() const override { return Embedding::kXEmbed; }
};

// What only the XEmbed host does: its focus and activation messages move the
// X input focus to the editor's window and back, and its "mapped" flag hides
// and shows the editor.
TEST_F(EditorInXEmbedHost, FollowsTheHostsFocusActivationAndMappedFlag)
{
    auto editor = open();
    ASSERT_TRUE(editor->opened);
    EditorHost& host = *editor->host;
    ASSERT_NE(host.xembed(), nullptr);
    XEmbedEmbedder& embedder = *host.xembed();
    EXPECT_EQ(embedder.clientVersion(), 0);
    EXPECT_EQ(embedder.clientFlags(), XEmbedEmbedder::kMappedFlag);
    EXPECT_TRUE(embedder.clientViewable());
    const auto client = embedder.client();
    // Embedding ends with the window active and the editor focused.
    EXPECT_EQ(embedder.inputFocus(), client) << "the focused editor did not take the input focus";

    const auto settle = [&] { host.pump(100ms); };
    embedder.setFocus(false);
    settle();
    EXPECT_NE(embedder.inputFocus(), client) << "the editor kept the input focus after the focus-out";
    // Focused in an inactive window: the input focus waits for the activation.
    embedder.setWindowActive(false);
    embedder.setFocus(true);
    settle();
    EXPECT_NE(embedder.inputFocus(), client) << "the editor took the input focus of an inactive window";
    embedder.setWindowActive(true);
    settle();
    EXPECT_EQ(embedder.inputFocus(), client) << "the activation did not give the focused editor the input focus";

    const RgbImage shown = editor->capture();
    embedder.setMappedFlag(false);
    const RgbImage hidden = editor->capture();
    EXPECT_FALSE(embedder.clientViewable()) << "clearing the mapped flag left the editor mapped";
    EXPECT_GT(blackPixels(hidden), area(hidden) * 99 / 100) << "the hidden editor is still on the screen";
    embedder.setMappedFlag(true);
    const RgbImage again = editor->capture();
    EXPECT_TRUE(embedder.clientViewable()) << "setting the mapped flag did not map the editor again";
    EXPECT_LE(again.countDifferences(shown, 16), area(shown) / 1000) << "the editor shown again is not redrawn";
    EXPECT_TRUE(editor->handler->calls.empty());
}

namespace {
using CallKind = RecordingComponentHandler::Kind;

void PrintTo(CallKind kind, std::ostream* os)
{
    *os << (kind == CallKind::kBegin ? "begin" : kind == CallKind::kPerform ? "perform" : "end");
}

// The normalized value a text means to the controller, as the field reads it.
std::optional<ParamValue> valueOfText(IEditController& controller, ParamID tag, const std::string& text)
{
    String128 wide{};
    for (std::size_t i = 0; i < text.size() && i < 127; ++i)
        wide[i] = static_cast<TChar>(text[i]);
    ParamValue value = -1;
    if (controller.getParamValueByString(tag, wide, value) != kResultOk)
        return std::nullopt;
    return value;
}

// The kinds of the recorded host calls, in order.
std::vector<CallKind> kinds(const std::vector<RecordingComponentHandler::Call>& calls)
{
    std::vector<CallKind> out;
    for (const auto& call : calls)
        out.push_back(call.kind);
    return out;
}
} // namespace

// A click without movement on a knob or a slider edits nothing: no empty
// begin/end gesture reaches the host.
TEST_P(EditorWindow, ClickWithoutMovementSendsNoGesture)
{
    auto editor = open();
    ASSERT_TRUE(editor->opened);
    EditorHost& host = *editor->host;
    for (const auto& [viewClass, tag] : {std::pair{"Knob", "VCF.Cutoff"}, std::pair{"Slider", "MIX.Noise"}}) {
        const auto rect = layout.control(viewClass, tag);
        ASSERT_TRUE(rect) << tag;
        const PixelRect r = pixels(*rect);
        host.movePointer(r.x + r.width / 2, r.y + r.height / 3);
        host.pressButton(kLeftButton);
        host.releaseButton(kLeftButton);
        host.pump(kSettle);
        EXPECT_TRUE(editor->handler->calls.empty()) << tag << ": a click without movement sent a gesture";
        editor->handler->calls.clear();
    }
}

// A burst of wheel notches is one gesture, ended after a short pause; the
// next burst is a gesture of its own.
TEST_P(EditorWindow, WheelBurstIsOneGesture)
{
    auto editor = open();
    ASSERT_TRUE(editor->opened);
    EditorHost& host = *editor->host;
    const auto rect = layout.control("Knob", "VCF.Cutoff");
    ASSERT_TRUE(rect);
    const PixelRect r = pixels(*rect);
    host.movePointer(r.x + r.width / 2, r.y + r.height / 3);
    const double before = editor->controller().getParamNormalized(kVcfCutoff);
    const auto burst = [&](unsigned button) {
        for (int notch = 0; notch < 4; ++notch) {
            host.pressButton(button);
            host.releaseButton(button);
        }
    };
    burst(4); // up
    const std::vector<CallKind> oneBurst{CallKind::kBegin, CallKind::kPerform, CallKind::kPerform,
                                         CallKind::kPerform, CallKind::kPerform, CallKind::kEnd};
    host.pump(kSettle + 1000ms); // past the pause that ends the gesture
    EXPECT_EQ(kinds(editor->handler->calls), oneBurst);
    EXPECT_NEAR(editor->controller().getParamNormalized(kVcfCutoff), before + 0.04, 1e-6);
    editor->handler->calls.clear();

    burst(5); // down again
    host.pump(kSettle + 1000ms);
    EXPECT_EQ(kinds(editor->handler->calls), oneBurst);
    EXPECT_NEAR(editor->controller().getParamNormalized(kVcfCutoff), before, 1e-6);
    for (const auto& call : editor->handler->calls)
        EXPECT_EQ(call.tag, kVcfCutoff);
}

namespace {
// Columns (from the left) over which two pictures of one size differ.
int differingColumns(const RgbImage& a, const RgbImage& b)
{
    int columns = 0;
    for (int x = 0; x < a.width(); ++x) {
        bool differs = false;
        for (int y = 0; y < a.height() && !differs; ++y) {
            const auto p = a.pixel(x, y);
            const auto q = b.pixel(x, y);
            differs = std::abs(p.r - q.r) > 16 || std::abs(p.g - q.g) > 16 || std::abs(p.b - q.b) > 16;
        }
        columns += differs ? 1 : 0;
    }
    return columns;
}
} // namespace

// The value text of a slider appears whole while the pointer is over it and is
// gone once the pointer has left: a vertical slider's text column beside it,
// a horizontal slider's text inside it.
TEST_P(EditorWindow, SliderValueTextIsDrawnWholeAndRemovedOnLeave)
{
    auto editor = open();
    ASSERT_TRUE(editor->opened);
    EditorHost& host = *editor->host;
    const ui::Point away = layout.backgroundPoints().front();
    for (const char* tag : {"VCA.Level", "LFO 1.Rate"}) {
        SCOPED_TRACE(tag);
        const auto rect = layout.control("Slider", tag);
        ASSERT_TRUE(rect);
        const bool vertical = rect->height() > rect->width();
        // The slider and 20 units around it.
        const PixelRect region = pixels(ui::Rect{rect->left - 20, rect->top - 20, rect->right + 20, rect->bottom + 20});
        // Beside a vertical slider: the text column; above a horizontal one: nothing may show.
        const PixelRect outside = vertical ? pixels(ui::Rect{rect->right, rect->top, rect->right + 16, rect->bottom})
                                           : pixels(ui::Rect{rect->left, rect->top - 8, rect->right, rect->top});
        const PixelRect inside = pixels(*rect);
        host.movePointer(static_cast<int>(away.x * kDefaultZoom), static_cast<int>(away.y * kDefaultZoom));
        const RgbImage before = editor->capture();

        host.movePointer(inside.x + inside.width / 2, inside.y + inside.height / 2);
        const RgbImage hovered = editor->capture();
        if (vertical) {
            EXPECT_GT(differingColumns(hovered.crop(outside), before.crop(outside)), 6 * 3)
                << "the value text beside the slider is cut off";
        } else {
            EXPECT_EQ(hovered.crop(outside).countDifferences(before.crop(outside), 16), 0u)
                << "the value text is drawn outside the slider";
            EXPECT_GT(differingColumns(hovered.crop(inside), before.crop(inside)), 8 * 3) << "no value text in the slider";
        }

        host.movePointer(static_cast<int>(away.x * kDefaultZoom), static_cast<int>(away.y * kDefaultZoom));
        const RgbImage left = editor->capture();
        EXPECT_EQ(left.crop(region).countDifferences(before.crop(region), 16), 0u)
            << "the value text stayed on the screen after the pointer left";
    }
    EXPECT_TRUE(editor->handler->calls.empty());
}

// The zoom chosen in the menu stays: the controller's next editor opens at
// it, and so does the editor of a new instance given the controller's state.
TEST_P(EditorWindow, ChosenZoomIsKeptAndStoredInTheControllerState)
{
    auto editor = open();
    ASSERT_TRUE(editor->opened);
    EditorHost& host = *editor->host;
    const std::string failure = chooseZoomOnBackground(host, 3);
    ASSERT_TRUE(failure.empty()) << failure;
    const ui::Rect& t = layout.templateRect();
    const int width = static_cast<int>(std::lround(t.width() * 4.0));
    host.close();

    IPtr<IPlugView> again = createEditorView(*editor->instance);
    ASSERT_TRUE(again);
    ViewRect size;
    ASSERT_EQ(again->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), width) << "the reopened editor forgot the chosen zoom";
    std::string error;
    ASSERT_TRUE(host.open(again, error)) << error;
    EXPECT_EQ(host.window()->geometry().width, width);
    host.close();

    IPtr<MemoryStream> state = owned(new MemoryStream());
    ASSERT_EQ(editor->controller().getState(state), kResultOk);
    state->seek(0, IBStream::kIBSeekSet, nullptr);
    auto other = createInstance(module, "Ambrel Synth");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->controller().setState(state), kResultOk);
    IPtr<IPlugView> restored = createEditorView(*other);
    ASSERT_TRUE(restored);
    ASSERT_EQ(restored->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), width) << "the controller state did not carry the zoom";
    EXPECT_TRUE(editor->handler->calls.empty());
}

// A host on a HiDPI screen gives its content scale factor before it opens the
// editor: the first editor opens at the size nearest to 100 % times the scale.
TEST_P(EditorWindow, FirstOpenFollowsTheHostsContentScale)
{
    auto instance = createInstance(module, "Ambrel Synth");
    ASSERT_TRUE(instance);
    IPtr<IPlugView> view = createEditorView(*instance);
    ASSERT_TRUE(view);
    FUnknownPtr<IPlugViewContentScaleSupport> scale(view);
    ASSERT_TRUE(scale) << "the editor does not take the host's content scale";
    EXPECT_EQ(scale->setContentScaleFactor(1.25f), kResultTrue);
    auto host = EditorHost::create(nullptr, embedding());
    std::string error;
    ASSERT_TRUE(host->open(view, error)) << error;
    const ui::Rect& t = layout.templateRect();
    EXPECT_EQ(host->window()->geometry().width, static_cast<int>(std::lround(t.width() * 4.0)));
    host->close();
}

namespace {
// A host's parameter menu: records what the editor adds and where it pops up.
class RecordingContextMenu : public ambrel::host::RefCounted<IContextMenu> {
public:
    struct Entry {
        std::string name;
        int32 tag;
        int32 flags;
        IPtr<IContextMenuTarget> target;
    };
    int32 PLUGIN_API getItemCount() override { return static_cast<int32>(entries.size()); }
    tresult PLUGIN_API getItem(int32, Item&, IContextMenuTarget**) override { return kResultFalse; }
    tresult PLUGIN_API addItem(const Item& item, IContextMenuTarget* target) override
    {
        std::string name;
        for (int i = 0; i < 128 && item.name[i]; ++i)
            name += item.name[i] < 0x80 ? static_cast<char>(item.name[i]) : '~';
        entries.push_back(Entry{name, item.tag, item.flags, target});
        return kResultOk;
    }
    tresult PLUGIN_API removeItem(const Item&, IContextMenuTarget*) override { return kResultFalse; }
    tresult PLUGIN_API popup(UCoord x, UCoord y) override
    {
        popups.push_back({x, y});
        return kResultOk;
    }
    const Entry* find(const std::string& name) const
    {
        for (const Entry& e : entries)
            if (e.name == name)
                return &e;
        return nullptr;
    }
    std::vector<Entry> entries;
    std::vector<std::pair<UCoord, UCoord>> popups;
};

// A component handler that offers parameter menus (IComponentHandler3).
class MenuOfferingHandler : public RecordingComponentHandler, public IComponentHandler3 {
public:
    tresult PLUGIN_API queryInterface(const TUID queried, void** obj) override
    {
        if (FUnknownPrivate::iidEqual(queried, IComponentHandler3::iid)) {
            addRef();
            *obj = static_cast<IComponentHandler3*>(this);
            return kResultOk;
        }
        return RecordingComponentHandler::queryInterface(queried, obj);
    }
    uint32 PLUGIN_API addRef() override { return RecordingComponentHandler::addRef(); }
    uint32 PLUGIN_API release() override { return RecordingComponentHandler::release(); }
    IContextMenu* PLUGIN_API createContextMenu(IPlugView*, const ParamID* paramID) override
    {
        askedFor.push_back(paramID ? static_cast<int64_t>(*paramID) : -1);
        menu = owned(new RecordingContextMenu());
        menu->addRef(); // the caller's reference
        return menu;
    }
    std::vector<int64_t> askedFor;
    IPtr<RecordingContextMenu> menu;
};

} // namespace

// A right click on a control, from a host without parameter menus, opens the
// editor's own menu: "Enter value…", "Reset to default", then the zoom. Over an
// envelope view it opens the menu of the handle's parameter; the click itself
// edits nothing.
TEST_P(EditorWindow, RightClickOnAControlOpensItsMenu)
{
    auto editor = open();
    ASSERT_TRUE(editor->opened);
    EditorHost& host = *editor->host;
    const ScreenRect window = host.window()->geometry();
    const auto cutoff = layout.control("Knob", "VCF.Cutoff");
    ASSERT_TRUE(cutoff);
    const PixelRect knob = pixels(*cutoff);
    const PixelRect envelope = pixels(customView("CADSRView", "EG 1.Attack"));
    const EnvelopeGeometry handles(envelope.width, envelope.height);
    const double cutoffDefault = editor->controller().getParamNormalized(kVcfCutoff);
    editor->controller().setParamNormalized(kVcfCutoff, 0.2);
    host.pump(kSettle);

    struct Case {
        const char* name;
        int x, y;
        ParamID reset;
        double value;
    } cases[] = {
        {"cutoff knob", knob.x + knob.width / 2, knob.y + knob.width / 2, kVcfCutoff, cutoffDefault},
        // Away from the handles: the envelope's attack.
        {"envelope", envelope.x + 2, envelope.y + 2, kEg1Attack, 0.0},
        // On the attack handle (the attack is back at 0.5 below).
        {"attack handle", envelope.x + static_cast<int>(std::lround(handles.attackX(0.5f))),
         envelope.y + envelope.height - static_cast<int>(std::lround(handles.top())), kEg1Attack, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor->controller().setParamNormalized(kEg1Attack, 0.5);
        host.pump(kSettle);
        editor->handler->calls.clear();
        host.movePointer(c.x, c.y);
        host.pressButton(kRightButton);
        host.releaseButton(kRightButton);
        std::vector<ScreenRect> popups = settledPopups(host, 1);
        ASSERT_EQ(popups.size(), 1u) << "no menu opened";
        EXPECT_TRUE(editor->handler->calls.empty()) << "the right click itself edited";
        const std::vector<MenuRow> rows = selectableRows(host, popups.back());
        // "Enter value…", "Reset to default", then the four zoom factors under their heading.
        ASSERT_EQ(rows.size(), 6u);
        host.movePointer(popups.back().x - window.x + popups.back().width / 2,
                         popups.back().y - window.y + (rows[1].firstY + rows[1].lastY) / 2);
        host.pressButton(kLeftButton);
        host.releaseButton(kLeftButton);
        host.pump(kSettle);
        EXPECT_TRUE(settledPopups(host, 0).empty());
        const auto& calls = editor->handler->calls;
        ASSERT_EQ(kinds(calls), (std::vector<CallKind>{CallKind::kBegin, CallKind::kPerform, CallKind::kEnd}));
        for (const auto& call : calls)
            EXPECT_EQ(call.tag, c.reset);
        EXPECT_NEAR(calls[1].value, c.value, 1e-6);
        EXPECT_NEAR(editor->controller().getParamNormalized(c.reset), c.value, 1e-6);
    }
}

// A host with parameter menus is asked for the control's menu, gets the
// editor's items added and pops it up; no menu of the editor's own opens.
TEST_P(EditorWindow, RightClickAsksTheHostForTheParametersMenu)
{
    auto editor = open();
    ASSERT_TRUE(editor->opened);
    EditorHost& host = *editor->host;
    auto handler = owned(new MenuOfferingHandler());
    editor->controller().setComponentHandler(handler);
    const auto cutoff = layout.control("Knob", "VCF.Cutoff");
    ASSERT_TRUE(cutoff);
    const PixelRect knob = pixels(*cutoff);
    host.movePointer(knob.x + knob.width / 2, knob.y + knob.width / 2);
    host.pressButton(kRightButton);
    host.releaseButton(kRightButton);
    host.pump(kSettle);
    EXPECT_TRUE(host.window()->popupWindows().empty()) << "the editor opened a menu of its own";
    ASSERT_EQ(handler->askedFor, (std::vector<int64_t>{kVcfCutoff}));
    ASSERT_TRUE(handler->menu);
    const RecordingContextMenu& menu = *handler->menu;
    ASSERT_EQ(menu.popups.size(), 1u);
    EXPECT_NEAR(menu.popups[0].first, knob.x + knob.width / 2, 3) << "popped up away from the click";
    EXPECT_NEAR(menu.popups[0].second, knob.y + knob.width / 2, 3);

    const RecordingContextMenu::Entry* reset = menu.find("Reset to default");
    ASSERT_NE(reset, nullptr);
    const RecordingContextMenu::Entry* zoom = menu.find("UI Zoom");
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(zoom->flags & IContextMenuItem::kIsGroupStart, IContextMenuItem::kIsGroupStart);
    const RecordingContextMenu::Entry* current = menu.find("100%");
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(current->flags & IContextMenuItem::kIsChecked);
    for (const char* label : {"66%", "80%", "133%"})
        EXPECT_NE(menu.find(label), nullptr) << label;

    editor->controller().setParamNormalized(kVcfCutoff, 0.1);
    ASSERT_TRUE(reset->target);
    EXPECT_EQ(reset->target->executeMenuItem(reset->tag), kResultTrue);
    EXPECT_EQ(kinds(handler->calls), (std::vector<CallKind>{CallKind::kBegin, CallKind::kPerform, CallKind::kEnd}));
    EXPECT_NEAR(editor->controller().getParamNormalized(kVcfCutoff), 0.75, 1e-6);

    // "Enter value…" from the host's menu opens the field on the knob.
    const RecordingContextMenu::Entry* enter = menu.find("Enter value~");
    ASSERT_NE(enter, nullptr);
    handler->calls.clear();
    EXPECT_EQ(enter->target->executeMenuItem(enter->tag), kResultTrue);
    host.pump(100ms);
    host.typeText("2k");
    host.typeKey(XK_Return);
    host.pump(kSettle);
    EXPECT_EQ(kinds(handler->calls), (std::vector<CallKind>{CallKind::kBegin, CallKind::kPerform, CallKind::kEnd}));
    const std::optional<ParamValue> twoKilohertz = valueOfText(editor->controller(), kVcfCutoff, "2k");
    ASSERT_TRUE(twoKilohertz);
    EXPECT_DOUBLE_EQ(editor->controller().getParamNormalized(kVcfCutoff), *twoKilohertz);
    editor->controller().setComponentHandler(editor->handler);
}

// The option menu marks its current entry with a whole check mark, inside the menu.
TEST_P(EditorWindow, OptionMenuCheckMarkIsWhole)
{
    auto editor = open();
    ASSERT_TRUE(editor->opened);
    EditorHost& host = *editor->host;
    const auto rect = layout.control("OptionMenu", "VCA.Modulation Mod Source");
    ASSERT_TRUE(rect);
    const PixelRect menuButton = pixels(*rect);
    host.movePointer(menuButton.x + menuButton.width / 2, menuButton.y + menuButton.height / 2);
    host.pressButton(kLeftButton);
    host.releaseButton(kLeftButton);
    const std::vector<ScreenRect> popups = settledPopups(host, 1);
    ASSERT_EQ(popups.size(), 1u) << "the option menu did not open";
    const RgbImage menu = host.window()->captureScreen(popups.front());
    int left = menu.width();
    int right = -1;
    for (int y = 0; y < menu.height(); ++y) {
        for (int x = 0; x < menu.width() / 4; ++x) {
            if (!isOrange(menu.pixel(x, y)))
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    ASSERT_GE(right, 0) << "no check mark";
    EXPECT_GE(left, static_cast<int>(kDefaultZoom)) << "the check mark runs into the menu's edge";
    EXPECT_GE(right - left + 1, static_cast<int>(2.5 * kDefaultZoom)) << "the check mark is cut";
    host.typeKey(XK_Escape);
    EXPECT_TRUE(settledPopups(host, 0).empty());
    EXPECT_TRUE(editor->handler->calls.empty());
}

namespace {
// The smallest rectangle holding every pixel in which two pictures of one
// size differ (width 0 when they agree).
PixelRect differingArea(const RgbImage& a, const RgbImage& b)
{
    int x0 = a.width(), y0 = a.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const auto p = a.pixel(x, y);
            const auto q = b.pixel(x, y);
            if (std::abs(p.r - q.r) <= 16 && std::abs(p.g - q.g) <= 16 && std::abs(p.b - q.b) <= 16)
                continue;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
    }
    return x1 < 0 ? PixelRect{} : PixelRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}
} // namespace

// The panel's tooltips: none after a short rest, one after about 0.6 s, gone
// on a click and when the pointer leaves; near the window's edges the box is
// moved inside the window.
TEST_P(EditorWindow, TooltipsShowAfterARestAndStayInsideTheWindow)
{
    auto editor = open();
    ASSERT_TRUE(editor->opened);
    EditorHost& host = *editor->host;
    const ScreenRect window = host.window()->geometry();
    const ui::Point away = layout.backgroundPoints().front();
    const auto moveAway = [&] {
        host.movePointer(static_cast<int>(away.x * kDefaultZoom), static_cast<int>(away.y * kDefaultZoom));
    };
    struct Case {
        const char* viewClass;
        const char* tag;
        double atX, atY; // where on the control the pointer rests, as fractions of its size
    } cases[] = {
        {"Knob", "VCF.Cutoff", 0.5, 0.4},
        {"OnOffButton", "Delay.Tempo Sync", 0.9, 0.5}, // near the right edge: moved left
        {"Knob", "Delay.Mix", 0.5, 0.95},              // near the bottom: shown above the pointer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const auto rect = layout.control(c.viewClass, c.tag);
        ASSERT_TRUE(rect);
        const PixelRect r = pixels(*rect);
        moveAway();
        const RgbImage before = editor->capture();
        host.movePointer(r.x + static_cast<int>(r.width * c.atX), r.y + static_cast<int>(r.height * c.atY));
        host.pump(150ms);
        const RgbImage resting = host.window()->capture(); // hovered, no tooltip yet
        host.pump(250ms);
        EXPECT_EQ(host.window()->capture().countDifferences(resting, 16), 0u) << "a tooltip came before 0.6 s";
        host.pump(kSettle + 300ms);
        const RgbImage shown = host.window()->capture();
        const PixelRect tip = differingArea(shown, resting);
        EXPECT_GT(tip.width, 20) << "no tooltip after 1.1 s";
        EXPECT_GT(tip.height, 8);
        EXPECT_GT(tip.x, 0) << "the tooltip runs off the window";
        EXPECT_GT(tip.y, 0);
        EXPECT_LT(tip.x + tip.width, window.width) << "the tooltip runs off the window";
        EXPECT_LT(tip.y + tip.height, window.height) << "the tooltip runs off the window";
        if (c.atY > 0.9) {
            EXPECT_LT(tip.y + tip.height, r.y + static_cast<int>(r.height * c.atY)) << "not above the pointer";
        }

        if (std::string(c.viewClass) == "Knob") {
            // A click hides it (a click without movement edits nothing).
            host.pressButton(kLeftButton);
            host.releaseButton(kLeftButton);
            host.pump(kSettle);
            EXPECT_EQ(host.window()->capture().countDifferences(resting, 16), 0u) << "the tooltip stayed after a click";
        }
        moveAway();
        host.pump(kSettle);
        EXPECT_EQ(host.window()->capture().crop(tip).countDifferences(before.crop(tip), 16), 0u)
            << "the tooltip stayed after the pointer left";
    }
    EXPECT_TRUE(editor->handler->calls.empty());
}

// At 66 % the captions are about 6.5 px tall. Their stems stay apart: in
// "SVF II" the two I are two sharp columns with a dark one between them, not
// a grey bar that reads as "III".
TEST_P(EditorWindow, SmallTextKeepsItsStemsApartAt66Percent)
{
    auto editor = open();
    ASSERT_TRUE(editor->opened);
    EditorHost& host = *editor->host;
    const std::string failure = chooseZoomOnBackground(host, 0);
    ASSERT_TRUE(failure.empty()) << failure;
    host.movePointer(0, 0);
    const auto rect = layout.control("SegmentButton", "VCF.Type");
    ASSERT_TRUE(rect);
    // "SVF II" is the middle one of the three segments, not lit ("SVF I" is).
    ASSERT_NEAR(editor->controller().getParamNormalized(tables::param::vcf::type.tag), 0.0, 1e-9);
    const double third = rect->width() / 3;
    const RgbImage segment = editor->capture().crop(
        pixels(ui::Rect{rect->left + third + 1, rect->top + 1, rect->left + 2 * third - 1, rect->bottom - 1}, 2.0));
    ASSERT_FALSE(segment.empty());
    // Ink of a column: its brightest green above the segment's ground.
    const int ground = segment.pixel(0, 0).g;
    std::vector<int> ink(static_cast<std::size_t>(segment.width()), 0);
    for (int x = 0; x < segment.width(); ++x)
        for (int y = 0; y < segment.height(); ++y)
            ink[static_cast<std::size_t>(x)] = std::max(ink[static_cast<std::size_t>(x)], segment.pixel(x, y).g - ground);
    int full = 0;
    for (int v : ink)
        full = std::max(full, v);
    ASSERT_GT(full, 80) << "no text in the segment";
    // Runs of strongly inked columns, left to right.
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < segment.width(); ++x) {
        if (ink[static_cast<std::size_t>(x)] * 10 < full * 6)
            continue;
        if (!runs.empty() && runs.back().second == x - 1)
            runs.back().second = x;
        else
            runs.push_back({x, x});
    }
    ASSERT_GE(runs.size(), 2u) << "the I stems are not sharp";
    const auto last = runs.back();
    const auto before = runs[runs.size() - 2];
    EXPECT_LE(last.second - last.first, 1) << "the last I is smeared";
    EXPECT_LE(before.second - before.first, 1) << "the first I is smeared";
    int gap = full;
    for (int x = before.second + 1; x < last.first; ++x)
        gap = std::min(gap, ink[static_cast<std::size_t>(x)]);
    EXPECT_LT(gap * 10, full * 4) << "no dark column between the two I";
}

namespace {

// Pixels in the colour the value field says "Not a value" in: a red, with
// less green to its red than the panel's amber has, blended with any of the
// panel's browns.
std::size_t refusalPixels(const RgbImage& image)
{
    std::size_t count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const ambrel::host::Rgb c = image.pixel(x, y);
            if (c.r >= 150 && c.g * 100 <= c.r * 42 && c.b <= c.g)
                ++count;
        }
    }
    return count;
}

const std::vector<CallKind> kOneEdit{CallKind::kBegin, CallKind::kPerform, CallKind::kEnd};

} // namespace

class EditorTypedValue : public EditorWindowBase, public ::testing::WithParamInterface<Embedding> {
protected:
    Embedding embedding() const override { return GetParam(); }

    void SetUp() override
    {
        EditorWindowBase::SetUp();
        if (HasFatalFailure())
            return;
        editor = open();
        ASSERT_TRUE(editor->opened);
        const auto cutoff = layout.control("Knob", "VCF.Cutoff");
        ASSERT_TRUE(cutoff);
        knob = *cutoff;
        editor->controller().setParamNormalized(kVcfCutoff, 0.3);
        editor->host->pump(kSettle);
    }
    void TearDown() override { editor.reset(); }

    EditorHost& host() const { return *editor->host; }
    const std::vector<RecordingComponentHandler::Call>& calls() const { return editor->handler->calls; }

    static ui::Point middle(const ui::Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
    void moveTo(ui::Point p)
    {
        host().movePointer(static_cast<int>(std::lround(p.x * kDefaultZoom)), static_cast<int>(std::lround(p.y * kDefaultZoom)));
    }
    // Off every control, where nothing shows a readout or a tooltip.
    void moveAway() { moveTo(layout.backgroundPoints().front()); }
    // A left click with Control held at a point (units).
    void controlClick(ui::Point p)
    {
        moveTo(p);
        host().pressKey(XK_Control_L);
        host().pressButton(kLeftButton);
        host().releaseButton(kLeftButton);
        host().releaseKey(XK_Control_L);
        host().pump(100ms);
    }
    // The middle of the knob, where the field covers it.
    RgbImage knobMiddle(double halfWidth = 7, double halfHeight = 2) const
    {
        const ui::Point m = middle(knob);
        return editor->capture().crop(
            pixels(ui::Rect{m.x - halfWidth, m.y - halfHeight, m.x + halfWidth, m.y + halfHeight}));
    }

    std::unique_ptr<OpenEditor> editor;
    ui::Rect knob;
};

// Control-click on a knob, a slider or an envelope, or "Enter value…" from a
// knob's menu, opens the field with the value's text marked: typed text
// replaces it, and Enter sends one edit with the value that text means.
TEST_P(EditorTypedValue, EnterSetsTheTypedValueAsOneEdit)
{
    const struct Case {
        const char* name;
        const char* viewClass; // a control of this class, or the envelope view
        const char* tag;
        ParamID id;
        const char* typed;
        bool fromMenu;
        // Where the click goes: the middle, or (the envelope's) a corner away from its handles.
        ui::Point at(const ui::Rect& r) const { return viewClass ? middle(r) : ui::Point{r.left + 1, r.top + 1}; }
        // Where the field shows: on a control, below the envelope (whose window would cover it).
        ui::Rect field(const ui::Rect& r) const
        {
            const ui::Point m = middle(r);
            return viewClass ? ui::Rect{m.x - 7, m.y - 2, m.x + 7, m.y + 2}
                             : ui::Rect{m.x - 12, r.bottom + 1.5, m.x + 12, r.bottom + 5.5};
        }
    } cases[] = {
        {"cutoff knob", "Knob", "VCF.Cutoff", kVcfCutoff, "1.2k", false},
        {"level slider", "Slider", "VCA.Level", tables::param::vca::level.tag, "-6 dB", false},
        {"envelope", nullptr, "EG 1.Attack", kEg1Attack, "350 ms", false},
        {"cutoff knob's menu", "Knob", "VCF.Cutoff", kVcfCutoff, "350", true},
    };
    const ScreenRect window = host().window()->geometry();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rect = c.viewClass ? layout.control(c.viewClass, c.tag) : layout.customView("CADSRView", c.tag);
        ASSERT_TRUE(rect);
        const std::optional<ParamValue> meant = valueOfText(editor->controller(), c.id, c.typed);
        ASSERT_TRUE(meant) << "the controller takes \"" << c.typed << "\" for no value";
        ASSERT_GT(std::abs(*meant - editor->controller().getParamNormalized(c.id)), 1e-3) << "a case that changes nothing";
        editor->handler->calls.clear();
        moveTo(c.at(*rect));
        const RgbImage closed = editor->capture().crop(pixels(c.field(*rect)));
        if (c.fromMenu) {
            host().pressButton(kRightButton);
            host().releaseButton(kRightButton);
            const std::vector<ScreenRect> popups = settledPopups(host(), 1);
            ASSERT_EQ(popups.size(), 1u) << "no menu opened";
            const std::vector<MenuRow> rows = selectableRows(host(), popups.back());
            ASSERT_EQ(rows.size(), 6u);
            host().movePointer(popups.back().x - window.x + popups.back().width / 2,
                               popups.back().y - window.y + (rows[0].firstY + rows[0].lastY) / 2);
            host().pressButton(kLeftButton);
            host().releaseButton(kLeftButton);
            host().pump(100ms);
        } else {
            controlClick(c.at(*rect));
        }
        EXPECT_TRUE(calls().empty()) << "opening the field edited (a drag gesture began?)";
        const RgbImage opened = editor->capture();
        saveScreenshot(opened, "editor-typing-" + std::to_string(&c - cases));
        EXPECT_GT(opened.crop(pixels(c.field(*rect))).countDifferences(closed, 16), area(closed) / 4)
            << "no field where it can be seen";
        host().typeText(c.typed);
        host().typeKey(XK_Return);
        host().pump(kSettle);
        ASSERT_EQ(kinds(calls()), kOneEdit);
        for (const auto& call : calls())
            EXPECT_EQ(call.tag, c.id);
        EXPECT_DOUBLE_EQ(calls()[1].value, *meant);
        EXPECT_DOUBLE_EQ(editor->controller().getParamNormalized(c.id), *meant);
    }
}

// Escape, or a click elsewhere, closes the field without an edit; so does
// Enter on the text as it was shown.
TEST_P(EditorTypedValue, EscapeAClickElsewhereOrNothingTypedSendNothing)
{
    moveAway();
    const RgbImage before = knobMiddle();
    const std::vector<std::pair<const char*, std::function<void()>>> closings{
        {"Escape", [&] { host().typeKey(XK_Escape); }},
        {"a click elsewhere",
         [&] {
             moveAway();
             host().pressButton(kLeftButton);
             host().releaseButton(kLeftButton);
         }},
        {"Enter on the shown text", [&] { host().typeKey(XK_Return); }},
    };
    for (const auto& [name, close] : closings) {
        SCOPED_TRACE(name);
        controlClick(middle(knob));
        EXPECT_GT(knobMiddle().countDifferences(before, 16), area(before) / 4) << "no field opened on the knob";
        if (std::string(name) != "Enter on the shown text")
            host().typeText("350");
        close();
        moveAway();
        EXPECT_TRUE(calls().empty());
        EXPECT_EQ(knobMiddle().countDifferences(before, 16), 0u) << "the field stayed";
        EXPECT_DOUBLE_EQ(editor->controller().getParamNormalized(kVcfCutoff), 0.3);
    }
}

// A text that is no value edits nothing: the field says so in red, takes no
// more keys, and closes by itself.
TEST_P(EditorTypedValue, TextThatIsNoValueSendsNothingAndSaysSo)
{
    moveAway();
    const RgbImage before = knobMiddle();
    EXPECT_EQ(refusalPixels(knobMiddle(16, 4)), 0u);
    controlClick(middle(knob));
    host().typeText("loud");
    host().typeKey(XK_Return);
    // Read while the refusal shows (it stays for over a second).
    const PixelRect around = pixels(ui::Rect{middle(knob).x - 16, middle(knob).y - 4, middle(knob).x + 16, middle(knob).y + 4});
    std::size_t red = 0;
    for (int i = 0; i < 8 && red <= 20; ++i) {
        host().pump(50ms);
        red = refusalPixels(host().window()->capture().crop(around));
    }
    EXPECT_GT(red, 20u) << "the field did not say that the text was no value";
    host().typeText("2k");
    host().typeKey(XK_Return);
    moveAway();
    host().pump(1500ms);
    EXPECT_TRUE(calls().empty());
    EXPECT_DOUBLE_EQ(editor->controller().getParamNormalized(kVcfCutoff), 0.3);
    EXPECT_EQ(knobMiddle().countDifferences(before, 16), 0u) << "the field did not close";
}

INSTANTIATE_TEST_SUITE_P(Embeddings, EditorTypedValue, kEmbeddings,
                         [](const auto& test) { return embeddingName(test.param); });

INSTANTIATE_TEST_SUITE_P(Embeddings, EditorWindow, kEmbeddings,
                         [](const auto& test) { return embeddingName(test.param); });
