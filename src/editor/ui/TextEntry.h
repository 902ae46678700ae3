#pragma once

#include "editor/ui/View.h"

#include <functional>
#include <string>

namespace ambrel::ui {

// A one-line text field. A click makes it the frame's focus view, and the keys
// then edit it: printable characters insert at the caret, Backspace and Delete
// remove the character before and after it, Left, Right, Home and End move it.
// Enter commits the text (the commit handler gets it and it becomes the text
// Escape returns to); Escape puts back the text of the last commit or
// setText and calls the cancel handler. Keys with Control held type nothing.
// The caret is drawn while the field has the focus. Text is UTF-8; lengths
// and the caret count characters.
//
// selectAll() marks the whole text: a typed character then replaces it,
// Backspace and Delete remove it, and the cursor keys and a click drop the
// mark (Left and Home at the start, Right and End at the end).
class TextEntry : public View {
public:
    explicit TextEntry(const Rect& size);

    // Replaces the text (the text Escape returns to as well); the caret goes to its end.
    void setText(const std::string& text);
    std::string getText() const;
    // Caret position in characters, 0 … length.
    size_t getCaret() const { return caret; }
    size_t length() const { return text.size(); }
    // At most this many characters can be typed (0: no limit); setText is not cut.
    void setMaxLength(size_t characters) { maxLength = characters; }
    void selectAll();
    bool hasSelection() const { return selected && !text.empty(); }

    void setCommitHandler(std::function<void(const std::string&)> handler) { onCommit = std::move(handler); }
    void setCancelHandler(std::function<void()> handler) { onCancel = std::move(handler); }
    // Called when the frame's keys go to another view (or to none).
    void setFocusLostHandler(std::function<void()> handler) { onFocusLost = std::move(handler); }

    void setFontName(const std::string& name) { fontName = name; }
    void setFontSize(double units) { fontSize = units; }
    void setFontColor(unsigned rgba) { fontColor = rgba; }
    void setBackColor(unsigned rgba) { backColor = rgba; }
    void setFrameColor(unsigned rgba) { frameColor = rgba; }
    void setCaretColor(unsigned rgba) { caretColor = rgba; }

    // Whether the frame's keys come here now.
    bool hasFocus() const;

    void draw(cairo_t* cr) override;
    MouseResult onMouseDown(Point where, MouseButtons buttons) override;
    bool onKeyDown(const KeyEvent& key) override;
    // The release of a key the field uses is used too (a host acts on neither).
    bool onKeyUp(const KeyEvent& key) override;
    bool wantsFocus() const override { return true; }
    void focusLost() override;

protected:
    ~TextEntry() override;

private:
    std::u32string text;
    std::u32string committed;
    size_t caret = 0;
    size_t maxLength = 0;
    bool selected = false;
    std::function<void(const std::string&)> onCommit;
    std::function<void()> onCancel;
    std::function<void()> onFocusLost;
    std::string fontName;
    double fontSize = 3.2;
    unsigned fontColor = 0xE8D8C0FF;
    unsigned backColor = 0x120804FF;
    unsigned frameColor = 0x4A2C18FF;
    unsigned caretColor = 0xFF9A2EFF;

    static bool isEditingKey(unsigned long keysym);
    static bool typesCharacter(const KeyEvent& key);
};

} // namespace ambrel::ui
