// The LV2 bundle as hosts see it through lilv: its ports from the parameter
// tables, its audio against the VST 3 bundle's, its state and its presets.

#include "lv2/Lv2Ids.h"
#include "lv2/Lv2Ports.h"
#include "lv2/Lv2TestHost.h"
#include "lv2/Lv2Turtle.h"

#include "host/HostSession.h"
#include "vst3host/Module.h"
#include "vst3host/PluginInstance.h"
#include "params/ParamRows.h"
#include "PresetText.h"
#include "PresetValues.h"

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>

#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;
namespace AS = Steinberg::Vst::AmbrelSynth;
using namespace ambrel::lv2;
using namespace ambrel::lv2::test;

namespace {

// Takes only the files directly in the source directory, since directory_iterator does not
// descend. Their order is unspecified, so callers look presets up by name and never by position.
std::vector<ambrel::presets::Preset> presetSources() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(AMBREL_PRESET_SOURCES))
        if (entry.path().extension() == ".presets") files.push_back(entry.path());
    return ambrel::presets::readPresetFiles(files);
}

// The sources are read once, on the first call, and the static vector keeps the returned reference
// valid for the rest of the run. Names must match exactly, spaces included; an unknown one throws,
// which fails the calling test.
const ambrel::presets::Preset& presetNamed(const std::string& name) {
    static const auto all = presetSources();
    for (const auto& p : all)
        if (p.name == name) return p;
    throw std::invalid_argument(name);
}

// The preset as state bytes, the common form from which both bundles are loaded in these tests.
std::vector<uint8_t> presetState(const std::string& name) {
    return ambrel::presets::componentState(presetNamed(name).entries);
}

// Owns one lilv node and frees it at the end of its scope. It must not be copied: both copies
// would free the same node. Nodes that lilv only lends out, such as a port's symbol, must not be
// wrapped in it.
struct Node {
    LilvNode* n;
    explicit Node(LilvNode* node) : n(node) {}
    ~Node() { lilv_node_free(n); }
    // Lets a temporary such as uri(...) go straight into a lilv call: it lives until the end of
    // the full expression, so the pointer stays valid throughout the call.
    operator const LilvNode*() const { return n; }
};

// The Node is built directly in the caller's variable, so no copy arises and the node is freed
// once.
Node uri(const char* u) { return Node(lilv_new_uri(Lv2World::get().world(), u)); }

// A control port set to every value of a state, as a host restores its ports.
void setPorts(Lv2Instance& lv2, const std::vector<uint8_t>& state) {
    const auto values = portValuesOf(state);
    // A failed ASSERT leaves only this helper: the test is marked as failed but continues with the
    // ports untouched.
    ASSERT_TRUE(values);
    // The values are indexed by port number, so the loop begins at the first parameter port and
    // passes over the event and audio ports.
    for (uint32_t i = kFirstParamPort; i < kPortCount; ++i) lv2.control(i) = (*values)[i];
}

// lilv's port-value callback: a control port's value, whatever number type the Turtle gave it.
void setPortValue(const char* symbol, void* data, const void* value, uint32_t, uint32_t type) {
    // URIDs are numbers handed out at run time, so the type is compared with mapped URIs in an if
    // chain; a switch would need constants.
    UridMap& u = Lv2World::get().urids();
    float v = 0.0f;
    if (type == u.map(LV2_ATOM__Float))
        v = *static_cast<const float*>(value);
    else if (type == u.map(LV2_ATOM__Double))
        v = static_cast<float>(*static_cast<const double*>(value));
    else if (type == u.map(LV2_ATOM__Int) || type == u.map(LV2_ATOM__Bool))
        v = static_cast<float>(*static_cast<const int32_t*>(value));
    else if (type == u.map(LV2_ATOM__Long))
        v = static_cast<float>(*static_cast<const int64_t*>(value));
    else
        ADD_FAILURE() << symbol << " has a value of type " << u.unmap(type);
    // data is the Lv2Instance given to lilv_state_restore. After an unknown type the failure is
    // already recorded and the port is set to 0.
    static_cast<Lv2Instance*>(data)->control(symbol) = v;
}

} // namespace

