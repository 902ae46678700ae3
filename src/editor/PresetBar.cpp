/*
 * Runs the preset bar as a small state machine over the browser: `state` says whether the bar is
 * browsing, taking a name or asking a yes/no question. Button actions change the state, let the
 * browser do the work and pass the message it fills in to say(), which stores it and calls
 * refresh(). refresh() derives titles, visibility and positions from the state and the browser, so
 * actions don't touch the buttons themselves. `pendingName` carries a name from a question to
 * answer(). finishNaming() resets the state to browsing, so a new mode has to be set after it.
 */
#include "editor/PresetBar.h"

#include "editor/presets/PresetBrowser.h"
#include "editor/ui/Frame.h"
#include "editor/ui/PushButton.h"
#include "editor/ui/TextEntry.h"
#include "editor/ui/TextLabel.h"

#include "PresetName.h"

#include <cairo.h>

#include <memory>

namespace ambrel::editor {

namespace {
constexpr const char* kNoPreset = "No preset";
constexpr const char* kModifiedMark = " *";
std::string quoted(const std::string& name) { return "\"" + name + "\""; }
} // namespace

PresetBar::PresetBar(const ui::Rect& r, PresetBrowser& b, const Look& l) : ViewContainer(r), browser(b), look(l) {
    previousButton = addButton("<", &PresetBar::previous);
    nextButton = addButton(">", &PresetBar::next);
    nameButton = addButton(kNoPreset, &PresetBar::openMenu);
    nameButton->setMenuLook(true);

    // Shares its rectangle with the name button; refresh() shows one of the two, depending on
    // whether a name is being typed.
    entry = new ui::TextEntry(ui::Rect{});
    entry->setFontName(look.fontName);
    entry->setFontSize(look.fontSize);
    entry->setFontColor(look.fontColor);
    entry->setBackColor(look.backColor);
    entry->setFrameColor(look.frameColor);
    entry->setCaretColor(look.accent);
    entry->setMaxLength(presets::kMaxNameLength);
    entry->setCommitHandler([this](const std::string& name) { commitName(name); });
    entry->setCancelHandler([this] { cancelNaming(); });
    entry->setVisible(false);
    addView(entry);

    saveButton = addButton("Save preset\u2026", &PresetBar::startSaving);
    deleteButton = addButton("Delete", &PresetBar::startDeleting);

    messageLabel = new ui::TextLabel(ui::Rect{});
    messageLabel->setFontName(look.fontName);
    messageLabel->setFontSize(look.fontSize);
    messageLabel->setFontColor(look.dimColor);
    messageLabel->setHoriAlign(ui::TextLabel::kLeft);
    addView(messageLabel);

    // answer() takes a bool and so doesn't fit addButton's pointer to a method without parameters;
    // the action is set separately here and for "No".
    yesButton = addButton("Yes", nullptr);
    yesButton->setAction([this] { answer(true); });
    noButton = addButton("No", nullptr);
    noButton->setAction([this] { answer(false); });

    // Both calls reach through the child pointers, so they have to come after the last child is
    // created.
    layout();
    refresh();
}

PresetBar::~PresetBar() = default;

ui::PushButton* PresetBar::addButton(const char* title, void (PresetBar::*action)()) {
    // A null `action` gives an empty function, to be replaced with setAction().
    auto* button = new ui::PushButton(ui::Rect{}, title, action ? [this, action] { (this->*action)(); } : std::function<void()>{});
    button->setFontName(look.fontName);
    button->setFontSize(look.fontSize);
    button->setFontColor(look.fontColor);
    button->setColor(look.accent);
    button->setBackColor(look.backColor);
    button->setFrameColor(look.frameColor);
    addView(button);
    return button;
}

void PresetBar::setViewSize(const ui::Rect& newSize) {
    ViewContainer::setViewSize(newSize);
    // Runs after the base class has stored the new size, because layout() reads it back through
    // getViewSize().
    layout();
}

void PresetBar::draw(cairo_t* cr) {
    const ui::Rect& r = getViewSize();
    // Saving and restoring the context keeps the clip from affecting what is drawn after the bar.
    cairo_save(cr);
    cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
    cairo_clip(cr);
    ViewContainer::draw(cr);
    cairo_restore(cr);
}

// In the bar's own coordinates: the buttons and the name at fixed widths from
// the left, the message line filling the rest.
void PresetBar::layout() {
    const double w = getViewSize().width();
    const double h = getViewSize().height();
    // Only what moves is set (setting a size repaints the view).
    const auto place = [](ui::View* view, const ui::Rect& r) {
        const ui::Rect& now = view->getViewSize();
        // Exact comparison is enough: the same width and height give the same numbers again. It
        // matters because refresh() ends in layout() and runs after every parameter change.
        if (now.left != r.left || now.top != r.top || now.right != r.right || now.bottom != r.bottom)
            view->setViewSize(r);
    };
    place(previousButton, {0, 0, 8, h});
    place(nextButton, {9, 0, 17, h});
    place(nameButton, {19, 0, 109, h});
    place(entry, {19, 0, 109, h});
    place(saveButton, {111, 0, 137, h});
    place(deleteButton, {139, 0, 157, h});
    // A question shortens the message by 28 to make room for the answers. With w = 300 the label
    // ends at 272, "Yes" spans 273 to 285.5 and "No" 287.5 to 300.
    const bool asking = state == Mode::kConfirmReplace || state == Mode::kConfirmDelete;
    place(messageLabel, {160, 0, asking ? w - 28 : w, h});
    place(yesButton, {w - 27, 0, w - 14.5, h});
    place(noButton, {w - 12.5, 0, w, h});
}

std::string PresetBar::shownName() const {
    const PresetEntry* current = browser.currentEntry();
    if (!current) return kNoPreset;
    return current->name + (browser.isModified() ? kModifiedMark : "");
}

void PresetBar::refresh() {
    const PresetEntry* current = browser.currentEntry();
    nameButton->setTitle(shownName());
    const bool naming = state == Mode::kNaming;
    const bool asking = state == Mode::kConfirmReplace || state == Mode::kConfirmDelete;
    nameButton->setVisible(!naming);
    entry->setVisible(naming);
    saveButton->setTitle(naming ? "Save" : "Save preset\u2026");
    saveButton->setVisible(!asking);
    // Only a user preset can be deleted; factory presets are never offered.
    deleteButton->setVisible(state == Mode::kBrowse && current && current->user);
    yesButton->setVisible(asking);
    noButton->setVisible(asking);
    messageLabel->setText(messageText.c_str());
    // The label's width depends on the state, so a change of mode needs a new layout as well.
    layout();
}

void PresetBar::say(const std::string& text) {
    messageText = text;
    refresh();
}

void PresetBar::previous() {
    // Leaves a half-typed name or an open question behind before the current preset changes.
    finishNaming();
    std::string message;
    browser.step(-1, message);
    say(message);
}

void PresetBar::next() {
    finishNaming();
    std::string message;
    browser.step(+1, message);
    say(message);
}

void PresetBar::choose(int index) {
    std::string message;
    browser.load(index, message);
    say(message);
}

void PresetBar::openMenu() {
    finishNaming();
    browser.rescan(); // files added or removed since
    refresh();
    ui::Frame* frame = getFrame();
    if (!frame || !frame->isOpen()) return;
    const std::vector<PresetEntry>& entries = browser.entries();
    if (entries.empty()) {
        say("No presets found");
        return;
    }
    // One heading per category (the user's own marked so), its presets below.
    std::vector<ui::MenuItem> items;
    std::vector<std::vector<int>> indexOf;
    // Builds menu and `indexOf` in parallel: indexOf[item][sub] is the entry's index in the
    // browser. Entries Bass/A, Bass/B, Pad/C give {{0, 1}, {2}}, so item 1, sub 0 chooses entry 2.
    // Only neighbouring entries share a heading, so the grouping relies on the order of the list.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const PresetEntry& e = entries[i];
        const std::string heading = e.user ? e.category + " (user)" : e.category;
        if (items.empty() || items.back().title != heading) {
            items.push_back(ui::MenuItem{heading, {}, false, {}});
            indexOf.emplace_back();
        }
        ui::MenuItem item;
        item.title = e.name;
        item.checked = static_cast<int>(i) == browser.currentIndex();
        items.back().submenu.push_back(std::move(item));
        indexOf.back().push_back(static_cast<int>(i));
    }
    const ui::Rect name = nameButton->frameRect();
    // The menu's callback holds a reference, so that the bar outlives a menu
    // still open when the tree goes away.
    remember();
    // The deleter gives back the reference taken by remember() instead of deleting the bar. Copies
    // of the callback share this one pointer, so forget() runs once, with the last copy.
    std::shared_ptr<PresetBar> keep(this, [](PresetBar* bar) { bar->forget(); });
    frame->showPopupMenu(std::move(items), {name.left, name.bottom}, [keep, indexOf](int item, int sub) {
        // The reference keeps the bar alive but not in the view tree, hence the check for a
        // detached bar. A negative item or sub means that no preset was picked.
        if (!keep->isAttached() || item < 0 || sub < 0) return;
        const auto& group = indexOf[static_cast<std::size_t>(item)];
        if (static_cast<std::size_t>(sub) < group.size()) keep->choose(group[static_cast<std::size_t>(sub)]);
    });
}

