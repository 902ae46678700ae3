// The preset text reader and the two binary formats, without the plug-in.

#include "PresetLibrary.h"
#include "PresetText.h"
#include "PresetValues.h"
#include "VstPresetFile.h"

#include "params/ParamRows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace presets = ambrel::presets;
namespace AS = Steinberg::Vst::AmbrelSynth;

// Finds an entry by all three parts of its id. The reference points into the preset, which must
// outlive it. An absent entry throws, so the test fails there instead of comparing against some
// default.
const presets::StateEntry& entryOf(const presets::Preset& preset, const AS::param::Id& id)
{
    for (const presets::StateEntry& e : preset.entries)
        if (e.processorId == id.processorId && e.moduleId == id.moduleId && e.paramId == id.paramId)
            return e;
    throw std::logic_error("no such entry");
}

} // namespace

TEST(PresetText, SettingsTakePlainValuesLabelsAndIndicesAndEverythingElseKeepsItsDefault)
{
    // The lines vary on purpose: with and without spaces around the equals sign, indented with
    // trailing blanks and a carriage return, a name with two slashes, a blank line and a comment.
    // All of them have to parse alike.
    const std::vector<presets::Preset> read = presets::parsePresetText(
        "# a comment\n"
        "[First One]\n"
        "VCF/Cutoff = 0.4\n"
        "VCF/Type=T-Ladder\n"
        "  VCF/Slope = 0  \r\n"
        "MIX/Mix/Ring = 0.25\n"
        "VCO 2/Detune = -12\n"
        "Synthesis Global/Fine = -100\n"
        "\n"
        "[Second]\n"
        "Delay/Mode = Ping-Pong\n",
        "Bass", "Bass.presets");
    ASSERT_EQ(read.size(), 2u);
    const presets::Preset& first = read[0];
    EXPECT_EQ(first.name, "First One");
    EXPECT_EQ(first.category, "Bass");
    EXPECT_EQ(first.entries.size(), 80u); // 78 parameters and the two placeholders
    EXPECT_EQ(entryOf(first, AS::param::vcf::cutoff).floatValue, 0.4f);
    // The label T-Ladder is stored as its index, 2, in the integer field; continuous parameters
    // such as the cutoff use the float field instead.
    EXPECT_EQ(entryOf(first, AS::param::vcf::type).intValue, 2);
    EXPECT_EQ(entryOf(first, AS::param::vcf::slope).intValue, 0);
    EXPECT_EQ(entryOf(first, AS::param::mix::mixRing).floatValue, 0.25f);
    EXPECT_EQ(entryOf(first, AS::param::vco2::detune).intValue, -12);
    EXPECT_EQ(entryOf(first, AS::param::synthesisGlobal::fine).floatValue, -100.0f);
    // No line above sets this parameter, so it shows that a preset holds an entry for unmentioned
    // parameters too.
    EXPECT_EQ(entryOf(first, AS::param::vca::level).floatValue, 0.75f) << "a default";
    EXPECT_EQ(entryOf(read[1], AS::param::delay::mode).intValue, 2);
    EXPECT_EQ(entryOf(read[1], AS::param::vcf::cutoff).floatValue, 0.75f) << "each preset starts from the defaults";

    // The state is the processor's layout: 1600 bytes, and reads back as it was written.
    const std::vector<std::uint8_t> state = presets::componentState(first.entries);
    ASSERT_EQ(state.size(), 1600u);
    std::string why;
    // The result is empty on failure, with the reason in `why`. The entries are then compared in
    // order through text(), so a swapped pair would show as well.
    const auto back = presets::readComponentState(state, why);
    ASSERT_TRUE(back) << why;
    for (std::size_t i = 0; i < back->size(); ++i)
        EXPECT_EQ((*back)[i].text(), first.entries[i].text());
}

