#pragma once

#include "editor/ui/Geometry.h"
#include "editor/ui/ReferenceCounted.h"

#include <cstdint>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;

namespace ambrel::ui {

class Frame;
class ViewContainer;

enum class MouseResult { kHandled, kNotHandled };

struct MouseButtons {
    enum : int { kLeft = 1, kMiddle = 2, kRight = 4, kShift = 8, kControl = 16, kDoubleClick = 32 };
    int bits = 0;
    bool isLeft() const { return (bits & kLeft) != 0; }
    bool isRight() const { return (bits & kRight) != 0; }
    bool isShift() const { return (bits & kShift) != 0; }
    bool isDoubleClick() const { return (bits & kDoubleClick) != 0; }
};

// A key pressed or released while the frame has the keyboard focus.
struct KeyEvent {
    unsigned long keysym = 0; // the X keysym, modifiers applied (XK_a, XK_A, XK_Return, ...)
    char32_t character = 0;   // the character it types, 0 for none (function and cursor keys)
    MouseButtons modifiers;   // only the kShift and kControl bits
};

// A rectangle of the editor that draws itself and may take mouse input.
// Its size is in its parent's coordinates (description units, y downwards);
// mouse positions handed to it are in the same coordinates.
class View : public ReferenceCounted {
public:
    explicit View(const Rect& size);

    const Rect& getViewSize() const { return size; }
    virtual void setViewSize(const Rect& newSize);

    ViewContainer* getParentView() const { return parent; }
    Frame* getFrame() const;
    // This view's rectangle in the frame's coordinates (unzoomed).
    Rect frameRect() const;

    bool isVisible() const { return visible; }
    void setVisible(bool v);

    // Cairo draws in the parent's coordinates (the frame sets the transform).
    virtual void draw(cairo_t* cr);

    virtual MouseResult onMouseDown(Point where, MouseButtons buttons);
    virtual MouseResult onMouseMoved(Point where, MouseButtons buttons);
    virtual MouseResult onMouseUp(Point where, MouseButtons buttons);
    virtual MouseResult onMouseCancel();
    // Wheel turns: distance in notches, positive away from the user.
    virtual MouseResult onMouseWheel(Point where, float distance, MouseButtons buttons);

    // Ask for a redraw of this view at the next paced repaint.
    virtual void invalid();
    void setDirty(bool dirty = true);
    bool isDirty() const { return dirty; }

    // Called when the view enters or leaves a tree that is shown in a frame.
    virtual void attached(ViewContainer* newParent);
    virtual void removed();
    // The frame's zoom factor changed (the view's size in units stays).
    virtual void zoomChanged();
    // True between attached() and removed().
    bool isAttached() const { return shown; }

    // The text the frame shows after the pointer rests on the view (empty: none).
    const std::string& getTooltip() const { return tooltip; }
    void setTooltip(std::string text) { tooltip = std::move(text); }

    // The parameter tag a right click at `where` (frame coordinates) is
    // about, or -1 (then the view's parents are asked).
    virtual int32_t contextTagAt(Point where) const;

    // False for views that let the mouse through to the views behind them.
    virtual bool wantsMouse() const { return true; }

    // Keys reach the frame's focus view (see Frame::setFocusView); true when
    // the view used the key.
    virtual bool onKeyDown(const KeyEvent& key);
    virtual bool onKeyUp(const KeyEvent& key);
    // True for views that take the keyboard focus when clicked (text entry).
    virtual bool wantsFocus() const { return false; }
    // The frame's focus moved from this view to another one (or to none).
    virtual void focusLost() {}
    // True for views whose value may be typed in (knobs, sliders, envelope
    // handles): a Control-click or the menu's "Enter value…" opens a field.
    virtual bool takesTypedValues() const { return false; }

protected:
    ~View() override;

private:
    friend class ViewContainer;
    Rect size;
    ViewContainer* parent = nullptr;
    bool visible = true;
    bool dirty = false;
    bool shown = false;
    std::string tooltip;
};

// A view that holds child views; it owns one reference to each child.
class ViewContainer : public View {
public:
    explicit ViewContainer(const Rect& size);

    // Takes over the caller's reference.
    void addView(View* child);
    // Drops the container's reference (the child is destroyed unless remembered elsewhere).
    void removeView(View* child);
    void removeAll();
    const std::vector<View*>& children() const { return childViews; }

    void setBackgroundColor(unsigned rgba) { background = rgba; hasBackground = true; }
    bool getBackgroundColor(unsigned& rgba) const { rgba = background; return hasBackground; }

    void draw(cairo_t* cr) override;
    MouseResult onMouseDown(Point where, MouseButtons buttons) override;
    MouseResult onMouseMoved(Point where, MouseButtons buttons) override;
    MouseResult onMouseUp(Point where, MouseButtons buttons) override;
    MouseResult onMouseCancel() override;
    MouseResult onMouseWheel(Point where, float distance, MouseButtons buttons) override;
    void attached(ViewContainer* newParent) override;
    void removed() override;
    void zoomChanged() override;
    void setViewSize(const Rect& newSize) override;

    // Visits this container and every descendant, depth first.
    template <typename F> void forEachView(F&& f) {
        for (View* v : childViews) {
            f(v);
            if (auto* c = dynamic_cast<ViewContainer*>(v)) c->forEachView(f);
        }
    }

    // The visible child under a point of this container's own coordinates that
    // takes the mouse (topmost first), or null.
    View* childAt(Point local) const;

protected:
    ~ViewContainer() override;
    // Draws what lies behind the children, in the container's own coordinates.
    virtual void drawBackground(cairo_t* cr);

private:
    std::vector<View*> childViews;
    View* mouseView = nullptr; // child that took the last mouse-down
    unsigned background = 0;
    bool hasBackground = false;
};

} // namespace ambrel::ui
