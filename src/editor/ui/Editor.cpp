/*
 * Builds the view tree from a description file, opens it in the host's window and ties its
 * controls to the edit controller. attached() loads, builds and opens; removed() releases the
 * tree, while the parsed description stays for the next opening and for size queries. Control
 * edits go through the listener calls at the end to the parameter binding. A right-click or a
 * control-click looks up the parameter under the pointer and leads to a menu or a typed-value
 * field, whose results are written by editParameter. Sizes are the template's units times the zoom
 * factor.
 */
#include "editor/ui/Editor.h"

#include "editor/ui/Colors.h"
#include "editor/ui/Container.h"
#include "editor/ui/EditorDelegate.h"
#include "editor/ui/Frame.h"
#include "editor/ui/HostKeys.h"
#include "editor/ui/OpenGLView.h"
#include "editor/ui/ParameterBinding.h"
#include "editor/ui/TextEntry.h"
#include "editor/ui/ViewFactory.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstcontextmenu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace ambrel::ui {

using namespace Steinberg;

// A factor of 3 is labelled 100%, so 2.4 gives 80% and 4.5 gives 150%. The fraction of a percent
// is cut off, not rounded.
std::string zoomMenuLabel(double factor) {
    // A hair above the product keeps factors such as 2.4 from reading one less.
    char text[32];
    std::snprintf(text, sizeof text, "%d%%", static_cast<int>(factor * 100 / 3 + 1e-9));
    return text;
}

namespace {
// Deleter of the editor's frame pointer: the frame is closed first and then let go with forget(),
// not with delete.
void releaseFrame(Frame* f) {
    if (!f) return;
    f->close();
    f->forget();
}
// The one window type isPlatformTypeSupported accepts, and so the only one attached() opens in.
constexpr const char* kPlatformType = "X11EmbedWindowID";

// The field a value is typed in: its control's width and a little more, but
// within these widths (units); this high; and what it says about a text that
// is no value.
constexpr double kValueEntryMinWidth = 28;
constexpr double kValueEntryMaxWidth = 40;
constexpr double kValueEntryHeight = 6.5;
constexpr const char* kNotAValue = "Not a value";
constexpr unsigned kRefusalColor = 0xFF5A3CFF;
} // namespace

struct Editor::Impl {
    explicit Impl(Vst::EditController* controller) : binding(controller) {}
    ParameterBinding binding;
    // The value field while open (the frame holds it), its parameter, the
    // text it opened with, and its refusal of a text.
    TextEntry* entry = nullptr;
    // This and the members below it count only while `entry` is set; a null `entry` means that no
    // field is open.
    Vst::ParamID entryTag = 0;
    std::string entryText;
    bool refusing = false;
    Frame::TimerId refusalTimer = 0;
    // What the last right-click menu was about: the view's rectangle, and
    // whether it takes typed values.
    Rect menuAnchor;
    bool menuTyped = false;
};

Editor::Editor(Vst::EditController* c, const char* name, const std::string& path, EditorDelegate* d)
    : EditorView(c),
      impl(std::make_unique<Impl>(c)),
      frame(nullptr, releaseFrame),
      delegate(d),
      templateName(name ? name : ""),
      descriptionPath(path) {}

// Releases the tree while the members it needs, the binding and the delegate pointer, still exist.
Editor::~Editor() { releaseViewTree(); }

bool Editor::isOpen() const { return frame && frame->isOpen(); }

void Editor::setAllowedZoomFactors(std::vector<double> factors) { zoomFactors = std::move(factors); }

bool Editor::setZoomFactor(double factor) {
    // Written as a negation so that NaN is refused too, along with zero and negative factors. An
    // empty list of allowed factors lets any other factor through.
    if (!(factor > 0)) return false;
    if (!zoomFactors.empty() &&
        std::none_of(zoomFactors.begin(), zoomFactors.end(), [&](double f) { return std::fabs(f - factor) < 1e-9; }))
        return false;
    zoom = factor;
    // The size is unknown until the description has been read. If it cannot be read, the factor is
    // still kept and `rect` stays as it was.
    if (!templateRect.right && !descriptionPath.empty()) loadDescription();
    if (templateRect.right > 0) rect = zoomedRect();
    if (isOpen()) {
        frame->setZoom(zoom);
        ViewRect r = zoomedRect();
        // The host owns the surrounding window, so it is asked to follow once the frame has the
        // new zoom.
        if (plugFrame) plugFrame->resizeView(this, &r);
    }
    return true;
}