TEST(Lv2Bundle, EveryParameterIsAControlPortWithTheTablesNameRangeGroupAndLabels) {
    Lv2World& w = Lv2World::get();
    const LilvPlugin* plugin = w.plugin();
    // An ASSERT, because the code below fetches ports by index and relies on the bundle and the
    // tables agreeing on their number.
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin), kPortCount);
    EXPECT_FALSE(lilv_plugin_has_latency(plugin));

    const LilvPort* events = lilv_plugin_get_port_by_index(plugin, kEventsPort);
    EXPECT_TRUE(lilv_port_is_a(plugin, events, uri(LV2_ATOM__AtomPort)));
    EXPECT_TRUE(lilv_port_supports_event(plugin, events, uri(LV2_MIDI__MidiEvent)));
    EXPECT_TRUE(lilv_port_supports_event(plugin, events, uri(LV2_TIME__Position)));
    for (uint32_t i : {kOutLeftPort, kOutRightPort}) {
        const LilvPort* out = lilv_plugin_get_port_by_index(plugin, i);
        EXPECT_TRUE(lilv_port_is_a(plugin, out, uri(LV2_CORE__AudioPort)));
        EXPECT_TRUE(lilv_port_is_a(plugin, out, uri(LV2_CORE__OutputPort)));
    }

    // These nodes serve every port in the loop, so they are made once and freed at the end of the
    // test.
    Node integer = uri(LV2_CORE__integer), enumeration = uri(LV2_CORE__enumeration);
    Node group = uri(LV2_PORT_GROUPS__group), label = uri(LILV_NS_RDFS "label");
    std::set<std::string> symbols, groups;
    for (const ParamPort& p : paramPorts()) {
        SCOPED_TRACE(p.symbol);
        const AS::ParamInfo& row = *p.row;
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p.index);
        ASSERT_TRUE(port);
        EXPECT_TRUE(lilv_port_is_a(plugin, port, uri(LV2_CORE__ControlPort)));
        EXPECT_TRUE(lilv_port_is_a(plugin, port, uri(LV2_CORE__InputPort)));
        // The symbol node belongs to the port and is not freed here, unlike the name below, which
        // lilv hands over to the caller.
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), p.symbol.c_str());
        EXPECT_TRUE(symbols.insert(p.symbol).second) << "symbol used twice";
        Node name(lilv_port_get_name(plugin, port));
        EXPECT_STREQ(lilv_node_as_string(name), row.name.c_str());

        // lilv allocates a new node for each of the three bounds, hence the frees after the
        // comparisons.
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range(plugin, port, &def, &min, &max);
        const bool isInt = row.type == AS::ParamInfo::kInt;
        // Compared without tolerance: the number written in the Turtle must read back as the very
        // float of the table row. The row's type decides whether its .i or its .f member is read.
        EXPECT_EQ(lilv_node_as_float(def), isInt ? static_cast<float>(row.defaultValue.i) : row.defaultValue.f);
        EXPECT_EQ(lilv_node_as_float(min), isInt ? static_cast<float>(row.min.i) : row.min.f);
        EXPECT_EQ(lilv_node_as_float(max), isInt ? static_cast<float>(row.max.i) : row.max.f);
        lilv_node_free(def), lilv_node_free(min), lilv_node_free(max);

        EXPECT_EQ(lilv_port_has_property(plugin, port, integer), isInt);
        // An integer row without labels is still an integer port but no enumeration, and must have
        // no scale points.
        const bool isList = isInt && !row.labels.empty();
        EXPECT_EQ(lilv_port_has_property(plugin, port, enumeration), isList);
        LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
        // Keyed by the point's value, because the order in which lilv yields the points means
        // nothing. Two points with the same value would merge and make the count below fall short.
        std::map<int, std::string> labels;
        LILV_FOREACH(scale_points, it, points) {
            const LilvScalePoint* sp = lilv_scale_points_get(points, it);
            labels[lilv_node_as_int(lilv_scale_point_get_value(sp))] = lilv_node_as_string(lilv_scale_point_get_label(sp));
        }
        lilv_scale_points_free(points);
        ASSERT_EQ(labels.size(), isList ? row.labels.size() : 0u);
        // A label's position in the row is the port value it stands for: the first label belongs
        // to 0, the second to 1.
        for (size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(labels[static_cast<int>(i)], row.labels[i]);

        // The port's group is its module, named as the module.
        LilvNodes* g = lilv_port_get_value(plugin, port, group);
        ASSERT_EQ(lilv_nodes_size(g), 1u);
        const LilvNode* groupNode = lilv_nodes_get_first(g);
        EXPECT_EQ(std::string(lilv_node_as_uri(groupNode)), std::string(kGroupPrefix) + p.groupSymbol);
        // The label is a statement about the group itself, not the port, so it is looked up in the
        // whole world with the group as subject.
        LilvNode* groupLabel = lilv_world_get(w.world(), groupNode, label, nullptr);
        ASSERT_TRUE(groupLabel);
        EXPECT_EQ(lilv_node_as_string(groupLabel), *p.moduleName);
        groups.insert(lilv_node_as_uri(groupNode));
        lilv_node_free(groupLabel);
        lilv_nodes_free(g);
    }
    EXPECT_EQ(groups.size(), 16u);
}

