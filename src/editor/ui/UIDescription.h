#pragma once

#include "editor/ui/Geometry.h"
#include "editor/ui/UIAttributes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ambrel::ui {

class View;
class EditorDelegate;
class Editor;

// One element of a template: its class or custom view name, attributes and
// children, in document order. A template's own node carries the template
// element's attributes (name, size, background-color, ...).
struct UIViewNode {
    UIAttributes attributes;
    std::vector<UIViewNode> children;
};

struct UIFont {
    std::string family;
    double size = 6;
};

// The contents of a UI description file (XML): templates, control tag names,
// colours, fonts and bitmaps. Read with expat; unknown elements are skipped
// together with everything inside them. A later definition of a name replaces
// an earlier one. View attributes are kept as text: checking their values is
// left to whoever builds the views.
class UIDescription {
public:
    // Elements may nest this deep (the root counts as 1); deeper files are
    // rejected rather than risking unbounded trees.
    static constexpr int kMaxDepth = 64;

    // Parses the file; false (with a one-line reason in error()) if it cannot
    // be read or is not well formed. On failure the description is left empty.
    bool parseFile(const std::string& path);
    // The same for text in memory; directory() is then empty.
    bool parseText(const std::string& xml);
    const std::string& error() const { return errorText; }

    // Tag lookup: the number of a tag name, -1 when unknown. A number written
    // as text is not a name (see resolveTag).
    int32_t getTagForName(const std::string& name) const;
    // A control-tag attribute's value: a tag name, else a plain non-negative
    // number; -1 when it is neither.
    int32_t resolveTag(const std::string& nameOrNumber) const;
    // Colour by name or "#rrggbb" / "#rrggbbaa" (as 0xRRGGBBAA); false if neither.
    bool lookupColor(const std::string& nameOrValue, unsigned& rgba) const;
    const UIFont* lookupFont(const std::string& name) const;
    // File name of a bitmap (relative to the description's directory).
    const std::string* lookupBitmapPath(const std::string& name) const;
    const UIViewNode* lookupTemplate(const std::string& name) const;
    // The directory of the parsed file, without a trailing '/' ("." for a bare
    // file name, "/" for a file in the root directory).
    const std::string& directory() const { return baseDirectory; }

    // Everything defined, by name (for checks over a whole description).
    const std::map<std::string, int32_t>& tagNames() const { return tags; }
    const std::map<std::string, unsigned>& colorNames() const { return colors; }
    const std::map<std::string, UIFont>& fontNames() const { return fonts; }
    const std::map<std::string, UIViewNode>& templateNames() const { return templates; }

private:
    friend struct UIDescriptionParser;
    std::string errorText;
    std::string baseDirectory;
    std::map<std::string, int32_t> tags;
    std::map<std::string, unsigned> colors;
    std::map<std::string, UIFont> fonts;
    std::map<std::string, std::string> bitmaps;
    std::map<std::string, UIViewNode> templates;
};

// Attribute value readers. They never depend on the C or C++ locale (a host
// may run with a comma as decimal separator) and are strict: spaces around a
// value are allowed, anything else malformed answers false and leaves the
// output untouched.

// A finite decimal number: "3", "-2.5", "1e3", " 4 ".
bool parseNumber(std::string_view text, double& value);
// "x, y": two numbers separated by one comma.
bool parsePoint(std::string_view text, Point& point);
// "w, h": like a point, neither negative.
bool parseSize(std::string_view text, double& width, double& height);
// "true" or "false".
bool parseBool(std::string_view text, bool& value);
// "#rrggbb" (opaque) or "#rrggbbaa" as 0xRRGGBBAA, hex digits in either case.
bool parseColorValue(std::string_view text, unsigned& rgba);
// A plain tag number: decimal digits only, within int32.
bool parseTagNumber(std::string_view text, int32_t& tag);

} // namespace ambrel::ui