double Editor::nearestZoomFactor(double factor) const {
    if (zoomFactors.empty()) return factor;
    double best = zoomFactors.front();
    // On a tie the earlier factor stays, since a later one must be closer by more than 1e-9: from
    // 2 and 3, a wish of 2.5 gives 2.
    for (double f : zoomFactors)
        if (std::fabs(f - factor) < std::fabs(best - factor) - 1e-9) best = f;
    return best;
}

tresult PLUGIN_API Editor::setContentScaleFactor(ScaleFactor factor) {
    if (!(factor > 0)) return kInvalidArgument;
    // The host's scale multiplies a base factor, and the product goes to the nearest allowed one:
    // base 3 and scale 1.5 ask for 4.5. A base of 0, as chooseZoom leaves it, turns the call into
    // an accepted no-op.
    if (contentScaleBase > 0) setZoomFactor(nearestZoomFactor(contentScaleBase * static_cast<double>(factor)));
    return kResultTrue;
}

std::vector<MenuItem> Editor::contextMenu(int32_t tag, bool typedValue) const {
    std::vector<MenuItem> items;
    // A negative tag means that no parameter was hit; the menu then holds the zoom entry alone.
    if (tag >= 0) {
        if (typedValue) items.push_back(MenuItem{"Enter value\u2026", {}, false, {}, kEnterValueItem});
        items.push_back(MenuItem{"Reset to default", {}, false, {}, kResetItem});
    }
    MenuItem zoomItem;
    zoomItem.title = "UI Zoom";
    for (double f : zoomFactors) {
        MenuItem item;
        item.title = zoomMenuLabel(f);
        item.category = "Zoom";
        item.checked = std::fabs(f - zoom) < 1e-9;
        // The submenu's size before the push is the factor's index, so the third factor gets
        // kZoomItemBase + 2. executeMenuItem subtracts the base again, which ties these tags to
        // the order of zoomFactors.
        item.tag = kZoomItemBase + static_cast<int>(zoomItem.submenu.size());
        zoomItem.submenu.push_back(std::move(item));
    }
    items.push_back(std::move(zoomItem));
    return items;
}

void Editor::chooseZoom(size_t index) {
    if (index >= zoomFactors.size()) return;
    const double chosen = zoomFactors[index];
    setZoomFactor(chosen);
    contentScaleBase = 0; // the user's choice stands against later host scales
    if (zoomChosen) zoomChosen(chosen);
}

// Changes a parameter from outside the controls as one complete edit. The host expects performEdit
// between beginEdit and endEdit of the same parameter, so the order of the calls matters.
void Editor::editParameter(Vst::ParamID tag, Vst::ParamValue value) {
    Vst::EditController* c = getController();
    if (!c) return;
    c->beginEdit(tag);
    c->setParamNormalized(tag, value);
    // Read back from the controller, so the controls show what it holds after the set.
    impl->binding.parameterChanged(tag, c->getParamNormalized(tag)); // for controllers that do not tell the editor
    c->performEdit(tag, value);
    c->endEdit(tag);
}

// Takes the default from the parameter's own info, not from a control, so it also works for a view
// that is no Control. An unknown parameter changes nothing.
void Editor::resetToDefault(Vst::ParamID tag) {
    Vst::EditController* c = getController();
    Vst::Parameter* parameter = c ? c->getParameterObject(tag) : nullptr;
    if (!parameter) return;
    editParameter(tag, parameter->getInfo().defaultNormalizedValue);
}

TextEntry* Editor::getValueEntry() const { return impl->entry; }
int32_t Editor::getValueEntryTag() const { return impl->entry ? static_cast<int32_t>(impl->entryTag) : -1; }
bool Editor::isRefusingValue() const { return impl->entry && impl->refusing; }

