#pragma once

#include "editor/ui/View.h"

#include <string>
#include <vector>

namespace ambrel::ui {
class PushButton;
class TextEntry;
class TextLabel;
} // namespace ambrel::ui

namespace ambrel::editor {

class PresetBrowser;

// The preset bar of the editor's header: previous / next buttons, the
// current preset's name (with " *" while the sound differs from it) that
// opens the menu of all presets by category, "Save preset…", "Delete" for a
// user preset, and a line for messages and questions. Saving asks for a name
// in a text field (Enter saves, Escape cancels) and asks before it replaces
// a user preset of that name; deleting asks too.
class PresetBar : public ui::ViewContainer {
public:
    struct Look {
        std::string fontName;
        double fontSize = 3.2;
        unsigned fontColor = 0xE8D8C0FF;
        unsigned dimColor = 0xA08A70FF;
        unsigned accent = 0xFF9A2EFF;
        unsigned backColor = 0x140903FF;
        unsigned frameColor = 0x4A2A12FF;
    };

    PresetBar(const ui::Rect& size, PresetBrowser& browser, const Look& look);

    // Shows the browser's state again (the controller calls it after every
    // parameter change).
    void refresh();

    enum class Mode { kBrowse, kNaming, kConfirmReplace, kConfirmDelete };
    Mode mode() const { return state; }
    const std::string& message() const { return messageText; }
    // The name shown (with the modified mark).
    std::string shownName() const;

    // What the buttons do, callable from tests.
    void previous();
    void next();
    void openMenu();
    void startSaving();
    void commitName(const std::string& name);
    void cancelNaming();
    void startDeleting();
    void answer(bool yes);
    void choose(int entryIndex);

    ui::TextEntry* nameEntry() const { return entry; }

    void setViewSize(const ui::Rect& newSize) override;
    // Children drawn inside the bar only: a long message is cut at its edge.
    void draw(cairo_t* cr) override;

protected:
    ~PresetBar() override;

private:
    PresetBrowser& browser;
    Look look;
    Mode state = Mode::kBrowse;
    std::string messageText;
    std::string pendingName;
    ui::PushButton* previousButton = nullptr;
    ui::PushButton* nextButton = nullptr;
    ui::PushButton* nameButton = nullptr;
    ui::TextEntry* entry = nullptr;
    ui::PushButton* saveButton = nullptr;
    ui::PushButton* deleteButton = nullptr;
    ui::TextLabel* messageLabel = nullptr;
    ui::PushButton* yesButton = nullptr;
    ui::PushButton* noButton = nullptr;

    void layout();
    void say(const std::string& text);
    void finishNaming();
    ui::PushButton* addButton(const char* title, void (PresetBar::*action)());
};

} // namespace ambrel::editor
