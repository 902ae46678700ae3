/*
 * Publishes the parameter tables to the host as units and parameters, then keeps the controller's
 * values in step with the component state and translates them to and from text. Initialization
 * builds one parameter object per table row that has a value, and the tag made from processor,
 * module and parameter id is the key to it from then on. State loading reads the record layout
 * that Processor::getState writes, so the two must change together. Text goes through the display
 * functions, with the base class as fallback for parameters they don't cover.
 */
#include "plugin/Controller.h"

#include "params/ParamDisplay.h"
#include "params/ParamTables.h"
#include "plugin/PluginIds.h"
#include "plugin/Processor.h"

#include "base/source/fstreamer.h"
#include "pluginterfaces/base/ustring.h"
#include "public.sdk/source/vst/vstparameters.h"

#include <cmath>

namespace Steinberg::Vst::AmbrelSynth {

// Processor's constructor hands this ID to setControllerClass, which is how the host pairs the two
// classes.
const FUID Controller::cid = ids::kControllerNoUI.fuid();

namespace {
// The tables' ASCII names widened to UTF-16.
struct Wide {
    // 128 is the capacity of String128 in characters, not bytes.
    explicit Wide(const std::string& s) { UString(text, 128).fromAscii(s.c_str()); }
    String128 text{};
};
} // namespace

// Several bases derive from FUnknown, so the cast has to choose one of them. The new object starts
// with one reference, which passes to the caller.
FUnknown* Controller::createInstance(void*) { return static_cast<IEditController*>(new Controller()); }

tresult PLUGIN_API Controller::initialize(FUnknown* context) {
    const tresult result = EditControllerEx1::initialize(context);
    // If the base class refuses, no units or parameters are added.
    if (result == kResultOk) initParameters();
    return result;
}

tresult PLUGIN_API Controller::terminate() { return EditControllerEx1::terminate(); }

void Controller::initParameters() {
    for (const ProcessorInfo* table : {&polySynthInfo(), &performanceInfo()}) {
        for (const ModuleInfo& module : table->modules) {
            // The + 1 keeps processor 0, module 0 off kRootUnitId, which is 0. Processor 1, module
            // 4 gives 105. IDs stay distinct only while module ids are below 100.
            const UnitID unitId = table->id * 100 + module.id + 1;
            UnitInfo unitInfo{};
            unitInfo.id = unitId;
            unitInfo.parentUnitId = kRootUnitId;
            unitInfo.programListId = kNoProgramListId;
            UString(unitInfo.name, 128).fromAscii(module.name.c_str());
            // The controller takes ownership of the unit.
            addUnit(new Unit(unitInfo));

            // Rows that are neither float nor int get no parameter.
            for (const ParamInfo& row : module.params) {
                const ParamID tag = makeTag(table->id, module.id, row.id);
                const Wide title(row.name);
                if (row.type == ParamInfo::kFloat) {
                    // A step count of 0 makes the parameter continuous.
                    parameters.addParameter(new RangeParameter(title.text, tag, STR16(""), static_cast<double>(row.min.f),
                                                               static_cast<double>(row.max.f),
                                                               static_cast<double>(row.defaultValue.f), 0, ParameterInfo::kCanAutomate,
                                                               unitId));
                } else if (row.type == ParamInfo::kInt && !row.labels.empty()) {
                    // Labelled integers must be tested before plain ones, or they would show as
                    // bare numbers.
                    auto* list = new StringListParameter(title.text, tag, STR16(""),
                                                         ParameterInfo::kCanAutomate | ParameterInfo::kIsList, unitId);
                    // Each label adds a step, so table order is value order: three labels sit at
                    // 0, 0.5 and 1.
                    for (const auto& label : row.labels) list->appendString(Wide(label).text);
                    // The list starts where the engine starts: at the row's default label, which is
                    // also what hosts show and what "reset to default" returns to.
                    const double defaultNormalized = row.toNormalized(row.defaultValue.i);
                    // The published default and the current value are separate, and the
                    // constructor takes neither, so both are set.
                    list->getInfo().defaultNormalizedValue = defaultNormalized;
                    list->setNormalized(defaultNormalized);
                    parameters.addParameter(list);
                } else if (row.type == ParamInfo::kInt) {
                    // The step count is one less than the number of values: -12 to 12 gives 24
                    // steps for 25 values.
                    parameters.addParameter(new RangeParameter(title.text, tag, STR16(""), row.min.i, row.max.i,
                                                               row.defaultValue.i, row.max.i - row.min.i,
                                                               ParameterInfo::kCanAutomate, unitId));
                }
                if (row.type == ParamInfo::kInt && tag == param::modFx::mode.tag) {
                    // The hook gets the default as a normalized value: default 1 in a range of 0
                    // to 4 gives 0.25. The casts prevent integer division.
                    updateParamAText(static_cast<double>(static_cast<float>(row.defaultValue.i - row.min.i) /
                                                         static_cast<float>(row.max.i - row.min.i)));
                }
            }
        }
    }
}

// Values are applied record by record, so a stream that breaks off returns kResultFalse but leaves
// the earlier ones set.
tresult PLUGIN_API Controller::setComponentState(IBStream* state) {
    if (!state) return kResultFalse;
    IBStreamer s(state, kLittleEndian);
    int32 header = 0;
    if (!s.readInt32(header) || header != Processor::kStateHeader) return kResultFalse;
    for (;;) {
        int32 processorId = 0, moduleId = 0, paramId = 0, type = 0;
        if (!s.readInt32(processorId)) return kResultFalse;
        // The end marker stands in place of a processor id, so it is tested before the other three
        // fields are read.
        if (processorId == Processor::kStateEnd) return kResultOk;
        if (!s.readInt32(moduleId) || !s.readInt32(paramId) || !s.readInt32(type)) return kResultFalse;

        double normalized = 0.0;
        const ProcessorInfo* table = processorInfo(processorId);
        const ParamInfo* row = table ? table->find(moduleId, paramId) : nullptr;
        if (type == ParamInfo::kFloat) {
            float v = 0.0f;
            if (!s.readFloat(v)) return kResultFalse;
            // The value has already been read, so skipping leaves the stream at the next record.
            if (!row || row->type != ParamInfo::kFloat) continue;
            normalized = row->toNormalized(v);
        } else if (type == ParamInfo::kInt) {
            int32 v = 0;
            if (!s.readInt32(v)) return kResultFalse;
            if (!row || row->type != ParamInfo::kInt) continue;
            normalized = row->toNormalized(v);
        } else {
            continue;  // an entry without a value
        }
        // Records naming no parameter, of the wrong type or without a number are skipped.
        if (std::isnan(normalized)) continue;
        // This changes only the controller's copy; no edit is reported to the host.
        setParamNormalized(makeTag(processorId, moduleId, paramId), normalized);
    }
}

tresult PLUGIN_API Controller::setParamNormalized(ParamID tag, ParamValue value) {
    return EditControllerEx1::setParamNormalized(tag, value);
}

tresult PLUGIN_API Controller::notify(IMessage*) { return kResultOk; }

namespace {
// Text from the host: UTF-16 to ASCII; anything else cannot be part of a value.
std::string narrow(const TChar* text) {
    // Null text gives an empty string.
    std::string out;
    for (; text && *text; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}
} // namespace

tresult PLUGIN_API Controller::getParamStringByValue(ParamID tag, ParamValue valueNormalized, String128 string) {
    // Lets the text depend on the current value of another parameter, while valueNormalized may
    // differ from this parameter's own current value.
    const auto valueOf = [this](uint32_t other) { return getParamNormalized(other); };
    const std::optional<std::string> text = display::toText(tag, valueNormalized, valueOf);
    if (!text) return EditControllerEx1::getParamStringByValue(tag, valueNormalized, string);
    UString(string, 128).fromAscii(text->c_str());
    return kResultOk;
}

tresult PLUGIN_API Controller::getParamValueByString(ParamID tag, TChar* string, ParamValue& valueNormalized) {
    // Decided before parsing, so that an empty result below can only mean unusable text, which is
    // refused rather than passed to the base class.
    if (display::kindOf(tag) == display::Kind::kNone)
        return EditControllerEx1::getParamValueByString(tag, string, valueNormalized);
    const auto valueOf = [this](uint32_t other) { return getParamNormalized(other); };
    const std::optional<double> value = display::fromText(tag, narrow(string), valueOf);
    if (!value) return kResultFalse;
    valueNormalized = *value;
    return kResultOk;
}

tresult PLUGIN_API Controller::getMidiControllerAssignment(int32, int16, CtrlNumber, ParamID&) {
    return kResultFalse;
}

int32 PLUGIN_API Controller::getNoteExpressionCount(int32, int16) { return 0; }

// With a count of zero no index is valid; this and the two conversions below refuse and leave
// their outputs untouched.
tresult PLUGIN_API Controller::getNoteExpressionInfo(int32, int16, int32, NoteExpressionTypeInfo&) {
    return kResultFalse;
}

tresult PLUGIN_API Controller::getNoteExpressionStringByValue(int32, int16, NoteExpressionTypeID, NoteExpressionValue,
                                                              String128) {
    return kResultFalse;
}

tresult PLUGIN_API Controller::getNoteExpressionValueByString(int32, int16, NoteExpressionTypeID, const TChar*,
                                                              NoteExpressionValue&) {
    return kResultFalse;
}

// An override is first called from initParameters, before initialize has returned, so it can't
// rely on anything set up later.
void Controller::updateParamAText(double) {}

} // namespace Steinberg::Vst::AmbrelSynth