// Centred on the control; off the OpenGL views, whose windows would cover it
// (beside one the control sits next to, below one the control is part of);
// inside the frame.
Rect Editor::valueEntryRect(Rect anchor) const {
    // An anchor 20 wide gives 24, raised to 28; one 30 wide gives 34; one 50 wide gives 54, cut to
    // 40.
    const double w = std::clamp(anchor.width() + 4, kValueEntryMinWidth, kValueEntryMaxWidth);
    const double cx = (anchor.left + anchor.right) / 2;
    const double cy = (anchor.top + anchor.bottom) / 2;
    Rect r{cx - w / 2, cy - kValueEntryHeight / 2, cx + w / 2, cy + kValueEntryHeight / 2};
    const auto overlaps = [](const Rect& a, const Rect& b) {
        return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    };
    const auto move = [&r](double dx, double dy) { r = Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; };
    // `cx` keeps the control's centre while `r` moves, so the side is chosen by where the control
    // sits, not by where the field has got to.
    for (OpenGLView* view : frame->openGLViews()) {
        const Rect g = view->frameRect();
        if (!overlaps(r, g)) continue;
        // With a view spanning 10…50 and a control centred at 52, a field 28 wide starts at 38 and
        // moves right to 50.5. A centre between the two edges sends the field below the view
        // instead.
        if (cx >= g.right) move(g.right + 0.5 - r.left, 0);
        else if (cx <= g.left) move(g.left - 0.5 - r.right, 0);
        else move(0, g.bottom + 0.5 - r.top);
    }
    const Rect bounds{0, 0, frame->getViewSize().width(), frame->getViewSize().height()};
    // The inner std::max keeps the upper limit from falling below the lower one, which std::clamp
    // does not allow. A field larger than the frame therefore lines up with its left or top edge.
    move(std::clamp(r.left, bounds.left, std::max(bounds.left, bounds.right - r.width())) - r.left,
         std::clamp(r.top, bounds.top, std::max(bounds.top, bounds.bottom - r.height())) - r.top);
    return r;
}

bool Editor::openValueEntry(Vst::ParamID tag, Rect anchor) {
    // At most one field is open. The old one goes even if the checks below then refuse to open a
    // new one.
    closeValueEntry();
    Vst::EditController* c = getController();
    if (!frame || !c || !c->getParameterObject(tag)) return false;
    auto* entry = new TextEntry(valueEntryRect(anchor));
    entry->setFontName(Frame::kOverlayFont);
    entry->setFontSize(Frame::kOverlayFontSize);
    entry->setFontColor(palette::kText);
    // The lowest byte is the alpha, so this makes the field opaque and hides the control beneath
    // it.
    entry->setBackColor(palette::kMenuBack | 0xFF);
    entry->setFrameColor(palette::kAccent);
    entry->setCaretColor(palette::kAccent);
    // Kept for commitValueEntry, which compares the committed text with it to tell an untouched
    // field from an edited one.
    impl->entryText = impl->binding.valueText(tag, c->getParamNormalized(tag));
    entry->setText(impl->entryText);
    entry->selectAll();
    entry->setCommitHandler([this](const std::string& text) { commitValueEntry(text); });
    entry->setCancelHandler([this] { closeValueEntry(); });
    entry->setFocusLostHandler([this] { closeValueEntry(); });
    // Recorded before the field joins the frame and takes the focus: closeValueEntry, which the
    // handlers call, acts only on the field stored here.
    impl->entry = entry;
    impl->entryTag = tag;
    impl->refusing = false;
    frame->addView(entry); // last: over every other view
    frame->setFocusView(entry);
    return true;
}

// Walks outward from the deepest view under the point and stops at the first one that names a tag.
// If the controller has no parameter for that tag, the result is empty; the views further out are
// not tried. A tag of zero or more comes with a non-null view.
std::pair<int32_t, View*> Editor::parameterAt(Point where) {
    if (!frame) return {-1, nullptr};
    for (View* v = frame->deepestViewAt(where); v; v = v->getParentView()) {
        const int32_t tag = v->contextTagAt(where);
        if (tag < 0) continue;
        Vst::EditController* c = getController();
        if (!c || !c->getParameterObject(static_cast<Vst::ParamID>(tag))) return {-1, nullptr};
        return {tag, v};
    }
    return {-1, nullptr};
}

