/*
 * Keeps the tree of views that makes up the editor and carries drawing, mouse input and repaint
 * requests through it. A repaint request climbs the parent links to the frame, while drawing and
 * mouse events go down from container to child, each container shifting the coordinates by its own
 * origin. The child that accepts a mouse-down is remembered and gets the moves and the release
 * that follow. Parent links must stay in place until a leaving view has asked for its last repaint
 * and been told of its removal.
 */
#include "editor/ui/View.h"

#include "editor/ui/Colors.h"
#include "editor/ui/Frame.h"

#include <algorithm>
#include <cairo.h>

namespace ambrel::ui {

View::View(const Rect& r) : size(r) {}

View::~View() = default;

void View::setViewSize(const Rect& newSize) {
    // Called on both sides of the change, so that the area the view leaves and the one it now
    // covers are both repainted.
    invalid();
    size = newSize;
    invalid();
}

// Climbs to the root of the tree. The result is null when that root is not a Frame, as for views
// not yet placed in one, so callers must check it.
Frame* View::getFrame() const {
    const View* v = this;
    while (v->parent) v = v->parent;
    return dynamic_cast<Frame*>(const_cast<View*>(v));
}

// Each size is relative to the parent, so the origins of all ancestors are added up: a child at
// left 10 in a container at left 100 lands at 110, plus whatever lies further up.
Rect View::frameRect() const {
    Rect r = size;
    for (const ViewContainer* p = parent; p; p = p->parent) r = r.offset(p->size.left, p->size.top);
    return r;
}

void View::setVisible(bool v) {
    if (v == visible) return;
    // Invalidate while visible so that both the old and the new look repaint.
    if (visible) invalid();
    visible = v;
    invalid();
}

void View::draw(cairo_t*) {}

// These defaults decline the event, which lets a container offer a click or wheel turn to the next
// view behind.
MouseResult View::onMouseDown(Point, MouseButtons) { return MouseResult::kNotHandled; }
MouseResult View::onMouseMoved(Point, MouseButtons) { return MouseResult::kNotHandled; }
MouseResult View::onMouseUp(Point, MouseButtons) { return MouseResult::kNotHandled; }
MouseResult View::onMouseCancel() { return MouseResult::kNotHandled; }
MouseResult View::onMouseWheel(Point, float, MouseButtons) { return MouseResult::kNotHandled; }
int32_t View::contextTagAt(Point) const { return -1; }
bool View::onKeyDown(const KeyEvent&) { return false; }
bool View::onKeyUp(const KeyEvent&) { return false; }

// The flag is set even without a frame; it is cleared when the parent container draws the view.
void View::invalid() {
    dirty = true;
    if (Frame* f = getFrame()) f->invalidRect(frameRect());
}

void View::setDirty(bool d) {
    if (d)
        invalid();
    else
        dirty = false;
}

void View::attached(ViewContainer* newParent) {
    parent = newParent;
    shown = true;
}

// The parent link is left alone here, so an override can still reach the frame; the container
// clears it afterwards.
void View::removed() { shown = false; }

void View::zoomChanged() { invalid(); }

// ---------------------------------------------------------------------------

ViewContainer::ViewContainer(const Rect& r) : View(r) {}

ViewContainer::~ViewContainer() {
    // Children still shown leave the tree first, so that platform parts (the
    // OpenGL child windows) are released while their frame exists.
    std::vector<View*> old;
    // With the list emptied first, a child that asks to be removed while it goes is not found and
    // so not released twice.
    old.swap(childViews);
    for (View* child : old) {
        if (child->isAttached()) child->removed();
        child->parent = nullptr;
        child->forget();
    }
}

void ViewContainer::addView(View* child) {
    if (!child) return;
    childViews.push_back(child);
    // Must precede the calls below, since invalid() finds the frame through this link. In a
    // container that is not shown yet, the child is attached later, together with the container.
    child->parent = this;
    if (isAttached()) child->attached(this);
    child->invalid();
}

void ViewContainer::removeView(View* child) {
    auto it = std::find(childViews.begin(), childViews.end(), child);
    if (it == childViews.end()) return;
    // Out of the list first: the frame's focus may move below, and the view
    // that had it may ask to be removed again.
    childViews.erase(it);
    // Later moves and releases must not reach a view that may be gone. The child gets no
    // onMouseCancel from here.
    if (mouseView == child) mouseView = nullptr;
    if (Frame* frame = getFrame()) frame->viewLeaving(child);
    // Needs the parent link to work out the rectangle to repaint, so the link is cut only after
    // this and removed().
    child->invalid();
    if (child->isAttached()) child->removed();
    child->parent = nullptr;
    // Comes last because it may destroy the child.
    child->forget();
}

void ViewContainer::removeAll() {
    while (!childViews.empty()) removeView(childViews.back());
}

void ViewContainer::drawBackground(cairo_t* cr) {
    if (!hasBackground) return;
    setSourceColor(cr, background);
    cairo_rectangle(cr, 0, 0, getViewSize().width(), getViewSize().height());
    cairo_fill(cr);
}

void ViewContainer::draw(cairo_t* cr) {
    cairo_save(cr);
    // Moves the origin to this container's corner, the one the children's sizes count from; the
    // save and restore keep the shift from the container's siblings.
    cairo_translate(cr, getViewSize().left, getViewSize().top);
    drawBackground(cr);
    for (View* child : childViews) {
        if (!child->isVisible()) continue;
        // Cairo's save and restore do not cover the current path, so one left over from an earlier
        // view would join this child's drawing.
        cairo_new_path(cr);
        child->draw(cr);
        // Clears the flag without asking for a repaint. Hidden children are skipped above and keep
        // theirs.
        child->setDirty(false);
    }
    cairo_restore(cr);
}

View* ViewContainer::childAt(Point local) const {
    // Later children are drawn over earlier ones, so the search runs backwards to find the
    // topmost.
    for (auto it = childViews.rbegin(); it != childViews.rend(); ++it) {
        View* child = *it;
        if (child->isVisible() && child->wantsMouse() && child->getViewSize().contains(local)) return child;
    }
    return nullptr;
}

MouseResult ViewContainer::onMouseDown(Point where, MouseButtons buttons) {
    // In a container at left 100, a click at x 130 becomes 30 for the children.
    Point local{where.x - getViewSize().left, where.y - getViewSize().top};
    // Topmost first; a child that does not take the click lets the ones behind it try.
    for (auto it = childViews.rbegin(); it != childViews.rend(); ++it) {
        View* child = *it;
        if (!child->isVisible() || !child->wantsMouse() || !child->getViewSize().contains(local)) continue;
        if (child->onMouseDown(local, buttons) == MouseResult::kHandled) {
            // From here on this child gets the moves and the release, even when the pointer has
            // left its rectangle.
            mouseView = child;
            return MouseResult::kHandled;
        }
    }
    return MouseResult::kNotHandled;
}

MouseResult ViewContainer::onMouseMoved(Point where, MouseButtons buttons) {
    if (!mouseView) return MouseResult::kNotHandled;
    Point local{where.x - getViewSize().left, where.y - getViewSize().top};
    return mouseView->onMouseMoved(local, buttons);
}

MouseResult ViewContainer::onMouseUp(Point where, MouseButtons buttons) {
    if (!mouseView) return MouseResult::kNotHandled;
    View* v = mouseView;
    // Cleared before the call, so that the gesture is already over if the handler changes the tree
    // or starts another.
    mouseView = nullptr;
    Point local{where.x - getViewSize().left, where.y - getViewSize().top};
    return v->onMouseUp(local, buttons);
}

MouseResult ViewContainer::onMouseCancel() {
    if (!mouseView) return MouseResult::kNotHandled;
    View* v = mouseView;
    mouseView = nullptr;
    return v->onMouseCancel();
}

// Goes by the pointer's position alone: it neither uses nor changes the child that holds the
// mouse.
MouseResult ViewContainer::onMouseWheel(Point where, float distance, MouseButtons buttons) {
    Point local{where.x - getViewSize().left, where.y - getViewSize().top};
    for (auto it = childViews.rbegin(); it != childViews.rend(); ++it) {
        View* child = *it;
        if (!child->isVisible() || !child->wantsMouse() || !child->getViewSize().contains(local)) continue;
        if (child->onMouseWheel(local, distance, buttons) == MouseResult::kHandled) return MouseResult::kHandled;
    }
    return MouseResult::kNotHandled;
}

void ViewContainer::attached(ViewContainer* newParent) {
    View::attached(newParent);
    for (View* child : childViews) child->attached(this);
}

void ViewContainer::removed() {
    // A gesture under way is cancelled while the child still counts as attached, then the children
    // leave before the container itself.
    if (mouseView) {
        View* v = mouseView;
        mouseView = nullptr;
        v->onMouseCancel();
    }
    for (View* child : childViews)
        if (child->isAttached()) child->removed();
    View::removed();
}

void ViewContainer::zoomChanged() {
    View::zoomChanged();
    for (View* child : childViews) child->zoomChanged();
}

void ViewContainer::setViewSize(const Rect& newSize) { View::setViewSize(newSize); }

} // namespace ambrel::ui
