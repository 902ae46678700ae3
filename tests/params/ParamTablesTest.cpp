/*
 * Checks the real parameter tables of both processors against the facts that hosts and saved
 * projects depend on. One group of tests walks every row for counts, ids, unique tags and sane
 * ranges; another looks up chosen rows by name and compares them with literal values. The last
 * test holds the compile-time rows, the run-time tables built from them and the named constants
 * against each other. A changed literal here means a changed id, default or tag, not just a
 * changed test.
 */
#include "params/ParamTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

using namespace Steinberg::Vst::AmbrelSynth;

namespace {
// Totals over all modules of one table, split by row type.
struct Counts {
    int rows = 0, floats = 0, ints = 0, none = 0;
};
Counts count(const ProcessorInfo& t) {
    Counts c;
    for (const auto& m : t.modules)
        for (const auto& p : m.params) {
            ++c.rows;
            // The comparison yields 0 or 1, so each row adds to the counter of its own type.
            c.floats += p.type == ParamInfo::kFloat;
            c.ints += p.type == ParamInfo::kInt;
            c.none += p.type == ParamInfo::kNone;
        }
    return c;
}
} // namespace

TEST(ParamTables, RowCountsAndTypes) {
    const Counts s = count(polySynthInfo());
    EXPECT_EQ(polySynthInfo().modules.size(), 12u);
    // 44 floats and 18 ints make up all 62 rows, so this table has no kNone rows. The other one
    // has two: 2 + 8 + 8 = 18.
    EXPECT_EQ(s.rows, 62);
    EXPECT_EQ(s.floats, 44);
    EXPECT_EQ(s.ints, 18);
    const Counts p = count(performanceInfo());
    EXPECT_EQ(performanceInfo().modules.size(), 4u);
    EXPECT_EQ(p.rows, 18);
    EXPECT_EQ(p.none, 2);
    EXPECT_EQ(p.floats, 8);
    EXPECT_EQ(p.ints, 8);
}

TEST(ParamTables, IdsArePositionsAndTagsAreUnique) {
    // One set serves both tables, so a clash between the two processors is found as well as one
    // inside a table.
    std::set<uint32_t> tags;
    uint32_t highest = 0;
    for (const ProcessorInfo* t : {&polySynthInfo(), &performanceInfo()}) {
        for (size_t m = 0; m < t->modules.size(); ++m) {
            // An id must equal the position, since find works by position while tags are made from
            // ids. Inserting a row in the middle would shift the tags of the rows after it.
            EXPECT_EQ(t->modules[m].id, static_cast<int32_t>(m));
            for (size_t p = 0; p < t->modules[m].params.size(); ++p) {
                const auto& row = t->modules[m].params[p];
                EXPECT_EQ(row.id, static_cast<int32_t>(p)) << t->modules[m].name << " " << row.name;
                const uint32_t tag = makeTag(t->id, t->modules[m].id, row.id);
                // insert reports false in second when the tag is already present.
                EXPECT_TRUE(tags.insert(tag).second);
                highest = std::max(highest, tag);
                // Labels are picked by value, so a labelled row needs one label for each value:
                // 0..3 needs four. Int rows without labels are plain numbers and are exempt.
                if (row.type == ParamInfo::kInt && !row.labels.empty()) {
                    EXPECT_EQ(row.max.i - row.min.i + 1, static_cast<int32_t>(row.labels.size()));
                }
                // A kNone row keeps its place in the numbering but has no value range to check.
                // For the others, the member read must match the type.
                if (row.type != ParamInfo::kNone) {
                    if (row.type == ParamInfo::kFloat) {
                        EXPECT_LE(row.min.f, row.defaultValue.f);
                        EXPECT_LE(row.defaultValue.f, row.max.f);
                    } else {
                        EXPECT_LE(row.min.i, row.defaultValue.i);
                        EXPECT_LE(row.defaultValue.i, row.max.i);
                    }
                }
            }
        }
    }
    // 1024 + 3 x 32 + 3 = 1123, the last row of the last performance module.
    EXPECT_EQ(highest, 1123u);
    // The ignored tag must not belong to a real row.
    EXPECT_EQ(tags.count(kIgnoredTag), 0u);
}

