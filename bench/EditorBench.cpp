// Cost of the editor's drawing on the host's UI thread: one full repaint of
// the panel with Cairo at the default zoom (what a window that was covered
// costs), and one frame's filter response computation (what every "VCF"
// change costs before the GL drawing).
#include "editor/ControllerWithUI.h"
#include "editor/FilterResponse.h"
#include "editor/ui/Editor.h"
#include "editor/ui/Frame.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <vector>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst::AmbrelSynth;

class SourceTreeController : public ControllerWithUI {
protected:
    std::string resourcesDirectory() override { return AMBREL_SOURCE_RESOURCES; }
};

void BM_EditorFullRepaint(benchmark::State& state) {
    auto* controller = new SourceTreeController();
    controller->initialize(nullptr);
    auto* editor = dynamic_cast<ambrel::ui::Editor*>(controller->createView("editor"));
    if (!editor || !editor->buildViewTree()) {
        state.SkipWithError("the editor's view tree could not be built");
    } else {
        const double zoom = editor->getZoomFactor();
        const ambrel::ui::Rect size = editor->templateSize();
        const int width = static_cast<int>(size.width() * zoom + 0.5);
        const int height = static_cast<int>(size.height() * zoom + 0.5);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        for (auto _ : state) {
            cairo_t* cr = cairo_create(surface);
            cairo_scale(cr, zoom, zoom);
            editor->getFrame()->draw(cr);
            cairo_destroy(cr);
            cairo_surface_flush(surface);
            benchmark::ClobberMemory();
        }
        cairo_surface_destroy(surface);
        state.counters["pixels"] = width * height;
    }
    if (editor) {
        editor->releaseViewTree();
        editor->release();
    }
    controller->terminate();
    controller->release();
}
BENCHMARK(BM_EditorFullRepaint)->Unit(benchmark::kMillisecond);

// One frame of the filter view at 100 % (the view is 282 device pixels wide
// in the panel), for the three filter types.
void BM_FilterResponseFrame(benchmark::State& state) {
    ambrel::editor::FilterSettings settings;
    settings.type = static_cast<int32_t>(state.range(0));
    settings.slope = 1;
    settings.shape = 0.2f;
    settings.resonance = 0.8f;
    settings.cutoff = 0.6f;
    std::vector<float> values(282);
    for (auto _ : state) {
        ambrel::editor::plotFilterResponse(values.data(), static_cast<int32_t>(values.size()), 138, settings);
        benchmark::DoNotOptimize(values.data());
    }
}
BENCHMARK(BM_FilterResponseFrame)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