// The same notes, state and transport through both bundles, sample for sample.
struct SameAudioCase {
    const char* preset;
    // Frames per VST 3 process block, and per LV2 run unless midBlockPosition doubles the latter.
    uint32_t block;
    double tempo;
    bool midBlockPosition;  // the LV2 host runs twice the block with a second position inside
};

class Lv2SameAudio : public ::testing::TestWithParam<SameAudioCase> {};

// Both plug-ins get the same state and the same events at absolute frames, render up to one
// parameter move and then the rest. The outputs are compared bit for bit, so any difference in
// event timing, value conversion or block splitting shows.
TEST_P(Lv2SameAudio, AsTheVst3Bundle) {
    const SameAudioCase c = GetParam();
    constexpr double kRate = 48000.0;
    const std::vector<uint8_t> state = presetState(c.preset);

    ambrel::host::HostSession vst3(AMBREL_TEST_BUNDLE, kRate, static_cast<Steinberg::int32>(c.block),
                                   ambrel::host::Transport{c.tempo, 0.0, 0.0, 0.0});
    ASSERT_TRUE(vst3.ready()) << vst3.error();
    ASSERT_EQ(vst3.loadState(state), Steinberg::kResultOk);

    // With a block of 512 the LV2 host runs 1024 frames at a time and sends a position at frame
    // 512 of each run, so a position falls wherever the VST 3 host begins a block inside that run.
    Lv2Instance lv2(kRate, c.midBlockPosition ? 2 * c.block : c.block, c.tempo);
    // The ports get the preset's values as well as the state, so that the control changes made
    // later are the only ones that differ from it.
    setPorts(lv2, state);
    ASSERT_EQ(lv2.restoreState(state), LV2_STATE_SUCCESS);

    // Quarter notes per frame: at 90 BPM and 48 kHz this is 90 / 2880000 = 0.00003125, so the
    // position at frame 512 reads 0.016.
    const double qn = c.tempo / (60.0 * kRate);
    if (c.midBlockPosition) {
        // A note at the frame of a position, ahead of it in the sequence:
        // it sounds at its own frame, after the position.
        const int64_t at = c.block + 30 * 2 * c.block;
        // With a block of 512 the note is at 512 + 30 x 1024 = 31232, the frame of the loop's
        // position number 30, counted from 0. It is queued before the positions to come ahead of
        // that one in the sequence.
        lv2.noteOn(at, 72, 90).noteOff(at + 9000, 72);
        vst3.noteOn(at, 72, 90.0f / 127.0f).noteOff(at + 9000, 72);
        for (int64_t f = c.block; f < 6 * 48000; f += 2 * c.block) lv2.position(f, static_cast<double>(f) * qn);
    }
    // Four notes one after another, then a chord; one note-on at a frame that
    // is no block start, and one with velocity 1.
    const int keys[] = {48, 52, 55, 60};
    // Note-ons at 7, 24007, 48007 and 72007, each held for 18000 frames, so they never overlap.
    // Velocities fall from 100 to 40; VST 3 takes them divided by 127, LV2 as MIDI values.
    for (int i = 0; i < 4; ++i) {
        const int64_t on = 7 + i * 24000, off = on + 18000;
        vst3.noteOn(on, keys[i], static_cast<float>(100 - 20 * i) / 127.0f).noteOff(off, keys[i]);
        lv2.noteOn(on, keys[i], 100 - 20 * i).noteOff(off, keys[i]);
    }
    for (int k : keys) {
        vst3.noteOn(96000 + 333, k, 1.0f).noteOff(192000, k);
        lv2.noteOn(96000 + 333, k, 127).noteOff(192000, k);
    }
    // While the chord holds: a cutoff move, and the arpeggiator set to "Down"
    // with a note in the same host block, which the new mode routes.
    const int64_t move = 130 * static_cast<int64_t>(2 * c.block);
    // Both stop at the frame of the move before anything changes. An LV2 port holds one value for
    // a whole run, so a change can only take effect at a run's start; move is a multiple of both
    // block sizes and thus a start in both hosts.
    vst3.render(move);
    lv2.render(move);
    // 0.3125 is 5/16, exact in float and double alike, so neither side rounds it.
    vst3.automate(move, AS::param::vcf::cutoff.tag, 0.3125);
    lv2.control("vcf_cutoff") = 0.3125f;
    vst3.automate(move, AS::param::arp::mode.tag, 0.5);  // 2 of 0..4
    lv2.control("arp_mode") = 2.0f;
    vst3.noteOn(move + 5, 67, 63.0f / 127.0f).noteOff(move + 30000, 67);
    lv2.noteOn(move + 5, 67, 63).noteOff(move + 30000, 67);
    vst3.render(6 * 48000 - move);
    lv2.render(6 * 48000 - move);

    ASSERT_EQ(lv2.left().size(), vst3.left().size());
    // Guards against a false pass: two silent outputs would also be identical.
    double energy = 0.0;
    size_t differing = 0;
    for (size_t i = 0; i < vst3.left().size(); ++i) {
        energy += static_cast<double>(vst3.left()[i]) * static_cast<double>(vst3.left()[i]);
        // Compares bit patterns, so 0.0 and -0.0 count as different and NaNs with equal bits as
        // the same. A frame counts once, even if both channels differ.
        differing += std::memcmp(&vst3.left()[i], &lv2.left()[i], sizeof(float)) != 0 ||
                     std::memcmp(&vst3.right()[i], &lv2.right()[i], sizeof(float)) != 0;
    }
    EXPECT_GT(energy, 1.0) << "the phrase must sound";
    // Only for the failure message, and from the left channel alone: it equals the length if the
    // left channels compare equal.
    size_t first = 0;
    while (first < vst3.left().size() && vst3.left()[first] == lv2.left()[first]) ++first;
    EXPECT_EQ(differing, 0u) << "samples that differ from the VST 3 bundle's, the first at " << first;
}