bool Editor::openValueEntryAt(Point where) {
    const auto [tag, view] = parameterAt(where);
    // The tag is tested first because `view` is null when it is negative.
    if (tag < 0 || !view->takesTypedValues()) return false;
    return openValueEntry(static_cast<Vst::ParamID>(tag), view->frameRect());
}

void Editor::closeValueEntry() {
    TextEntry* entry = impl->entry;
    if (!entry) return;
    // First of all, for the calls that taking it out of the frame makes
    // (the frame's focus moves, and the field hears of it).
    impl->entry = nullptr;
    impl->refusing = false;
    if (frame) {
        // A refusal timer left running would fire later and close a field opened since.
        frame->cancelTimer(impl->refusalTimer);
        impl->refusalTimer = 0;
        frame->removeView(entry);
    }
}

void Editor::commitValueEntry(const std::string& text) {
    // During a refusal the field contains the message, which must not be read as a value.
    if (!impl->entry || impl->refusing) return;
    // Copied while the field is open, as the edit below happens after it has closed.
    const Vst::ParamID tag = impl->entryTag;
    if (text == impl->entryText) {
        // Read back, the shown text could move the value by its rounding.
        closeValueEntry();
        return;
    }
    Vst::ParamValue value = 0;
    if (!impl->binding.valueOfText(tag, text, value)) {
        refuseValue();
        return;
    }
    // Tag and value are locals by now, so the field can go before the edit sends its
    // notifications.
    closeValueEntry();
    editParameter(tag, value);
}

// The field shows the refusal, gives up the keys and closes after a moment.
void Editor::refuseValue() {
    TextEntry* entry = impl->entry;
    impl->refusing = true;
    // Giving up the focus below would otherwise call closeValueEntry at once, and the message
    // would not be seen.
    entry->setFocusLostHandler(nullptr);
    entry->setText(kNotAValue);
    entry->setFontColor(kRefusalColor);
    entry->setFrameColor(kRefusalColor);
    if (frame->getFocusView() == entry) frame->setFocusView(nullptr);
    // The timer may refer to the editor because closeValueEntry, which releaseViewTree also calls,
    // cancels it. Its id is reset first, since a timer that has fired needs no cancelling.
    impl->refusalTimer = frame->startTimer(kRefusalSeconds, [this] {
        impl->refusalTimer = 0;
        closeValueEntry();
    });
}

// Shared end of both menus, the host's and the frame's own. The field opens at the anchor
// showContextMenu stored last; the zoom items ignore the parameter, and a tag that matches no
// branch does nothing.
void Editor::executeMenuItem(Vst::ParamID parameter, int32_t menuTag) {
    if (menuTag == kEnterValueItem) openValueEntry(parameter, impl->menuAnchor);
    else if (menuTag == kResetItem) resetToDefault(parameter);
    else if (menuTag >= kZoomItemBase) chooseZoom(static_cast<size_t>(menuTag - kZoomItemBase));
}

namespace {
// Receives the host menu's choice of one of the editor's items. It holds the
// editor, which may have closed its view tree meanwhile (then the editor's
// own items find nothing to act on but the parameter itself).
class MenuTarget final : public Vst::IContextMenuTarget, public FObject {
public:
    // The host hands back only an item's tag, so the parameter the menu was opened for is kept
    // here.
    MenuTarget(Editor* e, Vst::ParamID p) : editor(e), parameter(p) {}
    tresult PLUGIN_API executeMenuItem(int32 tag) override {
        try { // nothing may be thrown back into the host
            editor->executeMenuItem(parameter, tag);
        } catch (...) {
        }
        return kResultTrue;
    }
    OBJ_METHODS(MenuTarget, FObject)
    DEFINE_INTERFACES
        DEF_INTERFACE(IContextMenuTarget)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)

private:
    IPtr<Editor> editor;
    Vst::ParamID parameter;
};

void setName(Vst::IContextMenuItem& item, const std::string& utf8) {
    // The names are ASCII apart from the ellipsis.
    size_t n = 0;
    // The host's name field holds 128 characters; stopping at 127 leaves room for the closing
    // zero.
    for (size_t i = 0; i < utf8.size() && n < 127; ++i) {
        if (utf8.compare(i, 3, "\u2026") == 0) {
            item.name[n++] = 0x2026;
            // The ellipsis takes three bytes in UTF-8 but one UTF-16 unit. Two bytes are skipped
            // here and the third by the loop.
            i += 2;
        } else {
            item.name[n++] = static_cast<Vst::TChar>(utf8[i]);
        }
    }
    item.name[n] = 0;
}
} // namespace

