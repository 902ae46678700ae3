/*
 * Turns --set texts into parameter IDs with normalized values, in two stages. parseSetting only
 * splits the text and needs no plug-in, so it can run before one is loaded. resolveSetting then
 * finds the parameter in the list and has the edit controller convert the value: by label or index
 * for list parameters, by plain number for the others. Bad input in either stage throws ToolError.
 */
#include "ParameterSettings.h"

#include "vst3host/Strings.h"
#include "ToolError.h"
#include "SettingText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace ambrel::render {

namespace Vst = Steinberg::Vst;

namespace {

std::string numberText(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::optional<double> parsePlain(std::string_view text)
{
    return presets::parseNumber(text);
}

// Collects the labels for an error message by asking the controller for the text at each i /
// steps: a stepCount of 3 gives four labels, at 0, 1/3, 2/3 and 1.
std::string labelsOf(const host::ParameterEntry& entry, Vst::IEditController& controller)
{
    std::string labels;
    const Steinberg::int32 steps = std::max(entry.info.stepCount, 0);
    // The test of steps keeps i = 0 from dividing by zero; the result is then empty.
    for (Steinberg::int32 i = 0; i <= steps && steps > 0; ++i) {
        Vst::String128 label{};
        if (controller.getParamStringByValue(entry.info.id, static_cast<double>(i) / steps, label) !=
            Steinberg::kResultOk)
            continue;
        labels += (labels.empty() ? "\"" : ", \"") + host::toUtf8(label, 128) + "\"";
    }
    return labels;
}

[[noreturn]] void malformed(std::string_view text)
{
    throw ToolError("malformed --set \"" + std::string(text) + "\" (expected MODULE/NAME=VALUE)");
}

} // namespace

ParameterSetting parseSetting(std::string_view text)
{
    const std::optional<presets::SettingText> parts = presets::splitSetting(text);
    if (!parts)
        malformed(text);
    return ParameterSetting{std::string(text), parts->module, parts->name, parts->value};
}

ParameterValue resolveSetting(const ParameterSetting& setting, const host::ParameterList& parameters,
                              Vst::IEditController& controller)
{
    const std::string quotedSetting = "--set \"" + setting.text + "\"";
    // Checked before the parameter, so a mistyped module gets its own message.
    if (!parameters.hasUnit(setting.module))
        throw ToolError("unknown module \"" + setting.module + "\" in " + quotedSetting);
    const host::ParameterEntry* entry = parameters.find(setting.module, setting.name);
    if (entry == nullptr)
        throw ToolError("module \"" + setting.module + "\" has no parameter \"" + setting.name + "\" (" +
                        quotedSetting + ")");
    const Vst::ParamID id = entry->info.id;
    const std::string where = setting.module + "/" + setting.name;

    if (entry->isList()) {
        // Labels are tried before indexes, so a label that looks like a number wins over the index
        // of the same number.
        const std::u16string label = host::toUtf16(setting.value);
        Vst::ParamValue normalized = 0.0;
        // getParamValueByString takes a non-const TChar*; the controller only reads it.
        if (controller.getParamValueByString(id, const_cast<Vst::TChar*>(label.c_str()), normalized) ==
            Steinberg::kResultOk)
            return {id, std::clamp(normalized, 0.0, 1.0)};
        // The index of a label is accepted too.
        const std::optional<double> index = parsePlain(setting.value);
        const Steinberg::int32 steps = entry->info.stepCount;
        // With a stepCount of 4, "3" gives 3 / 4 = 0.75, while "5" and "1.5" go on to the error.
        if (index && steps > 0 && *index >= 0.0 && *index <= steps && std::floor(*index) == *index)
            return {id, *index / steps};
        throw ToolError("\"" + setting.value + "\" is not a label of " + where + " (" + labelsOf(*entry, controller) +
                        ")");
    }

    const std::optional<double> plain = parsePlain(setting.value);
    if (!plain)
        throw ToolError(where + " takes a number, not \"" + setting.value + "\"");
    // The plain range comes from converting both normalized ends. Sorting them covers a parameter
    // whose plain value falls as the normalized one rises.
    const double low = controller.normalizedParamToPlain(id, 0.0);
    const double high = controller.normalizedParamToPlain(id, 1.0);
    const double min = std::min(low, high);
    const double max = std::max(low, high);
    // Allows for rounding in the conversion: a range of 0 to 20000 accepts 0.00002 beyond either
    // end, and the final clamp keeps the normalized result within 0 to 1.
    const double tolerance = (max - min) * 1e-9;
    const std::string range = numberText(min) + " to " + numberText(max);
    if (*plain < min - tolerance || *plain > max + tolerance)
        throw ToolError(where + "=" + setting.value + " is out of range (" + range + ")");
    // In VST 3 a stepCount of 0 means a continuous parameter, so fractions are refused only for
    // stepped ones.
    if (entry->info.stepCount > 0 && std::floor(*plain) != *plain)
        throw ToolError(where + " takes whole numbers (" + range + "), not " + setting.value);
    return {id, std::clamp(controller.plainParamToNormalized(id, *plain), 0.0, 1.0)};
}

} // namespace ambrel::render