INSTANTIATE_TEST_SUITE_P(Phrases, Lv2SameAudio,
                         ::testing::Values(SameAudioCase{"Arp Up Eighths", 512, 100.0, false},
                                           SameAudioCase{"Echo Lead", 256, 132.0, false},
                                           SameAudioCase{"Wobble Drone", 512, 90.0, true},
                                           SameAudioCase{"Warm Analog Pad", 64, 120.0, false}),
                         [](const auto& test) {
                             // Test names may not contain spaces. The third case becomes
                             // WobbleDrone_512_MidBlockPosition.
                             std::string n = test.param.preset;
                             std::erase(n, ' ');
                             return n + "_" + std::to_string(test.param.block) +
                                    (test.param.midBlockPosition ? "_MidBlockPosition" : "");
                         });

TEST(Lv2State, MovesBetweenTheVst3AndTheLv2BundleUnchanged) {
    std::string error;
    auto module = ambrel::host::Module::load(AMBREL_TEST_BUNDLE, error);
    ASSERT_TRUE(module) << error;
    auto vst3 = ambrel::host::PluginInstance::create(module, "Ambrel Synth no UI", error);
    ASSERT_TRUE(vst3) << error;

    // The VST 3 component's own state of a preset, into the LV2 plug-in.
    ASSERT_EQ(vst3->setComponentState(presetState("Echo Lead")), Steinberg::kResultOk);
    // The state is read back from the component rather than reused from the preset text, so the
    // LV2 plug-in receives bytes the VST 3 component wrote itself.
    std::vector<uint8_t> fromVst3;
    ASSERT_EQ(vst3->getComponentState(fromVst3), Steinberg::kResultOk);
    ASSERT_EQ(fromVst3.size(), 1600u);
    Lv2Instance lv2(48000.0, 256, std::nullopt);
    ASSERT_EQ(lv2.restoreState(fromVst3), LV2_STATE_SUCCESS);
    lv2.render(512);  // the ports still hold the defaults: the state wins
    EXPECT_EQ(lv2.saveState(), fromVst3);

    // A port the host moves afterwards is a change like any other, and the
    // LV2 state goes back into the VST 3 component as it is.
    lv2.control("delay_feedback") = 0.125f;
    lv2.control("vco_2_fine") = 33.3f;
    // A port change reaches the plug-in only in a run, so one has to come before the save.
    lv2.render(512);
    const std::vector<uint8_t> fromLv2 = lv2.saveState();
    const auto values = portValuesOf(fromLv2);
    ASSERT_TRUE(values);
    EXPECT_EQ((*values)[portForTag(AS::param::delay::feedback.tag)->index], 0.125f);
    // An exact comparison, though 33.3 has no exact binary form: the float set at the port must
    // come back with the same bits.
    EXPECT_EQ((*values)[portForTag(AS::param::vco2::fine.tag)->index], 33.3f);
    EXPECT_EQ((*values)[portForTag(AS::param::delay::mode.tag)->index], 2.0f) << "the rest of the state stays";
    ASSERT_EQ(vst3->setComponentState(fromLv2), Steinberg::kResultOk);
    std::vector<uint8_t> back;
    ASSERT_EQ(vst3->getComponentState(back), Steinberg::kResultOk);
    EXPECT_EQ(back, fromLv2);
}

