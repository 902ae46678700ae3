/*
 * Turns four envelope values into a draggable outline and turns drags back into parameter edits.
 * Each frame lays the points out anew from the controls' display values, and the mouse handlers
 * hit-test against that stored layout. A press picks a handle and opens an edit on its control,
 * moves feed that control new values, and release or cancel closes the edit. The index of the
 * grabbed handle, −1 when idle, is the state that links these steps.
 */
#include "editor/CADSRView.h"

#include "editor/AmbrelGlowDraw.h"
#include "editor/CADSRControl.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>

namespace VSTGUI {

using namespace ambrel::editor;
using ambrel::ui::MouseButtons;
using ambrel::ui::MouseResult;
using ambrel::ui::Point;
using ambrel::ui::Rect;

CADSRView::CADSRView(const Rect& viewSize, ambrel::ui::IControlListener* listener, int32_t tag)
    : GlowViewFrame(viewSize) {
    for (auto& control : controls) {
        // The tag stays −1 until the second loop, so binding starts only once all four slots are
        // filled and owned. With a first tag of 40, sustain (index 2) then gets 42.
        control = new CADSRControl(Rect{}, listener, -1);
        control->setOwner(this);
    }
    // Giving a control of the editor its tag binds it to that parameter.
    for (size_t i = 0; i < controls.size(); ++i) controls[i]->setTag(tag + static_cast<int32_t>(i));
}

CADSRView::~CADSRView() {
    // The editor's binding may still hold a control for a moment; it must not
    // reach back into this view.
    for (auto*& control : controls) {
        control->setOwner(nullptr);
        // Gives up the view's own reference instead of deleting, since another holder may still
        // have one.
        control->forget();
        control = nullptr;
    }
}

CADSRControl* CADSRView::getControl(int32_t parameter) const {
    // Callers rely on null for −1: with no handle grabbed, controlOfHandle() ends here and the
    // edit calls are skipped.
    if (parameter < 0 || parameter >= kEnvelopeParameterCount) return nullptr;
    return controls[static_cast<size_t>(parameter)];
}

bool CADSRView::hasControls() const {
    for (const auto* control : controls)
        if (!control) return false;
    return true;
}

CADSRControl* CADSRView::controlOfHandle(int32_t point) const { return getControl(envelopeParameterOfHandle(point)); }

void CADSRView::updatePoints() {
    if (!hasControls()) return;
    area = envelopeArea(getViewportWidth(), getViewportHeight());
    const EnvelopeValues values{controls[kAttack]->getDisplayValue(), controls[kDecay]->getDisplayValue(),
                                controls[kSustain]->getDisplayValue(), controls[kRelease]->getDisplayValue()};
    points = layoutEnvelope(area, values);
}

int32_t CADSRView::contextTagAt(Point where) const {
    if (!hasControls()) return -1;
    const Rect own = frameRect();
    // Moves the point from frame coordinates to those of getViewSize(), which viewToViewport()
    // expects. With own.left 300 and a view left of 100, x = 320 becomes 120.
    const Point local{where.x - own.left + getViewSize().left, where.y - own.top + getViewSize().top};
    const gls::Point<float> mouse = viewToViewport(local, getViewSize(), getViewportWidth(), getViewportHeight());
    const CADSRControl* control = controlOfHandle(grabEnvelopeHandle(points, mouse));
    return (control ? control : controls[kAttack])->getTag();
}

MouseResult CADSRView::onMouseDown(Point where, MouseButtons buttons) {
    if (!buttons.isLeft()) return MouseResult::kNotHandled; // only the left button drags
    if (!hasControls()) return MouseResult::kHandled;
    // A second button pressed during a drag: that edit ends first, so that no
    // control is left being edited.
    if (auto* control = controlOfHandle(dragged)) control->endEdit();
    dragged = -1;
    const gls::Point<float> mouse = viewToViewport(where, getViewSize(), getViewportWidth(), getViewportHeight());
    dragged = grabEnvelopeHandle(points, mouse);
    // Layout and pointer are frozen at the press, so each move is computed from the same start and
    // not from the previous event.
    downPoints = points;
    downPos = mouse;
    if (auto* control = controlOfHandle(dragged)) control->beginEdit();
    return MouseResult::kHandled;
}

MouseResult CADSRView::onMouseMoved(Point where, MouseButtons) {
    if (!hasControls()) return MouseResult::kHandled;
    CADSRControl* control = controlOfHandle(dragged);
    if (!control) return MouseResult::kHandled;
    const gls::Point<float> mouse = viewToViewport(where, getViewSize(), getViewportWidth(), getViewportHeight());
    const float value = dragEnvelopeHandle(dragged, area, downPoints, downPos, mouse, points);
    setDirty();
    // The next frame derives the points from the controls again, so the value has to reach the
    // control for the drag to last.
    control->setEditValue(value);
    return MouseResult::kHandled;
}

MouseResult CADSRView::onMouseUp(Point, MouseButtons) { return onMouseCancel(); }

MouseResult CADSRView::onMouseCancel() {
    // The values reached stay; nothing returns to the mouse-down state.
    if (!hasControls()) return MouseResult::kHandled;
    if (auto* control = controlOfHandle(dragged)) control->endEdit();
    // Clearing the handle keeps a further release or cancel from ending the same edit twice.
    dragged = -1;
    return MouseResult::kHandled;
}

namespace {
void addLine(float x0, float y0, float x1, float y1) {
    // nVertices counts floats, not points: at 8, the line fills slots 8 to 11 and leaves 12.
    float* v = AmbrelGlowDraw::vertices + AmbrelGlowDraw::nVertices;
    v[0] = x0;
    v[1] = y0;
    v[2] = x1;
    v[3] = y1;
    AmbrelGlowDraw::nVertices += 4;
}
} // namespace

void CADSRView::drawGlow(bool drawing) {
    // Runs even when nothing is drawn, so hit-testing has a current layout.
    updatePoints();
    outline = envelopeOutline(points);
    if (drawing) {
        enableGlowBlending();

        const auto w = static_cast<float>(getViewportWidth());
        const auto h = static_cast<float>(getViewportHeight());
        AmbrelGlowDraw::drawGlowline(outline.data(), kEnvelopeOutlineCount, std::roundf(w / 36.0f));
        AmbrelGlowDraw::gradientFillArea(outline.data(), kEnvelopeOutlineCount);

        AmbrelGlowDraw::linesStart();
        for (size_t i = 0; i < points.size(); ++i)
            if (kEnvelopeHasLine[i]) addLine(points[i].x, area.bottom, points[i].x, h);
        addLine(0, area.bottom, w, area.bottom); // the zero line
        AmbrelGlowDraw::linesFinish();

        AmbrelGlowDraw::handlesStart();
        // Additive blending: overlapping handles brighten each other and the curve beneath.
        glBlendFunc(GL_ONE, GL_ONE);
        const float halfSize = std::roundf(w / 20.0f);
        for (size_t i = 0; i < points.size(); ++i)
            if (kEnvelopeShowHandle[i]) AmbrelGlowDraw::handlesAdd(points[i], i == kSustainHandle, halfSize);
        AmbrelGlowDraw::handlesFinish();
    }
}

} // namespace VSTGUI
