// Writes the seed corpus of the state fuzzers into every folder named on the
// command line: the component's own default state, and streams built from the
// parameter tables that reach the other paths of the readers (values at and
// beyond the ends of their ranges, non-finite floats, entries the tables do not
// know, an empty state).

#include "params/ParamTables.h"
#include "plugin/Processor.h"

#include "public.sdk/source/common/memorystream.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace Steinberg::Vst::AmbrelSynth;

namespace {

struct Entry {
    int32 processor;
    int32 module;
    int32 param;
    int32 type;
    uint32 bits;  // the value's 32 bits; not written for other types than 1 and 2
};

// An entry naming one row of the tables.
Entry entryFor(const param::Id& row, int32 type, uint32 bits) {
    return {row.processorId, row.moduleId, row.paramId, type, bits};
}

void put(std::vector<char>& out, uint32 v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFFu));
}

std::vector<char> encode(const std::vector<Entry>& entries) {
    std::vector<char> out;
    put(out, static_cast<uint32>(Processor::kStateHeader));
    for (const Entry& e : entries) {
        put(out, static_cast<uint32>(e.processor));
        put(out, static_cast<uint32>(e.module));
        put(out, static_cast<uint32>(e.param));
        put(out, static_cast<uint32>(e.type));
        if (e.type == ParamInfo::kFloat || e.type == ParamInfo::kInt) put(out, e.bits);
    }
    put(out, static_cast<uint32>(Processor::kStateEnd));
    return out;
}

// One entry per row of both tables, the value chosen per row.
template <typename ValueOf>
std::vector<Entry> everyRow(ValueOf valueOf) {
    std::vector<Entry> entries;
    for (const ProcessorInfo* table : {&polySynthInfo(), &performanceInfo()})
        for (const ModuleInfo& module : table->modules)
            for (const ParamInfo& row : module.params)
                entries.push_back({table->id, module.id, row.id, row.type, valueOf(row)});
    return entries;
}

uint32 bitsOf(float f) { return std::bit_cast<uint32>(f); }
uint32 bitsOf(int32 i) { return std::bit_cast<uint32>(i); }

std::vector<char> defaultState() {
    auto* component = new Processor();
    MemoryStream stream;
    component->getState(&stream);
    std::vector<char> out(stream.getData(), stream.getData() + stream.getSize());
    component->release();
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>...\n", argv[0]);
        return 2;
    }
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    int n = 0;
    const std::vector<std::pair<std::string, std::vector<char>>> seeds = {
        {"default", defaultState()},
        {"minimum", encode(everyRow([](const ParamInfo& r) {
             return r.type == ParamInfo::kFloat ? bitsOf(r.min.f) : bitsOf(r.min.i);
         }))},
        {"maximum", encode(everyRow([](const ParamInfo& r) {
             return r.type == ParamInfo::kFloat ? bitsOf(r.max.f) : bitsOf(r.max.i);
         }))},
        {"beyond-range", encode(everyRow([&n](const ParamInfo& r) {
             const bool above = ++n % 2 == 0;
             if (r.type == ParamInfo::kFloat) return bitsOf(above ? r.max.f + 1.0f : r.min.f - 1.0f);
             return bitsOf(above ? r.max.i + 1 : r.min.i - 1);
         }))},
        {"non-finite", encode(everyRow([&n](const ParamInfo& r) {
             const float pick[3] = {nan, inf, -inf};
             return r.type == ParamInfo::kFloat ? bitsOf(pick[++n % 3]) : bitsOf(r.max.i);
         }))},
        {"foreign-entries", encode({
             {2, 0, 0, ParamInfo::kFloat, bitsOf(0.5f)},   // no such processor
             {0, 31, 0, ParamInfo::kInt, bitsOf(1)},       // no such module
             {1, 0, 31, ParamInfo::kFloat, bitsOf(0.5f)},  // no such parameter
             entryFor(param::vcf::cutoff, ParamInfo::kInt, bitsOf(1)),  // a float row given an int
             entryFor(param::vcf::slope, ParamInfo::kFloat, bitsOf(1.0f)),  // an int row given a float
             {1, 0, 0, ParamInfo::kFloat, bitsOf(0.5f)},   // a placeholder row given a value
             entryFor(param::vcf::cutoff, ParamInfo::kNone, 0),  // a value row without a value
             entryFor(param::vcf::cutoff, 7, 0),  // an unknown type
             entryFor(param::vcf::cutoff, ParamInfo::kFloat, bitsOf(0.25f)),
         })},
        {"empty", encode({})},
    };
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path folder = argv[i];
        std::filesystem::create_directories(folder);
        for (const auto& [name, bytes] : seeds) {
            std::ofstream file(folder / (name + ".state"), std::ios::binary | std::ios::trunc);
            file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            if (!file) {
                std::fprintf(stderr, "cannot write %s\n", (folder / name).c_str());
                return 1;
            }
        }
    }
    return 0;
}
