#pragma once

// A small LV2 host on lilv for the tests: loads the built bundle, runs the
// plug-in in blocks of a fixed size with MIDI notes at absolute frames and,
// with a tempo, a time:Position (bar, beat as a double, tempo, speed 1) at the
// start of every block, as a rolling host sends it.

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ambrel::lv2::test {

class UridMap {
public:
    UridMap();
    LV2_URID map(const char* uri);
    const char* unmap(LV2_URID id) const;
    LV2_URID_Map* mapFeature() { return &mapData; }
    LV2_URID_Unmap* unmapFeature() { return &unmapData; }

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
    LV2_URID_Map mapData{};
    LV2_URID_Unmap unmapData{};
};

// One world for the test executable: the built bundle and the LV2 vocabularies of lv2-dev.
class Lv2World {
public:
    static Lv2World& get();
    LilvWorld* world() const { return w; }
    const LilvPlugin* plugin() const { return p; }
    UridMap& urids() { return map; }
    const LV2_Feature* const* features() const { return featureList.data(); }

private:
    Lv2World();
    LilvWorld* w = nullptr;
    const LilvPlugin* p = nullptr;
    UridMap map;
    LV2_Feature mapF{}, unmapF{};
    std::vector<const LV2_Feature*> featureList;
};

class Lv2Instance {
public:
    Lv2Instance(double rate, uint32_t block, std::optional<double> tempo);
    ~Lv2Instance();

    LilvInstance* instance() const { return inst; }
    float& control(uint32_t port) { return controls[port]; }
    float& control(const std::string& symbol);

    Lv2Instance& noteOn(int64_t frame, int key, int velocity);
    Lv2Instance& noteOff(int64_t frame, int key);
    // A time:Position at this frame (inside a block), in addition to the one at every block start.
    Lv2Instance& position(int64_t frame, double quarters);

    // Runs `count` more frames; left() and right() hold everything so far.
    void render(int64_t count);
    // The pieces of one block of render(): the atom sequence for the next n
    // frames, then the run alone (which touches nothing of the host's).
    void writeSequence(uint32_t n);
    void runOnly(uint32_t n) { lilv_instance_run(inst, n); position_ += n; }
    const std::vector<float>& left() const { return outL; }
    const std::vector<float>& right() const { return outR; }

    // The plug-in's state through its state extension (the stored chunk), and setting one.
    std::vector<uint8_t> saveState();
    int restoreState(const std::vector<uint8_t>& bytes, LV2_URID type = 0);

private:
    struct Scheduled {
        int64_t frame;
        int kind;  // 0 note on, 1 note off, 2 position
        int key, velocity;
        double quarters;
    };
    void writePosition(LV2_Atom_Forge& forge, int64_t frame, double quarters);

    double rate;
    uint32_t block;
    std::optional<double> tempo;
    LilvInstance* inst = nullptr;
    std::vector<float> controls;
    std::vector<uint64_t> sequence;  // 8-byte aligned atom buffer
    std::vector<float> bufL, bufR, outL, outR;
    std::vector<Scheduled> scheduled;
    int64_t position_ = 0;
};

// Plain value of every parameter port as the state bytes hold them (nullopt for a bad state).
std::optional<std::vector<float>> portValuesOf(const std::vector<uint8_t>& state);

} // namespace ambrel::lv2::test