// Offers the editor's items in a menu made by the host, which can add its own entries for the
// parameter. False means that the host has no such menu, and showContextMenu falls back to the
// frame's popup.
bool Editor::showHostContextMenu(Vst::ParamID tag, bool typedValue, Point where) {
    Vst::EditController* c = getController();
    FUnknownPtr<Vst::IComponentHandler3> handler(c ? c->getComponentHandler() : nullptr);
    if (!handler) return false;
    Vst::ParamID id = tag;
    // createContextMenu returns a reference that belongs to the caller; owned() takes it over
    // without adding another.
    IPtr<Vst::IContextMenu> menu = owned(handler->createContextMenu(this, &id));
    if (!menu) return false;
    auto target = owned(new MenuTarget(this, tag));
    const auto add = [&](const std::string& name, int32 itemTag, int32 flags) {
        Vst::IContextMenuItem item{};
        setName(item, name);
        item.tag = itemTag;
        item.flags = flags;
        menu->addItem(item, target);
    };
    for (const MenuItem& item : contextMenu(static_cast<int32_t>(tag), typedValue)) {
        if (item.submenu.empty()) {
            add(item.title, item.tag, 0);
            continue;
        }
        // The host's menu is a flat list, so a submenu is written as a group start, its items and
        // a group end. The two markers carry tag 0, as they are not choices.
        add(item.title, 0, Vst::IContextMenuItem::kIsGroupStart);
        for (const MenuItem& sub : item.submenu)
            add(sub.title, sub.tag, sub.checked ? Vst::IContextMenuItem::kIsChecked : 0);
        add(std::string(), 0, Vst::IContextMenuItem::kIsGroupEnd);
    }
    // The point is in unzoomed units, while the host wants pixels: x 40.3 at zoom 3 becomes 120.9,
    // rounded to 121.
    menu->popup(static_cast<UCoord>(std::lround(where.x * zoom)), static_cast<UCoord>(std::lround(where.y * zoom)));
    return true;
}

void Editor::showContextMenu(Point where) {
    if (!isOpen()) return;
    const std::pair<int32_t, View*> target = parameterAt(where);
    const int32_t tag = target.first;
    View* view = target.second;
    impl->menuTyped = view && view->takesTypedValues();
    // Set before either menu is shown, because a choice can arrive while the host's popup call is
    // still running. Without a parameter the anchor is an empty rectangle at the pointer.
    impl->menuAnchor = view ? view->frameRect() : Rect{where.x, where.y, where.x, where.y};
    if (tag >= 0 && showHostContextMenu(static_cast<Vst::ParamID>(tag), impl->menuTyped, where)) return;
    const std::vector<MenuItem> items = contextMenu(tag, impl->menuTyped);
    // The handler keeps its own copy of the items, so the indices it receives refer to the list
    // that was shown. With tag -1 that list has only zoom items, for which the converted parameter
    // id plays no part.
    frame->showPopupMenu(items, where, [this, tag, items](int item, int subitem) {
        if (item < 0 || static_cast<size_t>(item) >= items.size()) return;
        const MenuItem& chosen = items[static_cast<size_t>(item)];
        if (chosen.submenu.empty())
            executeMenuItem(static_cast<Vst::ParamID>(tag), chosen.tag);
        else if (subitem >= 0 && static_cast<size_t>(subitem) < chosen.submenu.size())
            executeMenuItem(static_cast<Vst::ParamID>(tag), chosen.submenu[static_cast<size_t>(subitem)].tag);
    });
}

void Editor::parameterChanged(Vst::ParamID tag, Vst::ParamValue normalized) {
    impl->binding.parameterChanged(tag, normalized);
}