TEST(Lv2State, RoundTripsThroughTheHostsStateIntoAFreshInstance) {
    Lv2World& w = Lv2World::get();
    // On the heap so that it can be destroyed before the second instance exists; nothing but the
    // serialized text then links the two.
    auto first = std::make_unique<Lv2Instance>(48000.0, 256, std::nullopt);
    setPorts(*first, presetState("Wobble Drone"));
    first->control("vco_2_fine") = 33.3f;  // a value the cache can only reach by a searched fraction
    first->render(256);
    const std::vector<uint8_t> saved = first->saveState();

    // lilv's callback for reading a port while it builds the state. It returns the address of the
    // instance's own port value, which outlives the call; having no captures, the lambda converts
    // to the C function pointer lilv expects.
    auto getValue = [](const char* symbol, void* data, uint32_t* size, uint32_t* type) -> const void* {
        auto* inst = static_cast<Lv2Instance*>(data);
        *size = sizeof(float);
        *type = Lv2World::get().urids().map(LV2_ATOM__Float);
        return &inst->control(symbol);
    };
    // Collects the port values through getValue and the plug-in's own state through its save
    // function. The null directories mean that no files are involved.
    LilvState* s = lilv_state_new_from_instance(w.plugin(), first->instance(), w.urids().mapFeature(), nullptr,
                                                nullptr, nullptr, nullptr, getValue, first.get(),
                                                LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, w.features());
    ASSERT_TRUE(s);
    char* text = lilv_state_to_string(w.world(), w.urids().mapFeature(), w.urids().unmapFeature(), s,
                                      "urn:ambrel:test-state", nullptr);
    lilv_state_free(s);
    first.reset();

    LilvState* back = lilv_state_new_from_string(w.world(), w.urids().mapFeature(), text);
    lilv_free(text);
    ASSERT_TRUE(back);
    Lv2Instance second(48000.0, 256, std::nullopt);
    // Hands the port values to setPortValue and the stored properties to the plug-in's restore.
    // The run that follows lets the plug-in take in both before it is saved.
    lilv_state_restore(back, second.instance(), setPortValue, &second, 0, w.features());
    lilv_state_free(back);
    second.render(256);
    EXPECT_EQ(second.saveState(), saved);
    const auto values = portValuesOf(saved);
    EXPECT_EQ((*values)[portForTag(AS::param::vco2::fine.tag)->index], 33.3f);
}

