#pragma once

#include "editor/ui/UIAttributes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ambrel::ui {

class View;
class EditorDelegate;
class Editor;

// One element of a template: its class or custom view name, attributes and
// children, in document order.
struct UIViewNode {
    UIAttributes attributes;
    std::vector<UIViewNode> children;
};

struct UIFont {
    std::string family;
    double size = 6;
};

// The contents of a UI description file (XML): templates, control tag names,
// colours, fonts and bitmaps. Read with expat; unknown elements are skipped.
class UIDescription {
public:
    // Parses the file; false (with a one-line reason in error()) if it cannot
    // be read or is not well formed.
    bool parseFile(const std::string& path);
    bool parseText(const std::string& xml);
    const std::string& error() const { return errorText; }

    // Tag lookup: the number of a tag name, -1 when unknown.
    int32_t getTagForName(const std::string& name) const;
    // Colour by name or "#rrggbb" / "#rrggbbaa"; false if neither.
    bool lookupColor(const std::string& nameOrValue, unsigned& rgba) const;
    const UIFont* lookupFont(const std::string& name) const;
    // File name of a bitmap (relative to the description's directory).
    const std::string* lookupBitmapPath(const std::string& name) const;
    const UIViewNode* lookupTemplate(const std::string& name) const;
    const std::string& directory() const { return baseDirectory; }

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

} // namespace ambrel::ui