TEST(PresetText, MistakesAreReportedWithFileAndLine)
{
    struct Case {
        const char* text;
        const char* message;
    };
    const std::vector<Case> cases{
        {"[A]\nVCG/Cutoff = 0.4\n", "x.presets:2: unknown module \"VCG\""},
        {"[A]\nVCF/Cutof = 0.4\n", "x.presets:2: module \"VCF\" has no parameter \"Cutof\""},
        {"[A]\nVCF/Cutoff = 1.5\n", "x.presets:2: VCF/Cutoff=1.5 is out of range (0 to 1)"},
        {"[A]\nVCF/Cutoff = half\n", "x.presets:2: VCF/Cutoff takes a number, not \"half\""},
        {"[A]\nVCF/Type = Ladder\n", "x.presets:2: \"Ladder\" is not accepted by VCF/Type (one of \"SVF I\""},
        {"[A]\nVCF/Type = 3\n", "is not accepted by VCF/Type"},
        {"[A]\nVCO 2/Detune = 13\n", "(a whole number from -12 to 12)"},
        {"[A]\nVCO 2/Detune = 1.5\n", "(a whole number from -12 to 12)"},
        {"[A]\nVCF/Cutoff = 0.4\n\nVCF/Cutoff = 0.5\n", "x.presets:4: VCF/Cutoff is set twice in \"A\""},
        {"VCF/Cutoff = 0.4\n", "x.presets:1: a setting before the first [Name]"},
        {"[A]\nVCF Cutoff 0.4\n", "x.presets:2: expected MODULE/NAME = VALUE"},
        {"[A]\nVCF/Cutoff =\n", "expected MODULE/NAME = VALUE"},
        {"[A\n", "x.presets:1: a preset name is written as [Name]"},
        {"[]\n", "cannot be a preset name"},
        {"[An Extremely Long Preset Name Here]\n", "cannot be a preset name"},
        {"[Up/Down]\n", "cannot be a preset name"},
        {"[.hidden]\n", "cannot be a preset name"},
        {"[Performance Global/obsolete]\n", "cannot be a preset name"},
        {"[A]\nPerformance Global/obsolete = 1\n", "has no parameter \"obsolete\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Text that parses without an exception is a failure in itself. Only PresetTextError is
        // caught, so an exception of another type also fails the test.
        try {
            presets::parsePresetText(c.text, "Lead", "x.presets");
            ADD_FAILURE() << "accepted";
        } catch (const presets::PresetTextError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // The limit is 31 characters: this name has exactly 31 and the next one 32.
    EXPECT_TRUE(presets::validPresetName("Exactly Thirty-One Characters!!"));
    EXPECT_FALSE(presets::validPresetName("Exactly Thirty-Two Characters!!!"));
}

TEST(VstPresetFile, WritesTheStandardLayoutAndReadsItBack)
{
    const std::vector<std::uint8_t> state = presets::componentState(presets::defaultEntries());
    const std::string id = presets::ownClassIds()[0];
    // A preset file names the class it belongs to, so the id is pinned here as a literal; a
    // changed id would no longer match files written earlier.
    ASSERT_EQ(id, "C6B4DB2BF8AC6A341DC70BA9E8C81FCD");
    const std::vector<std::uint8_t> file = presets::writeVstPreset(id, state);
    // The header takes 48 bytes: four of magic, four of version, 32 of class id and eight for the
    // offset of the chunk list. The state follows, then the list's tag and count (8 bytes) and one
    // 20-byte entry made of a tag, an offset and a size. That makes 1676 bytes.
    ASSERT_EQ(file.size(), 48u + 1600u + 8u + 20u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "VST3");
    // The version is stored little-endian, so its lowest byte comes first.
    EXPECT_EQ(file[4], 1); // version
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 40), id);
    // 48 + 1600 = 1648 is where the state ends and the list begins; its first entry follows eight
    // bytes later.
    EXPECT_EQ(std::string(file.begin() + 1648, file.begin() + 1652), "List");
    EXPECT_EQ(std::string(file.begin() + 1656, file.begin() + 1660), "Comp");

    std::string why;
    const auto read = presets::readVstPreset(file, why);
    ASSERT_TRUE(read) << why;
    EXPECT_EQ(read->classId, id);
    EXPECT_EQ(read->componentState, state);
    // The list has a single entry, the component state, so no controller state can be found.
    EXPECT_FALSE(read->hasControllerState);
    EXPECT_TRUE(presets::presetComponentState(file, why)) << why;

    // Every cut of the file is refused without reading past it.
    for (std::size_t size = 0; size < file.size(); ++size) {
        // Sizes run from 0 to 1675. The chunk list comes last in the file, so even the longest cut
        // lacks the final byte of the entry's size field.
        const std::vector<std::uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE(presets::presetComponentState(cut, why)) << size;
    }
}
