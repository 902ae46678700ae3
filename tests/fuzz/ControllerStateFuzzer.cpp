// Any byte stream given to the edit controller as the component's state: it
// may be refused, but every parameter is left at a normalised value in 0..1
// that converts to a plain value and a display string.

#include "FuzzCheck.h"

#include "plugin/Controller.h"

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <cmath>
#include <cstdint>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace Steinberg::Vst::AmbrelSynth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    HostApplication host;  // not reference counted
    auto* controller = new Controller();
    AMBREL_FUZZ_CHECK(controller->initialize(static_cast<IHostApplication*>(&host)) == kResultOk);

    MemoryStream input(const_cast<uint8_t*>(bytes), static_cast<TSize>(size));
    const tresult accepted = controller->setComponentState(&input);
    AMBREL_FUZZ_CHECK(accepted == kResultOk || accepted == kResultFalse);

    const int32 count = controller->getParameterCount();
    AMBREL_FUZZ_CHECK(count > 0);
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo info{};
        AMBREL_FUZZ_CHECK(controller->getParameterInfo(i, info) == kResultOk);
        const ParamValue value = controller->getParamNormalized(info.id);
        AMBREL_FUZZ_CHECK(value >= 0.0 && value <= 1.0);
        AMBREL_FUZZ_CHECK(std::isfinite(controller->normalizedParamToPlain(info.id, value)));
        String128 text{};
        controller->getParamStringByValue(info.id, value, text);
    }

    controller->terminate();
    controller->release();
    return 0;
}
