// The plug-in's LV2 entry point: the descriptor and the state extension.

#include "lv2/Lv2Ids.h"
#include "lv2/Lv2Synth.h"

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <new>

namespace ambrel::lv2 {
namespace {

// The object behind every LV2_Handle. The two URIDs are mapped once at instantiation, so save and
// restore use them without looking up the map feature again.
struct Instance {
    Lv2Synth synth;
    LV2_URID stateKey;
    LV2_URID chunkType;
};

// The host's feature array ends with a null entry; a null array is taken as an empty one. Without
// the map feature the result is null and instantiate gives up.
const LV2_URID_Map* findMap(const LV2_Feature* const* features) {
    for (; features && *features; ++features)
        if (std::strcmp((*features)->URI, LV2_URID__map) == 0) return static_cast<const LV2_URID_Map*>((*features)->data);
    return nullptr;
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) {
    const LV2_URID_Map* map = findMap(features);
    // Written as !(rate > 0.0) so that a NaN rate is refused along with zero and negative ones.
    if (!map || !(rate > 0.0)) return nullptr;
    try {
        // Lv2Synth can't be copied or moved; it is built directly in its member from the
        // temporary.
        return new Instance{Lv2Synth(rate, *map), map->map(map->handle, kStateKey),
                            map->map(map->handle, LV2_ATOM__Chunk)};
    } catch (...) {
        // No exception may cross the C interface, so a failed construction reaches the host as a
        // null handle.
        return nullptr;
    }
}

Instance& self(LV2_Handle h) { return *static_cast<Instance*>(h); }

void connectPort(LV2_Handle h, uint32_t port, void* data) { self(h).synth.connect(port, data); }
void activate(LV2_Handle h) { self(h).synth.activate(); }
void run(LV2_Handle h, uint32_t frames) { self(h).synth.run(frames); }
void deactivate(LV2_Handle h) { self(h).synth.deactivate(); }
void cleanup(LV2_Handle h) { delete static_cast<Instance*>(h); }

LV2_State_Status save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                      const LV2_Feature* const*) {
    try {
        const std::vector<uint8_t> bytes = self(h).synth.state();
        // The vector owns the bytes and lives until store has returned.
        return store(handle, self(h).stateKey, bytes.data(), bytes.size(), self(h).chunkType,
                     LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_State_Status restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
                         const LV2_Feature* const*) {
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const void* data = retrieve(handle, self(h).stateKey, &size, &type, &flags);
    if (!data) return LV2_STATE_ERR_NO_PROPERTY;
    // The size and bytes mean something only for the type that save wrote, so another type is
    // refused before the component sees them.
    if (type != self(h).chunkType) return LV2_STATE_ERR_BAD_TYPE;
    try {
        return self(h).synth.setState(static_cast<const uint8_t*>(data), size) ? LV2_STATE_SUCCESS
                                                                                : LV2_STATE_ERR_UNKNOWN;
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

const void* extensionData(const char* uri) {
    // Static, because the host keeps using the pointer after this call returns.
    static const LV2_State_Interface state{save, restore};
    if (std::strcmp(uri, LV2_STATE__interface) == 0) return &state;
    return nullptr;
}

const LV2_Descriptor descriptor{kPluginUri, instantiate, connectPort, activate, run, deactivate, cleanup,
                                extensionData};

} // namespace
} // namespace ambrel::lv2

// Hosts count up from index 0 until they get null, so index 1 ends the list after one plug-in.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index == 0 ? &ambrel::lv2::descriptor : nullptr;
}
