/*
 * Builds Turtle text in memory and returns it as strings; nothing here writes to disk. The three
 * document functions each start from the same prefixes and append statements to a stream, with
 * port order and symbols taken from paramPorts(). Names pass through literal() when they are
 * quoted and through encoded() when they become part of a preset or bank URI. A preset's URI
 * appears in both the manifest and the presets document, so both build it with presetUri(). A
 * preset that lacks a value for a port ends presetsTtl() with an exception.
 */
#include "lv2/Lv2Turtle.h"

#include "lv2/Lv2Ids.h"
#include "lv2/Lv2Ports.h"

#include "PresetText.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <map>
#include <sstream>
#include <stdexcept>

namespace ambrel::lv2 {

using Steinberg::Vst::AmbrelSynth::ParamInfo;

namespace {
constexpr const char* kPrefixes =
    "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix midi:  <http://lv2plug.in/ns/ext/midi#> .\n"
    "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix time:  <http://lv2plug.in/ns/ext/time#> .\n"
    "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

// Adds the brackets only and escapes nothing, so the caller passes a finished URI. A bare file
// name such as kPluginTtl becomes a relative reference, resolved against the document that
// contains it.
std::string iri(const std::string& s) { return "<" + s + ">"; }

std::string literal(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        // A quote would end the Turtle string early and a backslash would start an escape, so both
        // get a backslash in front: a"b becomes "a\"b".
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The symbol is appended as it stands, without the percent-encoding that preset and bank names
// get.
std::string groupUri(const std::string& symbol) { return std::string(kGroupPrefix) + symbol; }

// Letters, digits and "-_.~" as they are, every other byte as %XX.
std::string encoded(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned because a negative char would be invalid for std::isalnum
    // and would index outside the hex table. A space, 0x20, gives "%20"; a two-byte UTF-8 letter
    // gives two such triples.
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string bankUri(const std::string& category) { return std::string(kBankPrefix) + encoded(category); }

// The port value of a state entry.
std::string presetValue(const ParamPort& port, const presets::Preset& preset) {
    // An entry belongs to the port only if processor, module and parameter ids all match; the
    // first match wins.
    for (const auto& e : preset.entries) {
        if (e.processorId != port.processorId || e.moduleId != port.moduleId || e.paramId != port.paramId) continue;
        // Control ports are floats: a stepped value too is written as one.
        if (port.row->type == ParamInfo::kInt) return std::to_string(e.intValue) + ".0";
        return turtleNumber(e.floatValue);
    }
    // A missing value is an error rather than a silent default, so an incomplete preset stops the
    // generation instead of reaching the bundle.
    throw std::logic_error("preset \"" + preset.name + "\" has no value for " + port.symbol);
}
} // namespace

std::string turtleNumber(float value) {
    char buffer[64];
    // Without a format argument std::to_chars gives the shortest text that reads back as the same
    // float, and it ignores the locale, so the decimal separator is always a point.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string s(buffer, result.ptr);
    // Without a point or an exponent Turtle reads an integer; keep it a decimal.
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

std::string presetUri(const std::string& name) { return std::string(kPresetPrefix) + encoded(name); }

// Hosts read the manifest first to discover what a bundle holds, so it names each subject and its
// type and leaves the details to the documents behind rdfs:seeAlso.
std::string manifestTtl(const TurtleOptions& options, const std::vector<presets::Preset>& presets) {
    std::ostringstream t;
    t << kPrefixes;
    t << iri(kPluginUri) << "\n    a lv2:Plugin, lv2:InstrumentPlugin ;\n"
      << "    lv2:binary " << iri(kBinaryName) << " ;\n"
      << "    rdfs:seeAlso " << iri(kPluginTtl) << " .\n\n";
    // pluginTtl() tests the same flag, so both documents need the same options to agree on whether
    // there is a UI.
    if (options.withUi) {
        t << iri(kUiUri) << "\n    a ui:X11UI ;\n"
          << "    ui:binary " << iri(kUiBinaryName) << " ;\n"
          << "    rdfs:seeAlso " << iri(kPluginTtl) << " .\n\n";
    }
    for (const auto& p : presets) {
        t << iri(presetUri(p.name)) << "\n    a pset:Preset ;\n"
          << "    lv2:appliesTo " << iri(kPluginUri) << " ;\n"
          << "    rdfs:seeAlso " << iri(kPresetsTtl) << " .\n\n";
    }
    return t.str();
}

std::string pluginTtl(const TurtleOptions& options) {
    std::ostringstream t;
    t << kPrefixes;

    // One group per module, in table order.
    std::map<std::string, bool> written;
    for (const ParamPort& p : paramPorts()) {
        // operator[] inserts false for a symbol not seen yet, so the map serves as a set. It only
        // answers whether a group is written; the output order comes from the loop. The first port
        // of a group supplies its label.
        if (written[p.groupSymbol]) continue;
        written[p.groupSymbol] = true;
        t << iri(groupUri(p.groupSymbol)) << "\n    a pg:Group ;\n"
          << "    lv2:symbol " << literal(p.groupSymbol) << " ;\n"
          << "    rdfs:label " << literal(*p.moduleName) << " .\n\n";
    }

    // This opens one long statement about the plug-in that ends only with the " ." after the port
    // loop. Each piece appended in between must keep the semicolons and commas intact.
    t << iri(kPluginUri) << "\n    a lv2:Plugin, lv2:InstrumentPlugin, doap:Project ;\n"
      << "    doap:name " << literal(kName) << " ;\n"
      << "    doap:maintainer [\n        foaf:name " << literal(kVendor) << " ;\n        foaf:homepage "
      << iri(kVendorHome) << "\n    ] ;\n"
      << "    lv2:minorVersion " << options.minorVersion << " ;\n"
      << "    lv2:microVersion " << options.microVersion << " ;\n"
      << "    lv2:requiredFeature urid:map ;\n"
      << "    lv2:optionalFeature lv2:hardRTCapable ;\n"
      << "    lv2:extensionData state:interface ;\n";
    if (options.withUi) t << "    ui:ui " << iri(kUiUri) << " ;\n";
    t << "    lv2:port [\n"
      << "        a lv2:InputPort, atom:AtomPort ;\n"
      << "        atom:bufferType atom:Sequence ;\n"
      << "        atom:supports midi:MidiEvent, time:Position ;\n"
      << "        lv2:designation lv2:control ;\n"
      << "        lv2:index " << kEventsPort << " ;\n"
      << "        lv2:symbol \"events\" ;\n"
      << "        lv2:name \"Event Input\"\n"
      << "    ] , [\n"
      << "        a lv2:OutputPort, lv2:AudioPort ;\n"
      << "        lv2:index " << kOutLeftPort << " ;\n"
      << "        lv2:symbol \"out_left\" ;\n"
      << "        lv2:name \"Audio Output Left\"\n"
      << "    ] , [\n"
      << "        a lv2:OutputPort, lv2:AudioPort ;\n"
      << "        lv2:index " << kOutRightPort << " ;\n"
      << "        lv2:symbol \"out_right\" ;\n"
      << "        lv2:name \"Audio Output Right\"\n"
      << "    ]";
    for (const ParamPort& p : paramPorts()) {
        const ParamInfo& row = *p.row;
        // The three fixed ports are already in the list, so every parameter port can begin with a
        // comma.
        t << " , [\n"
          << "        a lv2:InputPort, lv2:ControlPort ;\n"
          << "        lv2:index " << p.index << " ;\n"
          << "        lv2:symbol " << literal(p.symbol) << " ;\n"
          << "        lv2:name " << literal(row.name) << " ;\n"
          << "        pg:group " << iri(groupUri(p.groupSymbol)) << " ;\n";
        if (row.type == ParamInfo::kInt) {
            // Whole numbers are written plainly here, while float ports go through turtleNumber()
            // to stay decimals.
            t << "        lv2:default " << row.defaultValue.i << " ;\n"
              << "        lv2:minimum " << row.min.i << " ;\n"
              << "        lv2:maximum " << row.max.i << " ;\n"
              << "        lv2:portProperty lv2:integer";
            // The portProperty line above is left open so that a labelled parameter can add a
            // second property and its scale points; the newline after this block finishes either
            // form.
            if (!row.labels.empty()) {
                t << ", lv2:enumeration ;\n        lv2:scalePoint ";
                for (size_t i = 0; i < row.labels.size(); ++i) {
                    // Labels count up from the minimum: with a minimum of 1 and three labels, the
                    // values are 1, 2 and 3.
                    t << (i ? " , " : "") << "[ rdfs:label " << literal(row.labels[i]) << " ; rdf:value "
                      << row.min.i + static_cast<int32_t>(i) << " ]";
                }
            }
            t << "\n";
        } else {
            t << "        lv2:default " << turtleNumber(row.defaultValue.f) << " ;\n"
              << "        lv2:minimum " << turtleNumber(row.min.f) << " ;\n"
              << "        lv2:maximum " << turtleNumber(row.max.f) << "\n";
        }
        t << "    ]";
    }
    t << " .\n";

    if (options.withUi) {
        // ui:parent is required because the UI's open() gives up without a parent window.
        t << "\n" << iri(kUiUri) << "\n    a ui:X11UI ;\n"
          << "    lv2:requiredFeature ui:parent ;\n"
          << "    lv2:optionalFeature ui:resize, ui:touch ;\n"
          << "    lv2:extensionData ui:idleInterface ;\n"
          << "    lv2:optionalFeature ui:idleInterface .\n";
    }
    return t.str();
}

std::string presetsTtl(const std::vector<presets::Preset>& presets) {
    std::ostringstream t;
    t << kPrefixes;
    std::map<std::string, bool> banks;
    for (const auto& p : presets) {
        // Presets sharing a category share one bank, written before any preset refers to it.
        if (banks[p.category]) continue;
        banks[p.category] = true;
        t << iri(bankUri(p.category)) << "\n    a pset:Bank ;\n"
          << "    lv2:appliesTo " << iri(kPluginUri) << " ;\n"
          << "    rdfs:label " << literal(p.category) << " .\n\n";
    }
    for (const auto& p : presets) {
        t << iri(presetUri(p.name)) << "\n    a pset:Preset ;\n"
          << "    lv2:appliesTo " << iri(kPluginUri) << " ;\n"
          << "    rdfs:label " << literal(p.name) << " ;\n"
          << "    pset:bank " << iri(bankUri(p.category)) << " ;\n"
          << "    lv2:port ";
        bool first = true;
        for (const ParamPort& port : paramPorts()) {
            // Ports are matched by symbol, not by index. Every parameter port gets a value, so
            // loading a preset leaves none at its earlier setting.
            t << (first ? "" : " , ") << "[\n        lv2:symbol " << literal(port.symbol) << " ;\n        pset:value "
              << presetValue(port, p) << "\n    ]";
            first = false;
        }
        t << " .\n\n";
    }
    return t.str();
}

} // namespace ambrel::lv2