TEST(ParamTables, RowsHostsAndStatesReferTo) {
    const auto& s = polySynthInfo();
    const auto& p = performanceInfo();
    const ParamInfo& fine = s["VCO 2"]["Fine"];
    EXPECT_EQ(fine.defaultValue.f, -5.0f);
    EXPECT_NEAR(fine.toNormalized(fine.defaultValue.f), 0.475, 1e-7);
    // The two oscillators share row names but not defaults, so their rows can't be swapped or
    // merged.
    EXPECT_EQ(s["VCO 2"]["Sync Detune Mod Source"].defaultValue.i, 2);
    EXPECT_EQ(s["VCO 1"]["Sync Detune Mod Source"].defaultValue.i, 0);
    EXPECT_EQ(makeTag(0, s["VCF"].id, s["VCF"]["Cutoff"].id), 292u);
    EXPECT_EQ(makeTag(1, p["Mod FX"].id, p["Mod FX"]["Mode"].id), 1120u);
    EXPECT_EQ(makeTag(1, p["Mod FX"].id, p["Mod FX"]["Mix|Resonance"].id), 1123u);
    const ParamInfo& range = p["ARP"]["Range"];
    EXPECT_EQ(range.type, ParamInfo::kInt);
    // Range is a plain number from 1 to 3, so its minimum is not 0 as it would be for a row built
    // from labels.
    EXPECT_TRUE(range.labels.empty());
    EXPECT_EQ(range.min.i, 1);
    EXPECT_EQ(range.max.i, 3);
    EXPECT_EQ(range.defaultValue.i, 1);
    EXPECT_EQ(p["Performance Global"]["Poly-mode"].id, 2);
    EXPECT_EQ(p["Performance Global"]["Poly-mode"].defaultValue.i, 1);
    EXPECT_EQ(s["LFO 1"]["Waveform"].labels.at(4), "Sample & Hold");
    EXPECT_EQ(s["Synthesis Global"]["Transpose"].min.i, -24);
    // Addresses are compared: both ways of access must reach the same table object, not equal
    // copies.
    EXPECT_EQ(&polySynthInfo(), processorInfo(0));
    EXPECT_EQ(&performanceInfo(), processorInfo(1));
    EXPECT_EQ(processorInfo(2), nullptr);
}

// The run-time tables are built from the compile-time rows; both must say the
// same, and the named constants must give the tags hosts and saved projects use.
TEST(ParamTables, RunTimeTablesAreTheRowsAndConstantsHaveTheHostsTags) {
    for (const rowdata::Processor* rows : {&rowdata::kSynthesis, &rowdata::kPerformance}) {
        const ProcessorInfo* table = processorInfo(rows->id);
        // The fatal ASSERT forms stop the test here, because the lines below dereference the table
        // and index both sides with the same counter.
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->modules.size(), rows->modules.size());
        for (size_t m = 0; m < rows->modules.size(); ++m) {
            const rowdata::Module& module = rows->modules[m];
            const ModuleInfo& info = table->modules[m];
            EXPECT_EQ(info.name, module.name);
            EXPECT_EQ(info.id, module.id);
            ASSERT_EQ(info.params.size(), module.rows.size()) << module.name;
            for (size_t p = 0; p < module.rows.size(); ++p) {
                const rowdata::Row& row = module.rows[p];
                const ParamInfo& param = info.params[p];
                SCOPED_TRACE(std::string(module.name) + " " + std::string(row.name));
                EXPECT_EQ(param.name, row.name);
                EXPECT_EQ(param.id, row.id);
                EXPECT_EQ(param.type, row.type);
                // With both end iterators given, std::equal also fails when the label counts
                // differ.
                EXPECT_TRUE(std::equal(param.labels.begin(), param.labels.end(), row.labels.begin(), row.labels.end()));
                // Floats are compared exactly, as the values should be carried over without
                // arithmetic. Rows of type kNone are compared only by name, id, type and labels.
                if (row.type == ParamInfo::kFloat) {
                    EXPECT_EQ(param.defaultValue.f, row.defaultFloat);
                    EXPECT_EQ(param.min.f, row.minFloat);
                    EXPECT_EQ(param.max.f, row.maxFloat);
                } else if (row.type == ParamInfo::kInt) {
                    EXPECT_EQ(param.defaultValue.i, row.defaultInt);
                    EXPECT_EQ(param.min.i, row.minInt);
                    EXPECT_EQ(param.max.i, row.maxInt);
                }
            }
        }
    }

    // Ties a constant to the row it should name and to its tag, written out as a number so that a
    // change in the encoding can't go unnoticed.
    struct Named {
        param::Id id;
        const char* module;
        const char* name;
        uint32_t tag;
    };
    const Named named[] = {
        {param::vco1::waveform, "VCO 1", "Waveform", 0},
        {param::vco2::fine, "VCO 2", "Fine", 39},
        {param::eg3::velocitySens, "EG 3", "Velocity Sens", 260},
        {param::vcf::cutoff, "VCF", "Cutoff", 292},
        {param::synthesisGlobal::portamento, "Synthesis Global", "Portamento", 354},
        {param::performanceGlobal::polyMode, "Performance Global", "Poly-mode", 1026},
        {param::delay::timeL, "Delay", "Time L", 1089},
        {param::modFx::mode, "Mod FX", "Mode", 1120},
        {param::modFx::mixResonance, "Mod FX", "Mix|Resonance", 1123},
    };
    for (const Named& n : named) {
        SCOPED_TRACE(std::string(n.module) + " " + n.name);
        EXPECT_EQ(n.id.tag, n.tag);
        // The stored tag must agree with the constant's own three ids, for example 1 x 1024 + 2 x
        // 32 + 1 = 1089 for the delay's Time L.
        EXPECT_EQ(n.id.tag, makeTag(n.id.processorId, n.id.moduleId, n.id.paramId));
        const ProcessorInfo* table = processorInfo(n.id.processorId);
        ASSERT_NE(table, nullptr);
        const ModuleInfo& module = (*table)[n.module];
        // A misspelt name gives the invalid entry with id -1, which fails here instead of passing
        // silently.
        EXPECT_EQ(module.id, n.id.moduleId);
        EXPECT_EQ(module[n.name].id, n.id.paramId);
    }
}