// Parses once and keeps the result. The description is built in a local and stored only after the
// template was found, so a failure leaves the member null and the next call tries again.
bool Editor::loadDescription() {
    if (description) return true;
    auto d = std::make_unique<UIDescription>();
    if (!d->parseFile(descriptionPath)) {
        std::fprintf(stderr, "ambrel: cannot read the editor description %s: %s\n", descriptionPath.c_str(),
                     d->error().c_str());
        return false;
    }
    const UIViewNode* node = d->lookupTemplate(templateName);
    if (!node) {
        std::fprintf(stderr, "ambrel: the editor description %s has no template \"%s\"\n", descriptionPath.c_str(),
                     templateName.c_str());
        return false;
    }
    double w = 0, h = 0;
    // Without a size attribute both sides stay 0, and setZoomFactor then goes on treating the size
    // as unknown.
    if (const std::string* size = node->attributes.getAttributeValue("size")) ViewFactory::parsePair(*size, w, h);
    templateRect = {0, 0, w, h};
    description = std::move(d);
    return true;
}

// Creates the views of one node's children, depth first. Each view gets its attributes, passes the
// delegate's check, is bound and joins its container before its own children are built.
void Editor::buildChildren(const UIViewNode& node, ViewContainer* container) {
    for (const UIViewNode& child : node.children) {
        const UIAttributes& a = child.attributes;
        View* view = nullptr;
        // The delegate has the first say for a named custom view; if it returns null, the class
        // attribute decides.
        if (const std::string* custom = a.getAttributeValue("custom-view-name"); custom && delegate)
            view = delegate->createCustomView(*custom, a, description.get(), this);
        if (!view) {
            const std::string* className = a.getAttributeValue("class");
            view = ViewFactory::create(className ? *className : std::string(), a, this);
            // An unknown class still holds its children.
            if (!view) view = new Container(Rect{});
        }
        ViewFactory::applyAttributes(view, a, description.get());
        if (delegate) {
            View* verified = delegate->verifyView(view, a, description.get(), this);
            if (verified != view) {
                // A control that had its tag set with this editor as listener is already bound
                // through controlTagDidChange. It must leave the binding before it is let go, or
                // the binding would keep a pointer to it.
                if (auto* c = dynamic_cast<Control*>(view)) impl->binding.unbind(c);
                view->forget();
                view = verified;
            }
        }
        // A delegate that answers null drops the view, and the child nodes beneath it are not
        // built either.
        if (!view) continue;
        if (auto* control = dynamic_cast<Control*>(view)) impl->binding.bind(control);
        container->addView(view);
        if (auto* inner = dynamic_cast<ViewContainer*>(view)) buildChildren(child, inner);
    }
}

bool Editor::buildViewTree() {
    if (frame) return true;
    if (!loadDescription()) return false;
    const UIViewNode* node = description->lookupTemplate(templateName);
    if (!node) return false;
    // The frame is made in unzoomed units; the zoom reaches it in open().
    frame.reset(new Frame(templateRect));
    unsigned rgba = 0;
    if (const std::string* back = node->attributes.getAttributeValue("background-color");
        back && description->lookupColor(*back, rgba))
        frame->setBackgroundColor(rgba);
    frame->setContextMenuHandler([this](Point where) { showContextMenu(where); });
    frame->setControlClickHandler([this](Point where) { return openValueEntryAt(where); });
    buildChildren(*node, frame.get());
    return true;
}

void Editor::releaseViewTree() {
    if (!frame) return;
    // The order matters: the field needs the frame to be taken out of it, and the delegate hears
    // of the closing while the views still exist. With no frame the whole method does nothing, so
    // it may be called repeatedly.
    closeValueEntry();
    if (delegate) delegate->willClose(this);
    // Controls stop being bound before any of them can go away.
    impl->binding.clear();
    frame.reset();
}

// Each side is rounded to whole pixels: a 200 by 100 template at zoom 2.4 gives 480 by 240.
ViewRect Editor::zoomedRect() const {
    return ViewRect(0, 0, static_cast<int32>(std::lround(templateRect.width() * zoom)),
                    static_cast<int32>(std::lround(templateRect.height() * zoom)));
}