void PresetBar::startSaving() {
    if (state == Mode::kNaming) {
        commitName(entry->getText()); // "Save" while naming saves what is typed
        return;
    }
    const PresetEntry* current = browser.currentEntry();
    state = Mode::kNaming;
    // Offers the name of a current user preset for saving again; with a factory preset or none the
    // field starts empty.
    entry->setText(current && current->user ? current->name : std::string());
    messageText = "Name the preset: Enter saves, Escape cancels";
    refresh();
    if (ui::Frame* frame = getFrame()) frame->setFocusView(entry);
}

// Ends the two question modes too, not just naming. The state changes before the focus does, so a
// nested call from a handler of the entry would return at the first line.
void PresetBar::finishNaming() {
    if (state == Mode::kBrowse) return;
    state = Mode::kBrowse;
    if (ui::Frame* frame = getFrame(); frame && frame->getFocusView() == entry) frame->setFocusView(nullptr);
    refresh();
}

void PresetBar::cancelNaming() {
    // Cleared first, because the refresh in finishNaming() puts the text on the label.
    messageText.clear();
    finishNaming();
}

void PresetBar::commitName(const std::string& name) {
    switch (browser.checkName(name)) {
    case PresetBrowser::NameCheck::kInvalid:
    case PresetBrowser::NameCheck::kFactory:
        // The field stays open for another name.
        say(PresetBrowser::refusal(browser.checkName(name), name));
        return;
    case PresetBrowser::NameCheck::kReplaces:
        finishNaming();
        // The name is kept for answer(), which saves under it after a "Yes".
        pendingName = name;
        state = Mode::kConfirmReplace;
        say("Replace the user preset " + quoted(name) + "?");
        return;
    case PresetBrowser::NameCheck::kNew:
        break;
    }
    finishNaming();
    std::string message;
    browser.save(name, message);
    say(message);
}

void PresetBar::startDeleting() {
    const PresetEntry* current = browser.currentEntry();
    if (!current || !current->user) return;
    finishNaming();
    pendingName = current->name;
    state = Mode::kConfirmDelete;
    say("Delete the user preset " + quoted(current->name) + "?");
}

void PresetBar::answer(bool yes) {
    // The mode is copied and reset first, so that the refresh in say() already hides the question.
    // "No" just clears the message.
    const Mode asked = state;
    state = Mode::kBrowse;
    std::string message;
    if (yes && asked == Mode::kConfirmReplace) {
        browser.save(pendingName, message);
    } else if (yes && asked == Mode::kConfirmDelete) {
        const PresetEntry* current = browser.currentEntry();
        // Deletes only if the current entry is still the user preset the question named; otherwise
        // nothing is removed.
        if (current && current->user && current->name == pendingName) browser.remove(browser.currentIndex(), message);
    }
    pendingName.clear();
    say(message);
}

} // namespace ambrel::editor