TEST(Lv2State, RefusesWhatIsNotAComponentStateAndKeepsItsOwn) {
    Lv2Instance lv2(48000.0, 256, std::nullopt);
    const std::vector<uint8_t> before = lv2.saveState();
    std::vector<uint8_t> wrongHeader = presetState("Echo Lead");
    // Flips one bit of the first byte, so the size stays right and only the header's content can
    // cause the refusal.
    wrongHeader[0] ^= 1;
    std::vector<uint8_t> empty;
    // bytes is a reference. The temporary from presetState in the last case lives as long as the
    // array, because it is bound in the array's own initializer; a copy of a Bad must not outlive
    // the array.
    struct Bad {
        const char* what;
        const std::vector<uint8_t>& bytes;
        LV2_URID type;
        int status;
    } cases[] = {
        {"wrong header", wrongHeader, 0, LV2_STATE_ERR_UNKNOWN},
        {"nothing stored", empty, 0, LV2_STATE_ERR_NO_PROPERTY},
        {"not a chunk", presetState("Echo Lead"), Lv2World::get().urids().map(LV2_ATOM__String),
         LV2_STATE_ERR_BAD_TYPE},
    };
    for (const Bad& b : cases) {
        SCOPED_TRACE(b.what);
        EXPECT_EQ(lv2.restoreState(b.bytes, b.type), b.status);
        // A run after the refusal gives anything half accepted the chance to reach the saved
        // state. All cases share one instance, so traces of one would also show in the next.
        lv2.render(256);
        EXPECT_EQ(lv2.saveState(), before);
    }
}

TEST(Lv2Presets, EveryFactoryPresetLoadsItsExactValues) {
    Lv2World& w = Lv2World::get();
    const auto sources = presetSources();
    LilvNodes* related = lilv_plugin_get_related(w.plugin(), uri(LV2_PRESETS__Preset));
    size_t loaded = 0;
    LILV_FOREACH(nodes, it, related) {
        const LilvNode* preset = lilv_nodes_get(related, it);
        // The plug-in's own data only names its presets; their contents must be loaded into the
        // world before a state can be made from them.
        lilv_world_load_resource(w.world(), preset);
        LilvState* s = lilv_state_new_from_world(w.world(), w.urids().mapFeature(), preset);
        ASSERT_TRUE(s) << lilv_node_as_uri(preset);
        // An unlabelled preset yields a null pointer, from which no std::string may be built; the
        // empty label then fails the source lookup below.
        const std::string label = lilv_state_get_label(s) ? lilv_state_get_label(s) : "";
        SCOPED_TRACE(label);
        const ambrel::presets::Preset* source = nullptr;
        for (const auto& p : sources)
            if (p.name == label) source = &p;
        ASSERT_TRUE(source) << "a preset without a text source";
        EXPECT_EQ(std::string(lilv_node_as_uri(preset)), presetUri(label));

        // A new instance for each preset: a value the preset leaves out would otherwise pass
        // unnoticed if the preceding one had set it.
        Lv2Instance lv2(48000.0, 256, std::nullopt);
        lilv_state_restore(s, lv2.instance(), setPortValue, &lv2, 0, w.features());
        EXPECT_EQ(lilv_state_get_num_properties(s), 0u) << "presets are port values only";
        lilv_state_free(s);
        lv2.render(512);
        // Byte equality with the state built from the text source shows that no value changed on
        // its way through the Turtle and the ports.
        EXPECT_EQ(lv2.saveState(), ambrel::presets::componentState(source->entries));
        ++loaded;
    }
    lilv_nodes_free(related);
    // The loop shows that each LV2 preset has a source; equal counts also catch a source that has
    // no preset. The fixed number below fails if both sides lose the same ones.
    EXPECT_EQ(loaded, sources.size());
    EXPECT_EQ(loaded, 48u);
}