tresult PLUGIN_API Editor::isPlatformTypeSupported(FIDString type) {
    return type && std::strcmp(type, kPlatformType) == 0 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API Editor::attached(void* parent, FIDString type) {
    if (isPlatformTypeSupported(type) != kResultTrue || !parent) return kResultFalse;
    if (isOpen() || systemWindow) removed(); // attached twice: move to the new parent
    Linux::IRunLoop* runLoop = nullptr;
    // The run loop comes from the host's frame object, so setFrame must have been called before. A
    // successful query adds a reference, which is released below on success and failure alike.
    if (!plugFrame || plugFrame->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&runLoop)) != kResultOk ||
        !runLoop) {
        std::fprintf(stderr, "ambrel: the host offers no run loop; the editor cannot open\n");
        return kResultFalse;
    }
    bool ok = false;
    try { // nothing may be thrown back into the host
        ok = buildViewTree();
        if (ok) {
            const auto parentWindow = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(parent));
            ok = frame->open(parentWindow, runLoop, zoom);
        }
    } catch (...) {
        std::fprintf(stderr, "ambrel: the editor could not be built\n");
        ok = false;
    }
    // Drops a tree that was built but could not be opened, so a later attempt starts afresh.
    if (!ok) releaseViewTree();
    runLoop->release(); // the frame keeps its own reference while open
    if (!ok) return kResultFalse;
    rect = zoomedRect();
    // The base class records the parent only once the frame is open; `systemWindow` then tells
    // removed() that there is something to undo.
    return EditorView::attached(parent, type);
}

tresult PLUGIN_API Editor::removed() {
    // Comes before the base class forgets the parent window, so the frame closes while that is
    // still on record.
    releaseViewTree();
    if (systemWindow) return EditorView::removed();
    return kResultOk;
}

tresult PLUGIN_API Editor::onSize(ViewRect* newSize) {
    if (!newSize) return kInvalidArgument;
    // Only noted: the size of the views follows from the zoom, not from the host's rectangle.
    rect = *newSize;
    return kResultTrue;
}

tresult PLUGIN_API Editor::getSize(ViewRect* size) {
    if (!size) return kInvalidArgument;
    // Hosts ask for the size before attaching, so the description is loaded here if need be. If
    // that fails, the last known rectangle is reported.
    if (loadDescription())
        *size = zoomedRect();
    else
        *size = rect;
    return kResultTrue;
}

tresult PLUGIN_API Editor::checkSizeConstraint(ViewRect* r) {
    if (!r) return kInvalidArgument;
    // Whatever size the host proposes is replaced by the one the zoom gives, so dragging the
    // window's edge cannot change it.
    if (loadDescription()) *r = zoomedRect();
    return kResultTrue;
}

tresult PLUGIN_API Editor::setFrame(IPlugFrame* f) {
    plugFrame = f;
    return kResultTrue;
}

// Common path of key presses and releases. kResultFalse tells the host that the key was not used
// and that it may act on it itself.
tresult Editor::dispatchHostKey(char16 key, int16 keyCode, int16 modifiers, bool pressed) {
    if (!frame) return kResultFalse;
    try { // nothing may be thrown back into the host
        const KeyEvent event = keyEventFromHost(static_cast<char16_t>(key), keyCode, modifiers);
        // An event with neither a key symbol nor a character has nothing the views could act on.
        if (event.keysym == 0 && event.character == 0) return kResultFalse;
        return frame->dispatchKey(event, pressed) ? kResultTrue : kResultFalse;
    } catch (...) {
        return kResultFalse;
    }
}

tresult PLUGIN_API Editor::onKeyDown(char16 key, int16 keyCode, int16 modifiers) {
    return dispatchHostKey(key, keyCode, modifiers, true);
}

tresult PLUGIN_API Editor::onKeyUp(char16 key, int16 keyCode, int16 modifiers) {
    return dispatchHostKey(key, keyCode, modifiers, false);
}

void Editor::valueChanged(Control* control) { impl->binding.valueChanged(control); }
void Editor::controlBeginEdit(Control* control) { impl->binding.beginEdit(control); }
void Editor::controlEndEdit(Control* control) { impl->binding.endEdit(control); }
// The control leaves the binding while it still has its old tag; the call after the change binds
// it under the new one.
void Editor::controlTagWillChange(Control* control) { impl->binding.unbind(control); }
void Editor::controlTagDidChange(Control* control) { impl->binding.bind(control); }

} // namespace ambrel::ui
