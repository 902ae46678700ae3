/*
 * Loads a DSSI shared object at run time and drives its first synthesizer through the plug-in's
 * function table. The constructor does all the set-up: it finds the descriptor, instantiates it,
 * connects the ports to this object's buffers and activates it. After that, notes queue up in an
 * event array until the next render call hands them over with the block and empties the queue.
 * Notes and rendering need a constructor that succeeded; the destructor also copes with one that
 * stopped halfway.
 */
#include "PeerSynth.h"

#include <dlfcn.h>
#include <ladspa.h>

#include <cmath>
#include <cstring>

namespace Steinberg::Vst::AmbrelSynth::bench {

namespace {

// The default a port's hints give, as a host is asked to choose it.
float defaultOf(const LADSPA_PortRangeHint& range, unsigned long rate) {
    const LADSPA_PortRangeHintDescriptor h = range.HintDescriptor;
    float lower = range.LowerBound, upper = range.UpperBound;
    // Such bounds are fractions of the sample rate: an upper bound of 0.5 at 48000 Hz becomes
    // 24000. They are scaled first because everything below works from the real bounds.
    if (LADSPA_IS_HINT_SAMPLE_RATE(h)) {
        lower *= static_cast<float>(rate);
        upper *= static_cast<float>(rate);
    }
    // A logarithm needs both bounds positive; otherwise the interpolation falls back to linear.
    // For 20 to 20000, the low default is about 112 on the logarithmic scale but 5015 on the
    // linear one.
    const bool logarithmic = LADSPA_IS_HINT_LOGARITHMIC(h) && lower > 0.0f && upper > 0.0f;
    const auto between = [&](float w) {
        return logarithmic ? std::exp(std::log(lower) * (1.0f - w) + std::log(upper) * w)
                           : lower * (1.0f - w) + upper * w;
    };
    float v = 0.0f;
    switch (h & LADSPA_HINT_DEFAULT_MASK) {
    case LADSPA_HINT_DEFAULT_MINIMUM: v = lower; break;
    case LADSPA_HINT_DEFAULT_LOW: v = between(0.25f); break;
    case LADSPA_HINT_DEFAULT_MIDDLE: v = between(0.5f); break;
    case LADSPA_HINT_DEFAULT_HIGH: v = between(0.75f); break;
    case LADSPA_HINT_DEFAULT_MAXIMUM: v = upper; break;
    case LADSPA_HINT_DEFAULT_1: v = 1.0f; break;
    case LADSPA_HINT_DEFAULT_100: v = 100.0f; break;
    case LADSPA_HINT_DEFAULT_440: v = 440.0f; break;
    default:  // none, or 0
        // Zero would lie below a positive lower bound, so that bound is taken instead.
        v = LADSPA_IS_HINT_BOUNDED_BELOW(h) && lower > 0.0f ? lower : 0.0f;
        break;
    }
    // Rounding comes last so that it covers interpolated values too: the middle of 0 to 5 is 2.5
    // and becomes 3.
    if (LADSPA_IS_HINT_INTEGER(h)) v = std::round(v);
    return v;
}
} // namespace

PeerSynth::PeerSynth(const std::string& path, unsigned long rate, unsigned long maxFrames)
    : leftOut(maxFrames), rightOut(maxFrames), spareOut(maxFrames), silentIn(maxFrames) {
    // RTLD_NOW resolves the symbols here, so a missing one fails the load instead of surfacing
    // during a render.
    library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        failure = "cannot load " + path + ": " + (why != nullptr ? why : "unknown error");
        return;
    }
    const auto entry = reinterpret_cast<DSSI_Descriptor_Function>(dlsym(library, "dssi_descriptor"));
    if (entry == nullptr) {
        failure = path + " has no dssi_descriptor";
        return;
    }
    // The plug-in ends its list with null, so descriptor is null after the loop when no entry can
    // play notes.
    for (unsigned long i = 0; (descriptor = entry(i)) != nullptr; ++i)
        if (descriptor->run_synth != nullptr || descriptor->run_multiple_synths != nullptr) break;
    if (descriptor == nullptr || descriptor->LADSPA_Plugin == nullptr) {
        failure = path + " holds no synthesizer";
        return;
    }
    const LADSPA_Descriptor& plugin = *descriptor->LADSPA_Plugin;
    void* instance = plugin.instantiate(&plugin, rate);
    if (instance == nullptr) {
        failure = "the plug-in refused a rate of " + std::to_string(rate) + " Hz";
        return;
    }
    // Sized once, before connecting: the plug-in keeps pointers to these elements, and a later
    // resize could leave them dangling.
    controls.resize(plugin.PortCount);
    int audioOuts = 0;
    for (unsigned long p = 0; p < plugin.PortCount; ++p) {
        const LADSPA_PortDescriptor d = plugin.PortDescriptors[p];
        if (LADSPA_IS_PORT_CONTROL(d)) {
            controls[p] = LADSPA_IS_PORT_INPUT(d) ? defaultOf(plugin.PortRangeHints[p], rate) : 0.0f;
            plugin.connect_port(instance, p, &controls[p]);
        } else if (LADSPA_IS_PORT_OUTPUT(d)) {
            // Outputs from the third on share one discarded buffer. With a single output, right()
            // stays at its initial zeros.
            float* out = audioOuts == 0 ? leftOut.data() : audioOuts == 1 ? rightOut.data() : spareOut.data();
            plugin.connect_port(instance, p, out);
            ++audioOuts;
        } else {
            plugin.connect_port(instance, p, silentIn.data());
        }
    }
    if (plugin.activate != nullptr) plugin.activate(instance);
    activated = true;
    // Set last, so ok() turns true only once the instance is connected and activated.
    handle = instance;
}

