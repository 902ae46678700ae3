#pragma once

#include "editor/EnvelopeGeometry.h"
#include "editor/GlowViewFrame.h"
#include "editor/ui/Control.h"

#include <array>
#include <cstdint>

namespace VSTGUI {

class CADSRControl;

// The envelope editor: draws one envelope generator's attack, decay, sustain
// and release as a glowing, filled outline with four handles and lets the user
// drag them. The values live in four hidden controls that the view creates and
// owns; their tags are tag … tag + 3 (attack, decay, sustain, release), and
// with the editor as their listener they are bound to those parameters, so
// host changes redraw the view and drags reach the host as parameter edits.
class CADSRView : public GlowViewFrame {
public:
    CADSRView(const ambrel::ui::Rect& viewSize, ambrel::ui::IControlListener* listener, int32_t tag);

    // Every mouse event counts as handled, also when it changes nothing.
    ambrel::ui::MouseResult onMouseDown(ambrel::ui::Point where, ambrel::ui::MouseButtons buttons) override;
    ambrel::ui::MouseResult onMouseUp(ambrel::ui::Point where, ambrel::ui::MouseButtons buttons) override;
    ambrel::ui::MouseResult onMouseMoved(ambrel::ui::Point where, ambrel::ui::MouseButtons buttons) override;
    ambrel::ui::MouseResult onMouseCancel() override;
    // A right click is about the handle under the pointer, else the attack.
    int32_t contextTagAt(ambrel::ui::Point where) const override;
    // The value of that parameter may be typed in.
    bool takesTypedValues() const override { return true; }

    // The control of an envelope parameter (ambrel::editor::EnvelopeParameter).
    CADSRControl* getControl(int32_t parameter) const;

    // Lays the points out from the controls' display values; every frame
    // starts with it.
    void updatePoints();
    const ambrel::editor::EnvelopePoints& getPoints() const { return points; }
    // The grabbed point, −1 when none.
    int32_t getDragged() const { return dragged; }

protected:
    ~CADSRView() override;
    void drawGlow(bool drawing) override;

private:
    bool hasControls() const;
    // The control a handle edits, null for points without a handle and −1.
    CADSRControl* controlOfHandle(int32_t point) const;

    ambrel::editor::EnvelopeArea area;
    ambrel::editor::EnvelopePoints points{};
    ambrel::editor::EnvelopePoints downPoints{};
    gls::Point<float> downPos{};
    int32_t dragged = -1;
    std::array<gls::Point<float>, ambrel::editor::kEnvelopeOutlineCount> outline{};
    std::array<CADSRControl*, ambrel::editor::kEnvelopeParameterCount> controls{};
};

} // namespace VSTGUI