PeerSynth::~PeerSynth() {
    if (handle != nullptr) {
        const LADSPA_Descriptor& plugin = *descriptor->LADSPA_Plugin;
        if (activated && plugin.deactivate != nullptr) plugin.deactivate(handle);
        plugin.cleanup(handle);
    }
    // Unloaded last, because the descriptor and the functions called above live in the library.
    if (library != nullptr) dlclose(library);
}

std::string PeerSynth::name() const {
    return descriptor != nullptr && descriptor->LADSPA_Plugin != nullptr ? descriptor->LADSPA_Plugin->Name : "";
}

void PeerSynth::note(int key, int velocity, unsigned frame) {
    // Once 64 events wait, further notes are dropped until render() empties the queue.
    if (eventCount == kMaxEvents) return;
    snd_seq_event_t& e = events[eventCount++];
    std::memset(&e, 0, sizeof e);
    e.type = velocity > 0 ? SND_SEQ_EVENT_NOTEON : SND_SEQ_EVENT_NOTEOFF;
    e.time.tick = frame;
    e.data.note.channel = 0;
    e.data.note.note = static_cast<unsigned char>(key);
    e.data.note.velocity = static_cast<unsigned char>(velocity);
}

void PeerSynth::render(unsigned long frames) {
    if (descriptor->run_synth != nullptr) {
        descriptor->run_synth(handle, frames, events, eventCount);
    } else {
        // The multi-instance call takes arrays, so this one instance is passed as arrays of length
        // one.
        LADSPA_Handle instances[1] = {handle};
        snd_seq_event_t* lists[1] = {events};
        unsigned long counts[1] = {eventCount};
        descriptor->run_multiple_synths(1, instances, frames, lists, counts);
    }
    // Without this the same notes would be sent again with every block.
    eventCount = 0;
}

std::string PeerSynth::describeControls() const {
    std::string text;
    if (descriptor == nullptr) return text;
    const LADSPA_Descriptor& plugin = *descriptor->LADSPA_Plugin;
    for (unsigned long p = 0; p < plugin.PortCount; ++p) {
        const LADSPA_PortDescriptor d = plugin.PortDescriptors[p];
        if (!LADSPA_IS_PORT_CONTROL(d) || !LADSPA_IS_PORT_INPUT(d)) continue;
        text += std::string(plugin.PortNames[p]) + " = " + std::to_string(controls[p]) + "\n";
    }
    return text;
}

} // namespace Steinberg::Vst::AmbrelSynth::bench
