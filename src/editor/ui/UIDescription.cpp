/*
 * Reads an XML description of colors, fonts, bitmaps, control tags and view templates, and answers
 * lookups by name. parseText() and parseFile() hand the input in chunks to parseInto(), where
 * expat calls UIDescriptionParser for each element, which fills a temporary description. Only a
 * complete, successful parse replaces the current content; a failure empties it and leaves an
 * error text. The small value parsers at the top are shared by the XML reader and the lookups, and
 * they write their output only on success.
 */
#include "editor/ui/UIDescription.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <system_error>
#include <utility>

namespace ambrel::ui {

namespace {

// The result is a view into text, so it is valid only as long as the characters it came from.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view spaces = " \t\r\n";
    const size_t first = text.find_first_not_of(spaces);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(spaces);
    return text.substr(first, last - first + 1);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits "a, b" at its only comma.
bool splitPair(std::string_view text, std::string_view& first, std::string_view& second) {
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos) return false;
    first = text.substr(0, comma);
    second = text.substr(comma + 1);
    return true;
}

} // namespace

bool parseNumber(std::string_view text, double& value) {
    const std::string_view t = trimmed(text);
    if (t.empty()) return false;
    double parsed = 0;
    const char* end = t.data() + t.size();
    // from_chars reads the "C" format whatever the global locale says.
    const auto result = std::from_chars(t.data(), end, parsed, std::chars_format::general);
    // The whole text must be consumed, so "12px" fails. from_chars also accepts "inf" and "nan",
    // which the isfinite() test rejects.
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

bool parsePoint(std::string_view text, Point& point) {
    std::string_view xs, ys;
    // Parsed into a local so that a bad second number leaves the caller's point unchanged. Spaces
    // around either number are trimmed by parseNumber(), so "10, 20" works.
    Point p;
    if (!splitPair(text, xs, ys) || !parseNumber(xs, p.x) || !parseNumber(ys, p.y)) return false;
    point = p;
    return true;
}

bool parseSize(std::string_view text, double& width, double& height) {
    Point p;
    // Zero is a valid extent, a negative one is not.
    if (!parsePoint(text, p) || p.x < 0 || p.y < 0) return false;
    width = p.x;
    height = p.y;
    return true;
}

bool parseBool(std::string_view text, bool& value) {
    // The match is case-sensitive: "True" and "1" are rejected.
    const std::string_view t = trimmed(text);
    if (t == "true") {
        value = true;
        return true;
    }
    if (t == "false") {
        value = false;
        return true;
    }
    return false;
}

bool parseColorValue(std::string_view text, unsigned& rgba) {
    const std::string_view t = trimmed(text);
    // The length is tested first, so t[0] is never read from an empty view.
    if ((t.size() != 7 && t.size() != 9) || t[0] != '#') return false;
    unsigned v = 0;
    for (size_t i = 1; i < t.size(); ++i) {
        const int d = hexDigit(t[i]);
        if (d < 0) return false;
        v = v * 16u + static_cast<unsigned>(d);
    }
    // Six digits get an opaque alpha: "#ff8000" becomes 0xff8000ff. Eight digits already fill the
    // 32 bits.
    if (t.size() == 7) v = v * 256u + 0xffu;
    rgba = v;
    return true;
}

bool parseTagNumber(std::string_view text, int32_t& tag) {
    const std::string_view t = trimmed(text);
    if (t.empty()) return false;
    // from_chars would accept a minus sign, so only digits are let through; this keeps -1 free to
    // mean "no tag". A number above 2147483647 fails in from_chars.
    for (char c : t)
        if (c < '0' || c > '9') return false;
    int32_t parsed = 0;
    const char* end = t.data() + t.size();
    const auto result = std::from_chars(t.data(), end, parsed);
    if (result.ec != std::errc() || result.ptr != end) return false;
    tag = parsed;
    return true;
}

// Builds a UIDescription from expat's element callbacks. Each open element has
// a frame saying what it is; anything the format does not know becomes a
// skipped frame, and so does everything inside it.
struct UIDescriptionParser {
    enum class Kind { Root, Colors, Fonts, Bitmaps, ControlTags, Template, View, Skipped };
    struct Frame {
        Kind kind;
        UIViewNode* node;  // the view or template being filled, else null
    };

    UIDescription& out;
    XML_Parser parser;
    std::vector<Frame> open;
    // One pending template is enough, because templates are recognized only directly under the
    // root and so cannot nest.
    UIViewNode pendingTemplate;
    std::string pendingTemplateName;
    bool haveTemplateName = false;
    std::string failure;

    UIDescriptionParser(UIDescription& description, XML_Parser xmlParser) : out(description), parser(xmlParser) {}

    static const char* find(const XML_Char** atts, const char* name) {
        // expat passes names and values alternately and ends the array with a null name.
        for (; atts[0]; atts += 2)
            if (std::string_view(atts[0]) == name) return atts[1];
        return nullptr;
    }

    std::string position() const {
        // expat counts lines from 1 but columns from 0, hence the + 1.
        return "line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
               std::to_string(XML_GetCurrentColumnNumber(parser) + 1);
    }

    void fail(const std::string& reason) {
        // The first reason is kept, with the position where it occurred. XML_FALSE makes the stop
        // final, so the parse call returns an error and parseInto() picks up this text.
        if (failure.empty()) failure = position() + ": " + reason;
        XML_StopParser(parser, XML_FALSE);
    }

    void start(std::string_view name, const XML_Char** atts) {
        // Skipped elements have frames too, so they count towards the depth limit, as does the
        // root.
        if (static_cast<int>(open.size()) >= UIDescription::kMaxDepth) {
            fail("elements nested deeper than " + std::to_string(UIDescription::kMaxDepth));
            return;
        }
        if (open.empty()) {
            if (name != "ambrel-ui") {
                fail("the root element is <" + std::string(name) + ">, not <ambrel-ui>");
                return;
            }
            open.push_back({Kind::Root, nullptr});
            return;
        }
        const Frame parent = open.back();
        // Skipped is the default, so an element that its parent does not expect needs no code of
        // its own.
        Frame frame{Kind::Skipped, nullptr};
        switch (parent.kind) {
        case Kind::Root:
            if (name == "colors") frame.kind = Kind::Colors;
            else if (name == "fonts") frame.kind = Kind::Fonts;
            else if (name == "bitmaps") frame.kind = Kind::Bitmaps;
            else if (name == "control-tags") frame.kind = Kind::ControlTags;
            else if (name == "template") frame = beginTemplate(atts);
            break;
        case Kind::Colors:
            if (name == "color") addColor(atts);
            break;
        case Kind::Fonts:
            if (name == "font") addFont(atts);
            break;
        case Kind::Bitmaps:
            if (name == "bitmap") addBitmap(atts);
            break;
        case Kind::ControlTags:
            if (name == "control-tag") addTag(atts);
            break;
        case Kind::Template:
        case Kind::View:
            if (name == "view") {
                // Adding a child may move its earlier siblings, but those are already closed, so
                // no frame in open points at them. The ancestors stay put, since their own
                // containers do not grow while they are open.
                UIViewNode& child = parent.node->children.emplace_back();
                setAttributes(child, atts);
                frame = {Kind::View, &child};
            }
            break;
        case Kind::Skipped:
            break;
        }
        // Definitions (color, font, ...) are leaves: what they contain is skipped.
        open.push_back(frame);
    }

    void end() {
        // After a stop expat may still deliver the end of an empty element, and a rejected root
        // has pushed no frame.
        if (open.empty()) return;
        // The template is stored only when it closes, with all its views in place. One without a
        // name is read and dropped, and a repeated name replaces the earlier template.
        if (open.back().kind == Kind::Template && haveTemplateName)
            out.templates[pendingTemplateName] = std::move(pendingTemplate);
        open.pop_back();
    }

    static void setAttributes(UIViewNode& node, const XML_Char** atts) {
        for (; atts[0]; atts += 2) node.attributes.set(atts[0], atts[1]);
    }

    Frame beginTemplate(const XML_Char** atts) {
        // Starts from an empty node, because the previous template's content was moved out or left
        // behind.
        pendingTemplate = UIViewNode{};
        setAttributes(pendingTemplate, atts);
        const char* name = find(atts, "name");
        haveTemplateName = name != nullptr;
        pendingTemplateName = name ? name : "";
        return {Kind::Template, &pendingTemplate};
    }

    // Definitions without a name or with an unreadable value define nothing.
    void addColor(const XML_Char** atts) {
        const char* name = find(atts, "name");
        const char* value = find(atts, "rgba");
        unsigned rgba = 0;
        if (name && value && parseColorValue(value, rgba)) out.colors[name] = rgba;
    }

    void addFont(const XML_Char** atts) {
        const char* name = find(atts, "name");
        if (!name) return;
        UIFont font;
        if (const char* family = find(atts, "font-name")) font.family = family;
        if (const char* size = find(atts, "size")) {
            // A missing size keeps the default of UIFont, but an unreadable, zero or negative one
            // discards the whole font.
            if (!parseNumber(size, font.size) || font.size <= 0) return;
        }
        out.fonts[name] = font;
    }

    void addBitmap(const XML_Char** atts) {
        const char* name = find(atts, "name");
        const char* path = find(atts, "path");
        // The path is stored as written and is not checked here.
        if (name && path) out.bitmaps[name] = path;
    }

    void addTag(const XML_Char** atts) {
        const char* name = find(atts, "name");
        const char* value = find(atts, "tag");
        int32_t tag = 0;
        if (name && value && parseTagNumber(value, tag)) out.tags[name] = tag;
    }

    static void XMLCALL onStart(void* self, const XML_Char* name, const XML_Char** atts) {
        static_cast<UIDescriptionParser*>(self)->start(name, atts);
    }
    static void XMLCALL onEnd(void* self, const XML_Char*) { static_cast<UIDescriptionParser*>(self)->end(); }
};

namespace {

// Runs expat over the text handed in by `feed` (called with a buffer until it
// answers 0 bytes) and fills `result`; false with `error` set on any failure.
template <typename Feed>
bool parseInto(UIDescription& result, std::string& error, Feed&& feed) {
    // The encoding given here takes precedence over the one declared in the document.
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (!parser) {
        error = "out of memory";
        return false;
    }
    UIDescriptionParser state(result, parser);
    // expat passes this pointer back as self, so state must live until the last parse call.
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, &UIDescriptionParser::onStart, &UIDescriptionParser::onEnd);

    constexpr size_t kChunk = 1 << 16;
    bool ok = true;
    for (;;) {
        // Reading straight into expat's own buffer saves a copy per chunk.
        void* buffer = XML_GetBuffer(parser, static_cast<int>(kChunk));
        if (!buffer) {
            error = "out of memory";
            ok = false;
            break;
        }
        size_t got = 0;
        if (!feed(static_cast<char*>(buffer), kChunk, got, error)) {
            ok = false;
            break;
        }
        // An empty chunk marks the end of input. This final call is needed even when all the text
        // has been delivered, as it is where expat reports unclosed elements or an empty document.
        if (XML_ParseBuffer(parser, static_cast<int>(got), got == 0) != XML_STATUS_OK) {
            // A stop from fail() makes expat report only an aborted parse, so the recorded reason
            // takes precedence.
            if (!state.failure.empty()) {
                error = state.failure;
            } else {
                error = state.position() + ": " + XML_ErrorString(XML_GetErrorCode(parser));
            }
            ok = false;
            break;
        }
        if (got == 0) break;
    }
    XML_ParserFree(parser);
    return ok;
}

// "ui/main.xml" gives "ui", "main.xml" gives "." and "/main.xml" gives "/".
std::string directoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

} // namespace

bool UIDescription::parseText(const std::string& xml) {
    UIDescription parsed;
    std::string error;
    size_t offset = 0;
    const bool ok = parseInto(parsed, error, [&](char* buffer, size_t capacity, size_t& got, std::string&) {
        // Once offset reaches the end, got is 0, which ends the loop in parseInto().
        got = std::min(capacity, xml.size() - offset);
        xml.copy(buffer, got, offset);
        offset += got;
        return true;
    });
    if (!ok) {
        *this = UIDescription{};
        // Set after the reset, which would otherwise clear it.
        errorText = std::move(error);
        return false;
    }
    *this = std::move(parsed);
    return true;
}

bool UIDescription::parseFile(const std::string& path) {
    UIDescription parsed;
    std::string error;
    std::ifstream file(path, std::ios::binary);
    bool ok = false;
    if (!file) {
        error = "cannot open " + path;
    } else {
        ok = parseInto(parsed, error, [&](char* buffer, size_t capacity, size_t& got, std::string& why) {
            file.read(buffer, static_cast<std::streamsize>(capacity));
            // The last chunk is usually short and sets the stream's fail bit, so the byte count is
            // used and only bad() counts as an error. The next read then delivers 0 bytes and ends
            // the parse.
            got = static_cast<size_t>(file.gcount());
            if (file.bad()) {
                why = "cannot read " + path;
                return false;
            }
            return true;
        });
    }
    if (!ok) {
        *this = UIDescription{};
        errorText = std::move(error);
        return false;
    }
    *this = std::move(parsed);
    // Must follow the move, which overwrites every member.
    baseDirectory = directoryOf(path);
    return true;
}

int32_t UIDescription::getTagForName(const std::string& name) const {
    const auto it = tags.find(name);
    return it == tags.end() ? -1 : it->second;
}

int32_t UIDescription::resolveTag(const std::string& nameOrNumber) const {
    // Names come first, so a tag named "12" wins over the number 12. The result is -1 when neither
    // fits.
    const int32_t named = getTagForName(nameOrNumber);
    if (named >= 0) return named;
    int32_t number = -1;
    return parseTagNumber(nameOrNumber, number) ? number : -1;
}

// A defined name takes precedence over a literal such as "#ff8000"; rgba is left alone when
// neither matches.
bool UIDescription::lookupColor(const std::string& nameOrValue, unsigned& rgba) const {
    const auto it = colors.find(nameOrValue);
    if (it != colors.end()) {
        rgba = it->second;
        return true;
    }
    return parseColorValue(nameOrValue, rgba);
}

// The pointer leads into this description, so it must not be kept across another parse. The same
// holds for the bitmap and template lookups.
const UIFont* UIDescription::lookupFont(const std::string& name) const {
    const auto it = fonts.find(name);
    return it == fonts.end() ? nullptr : &it->second;
}

const std::string* UIDescription::lookupBitmapPath(const std::string& name) const {
    const auto it = bitmaps.find(name);
    return it == bitmaps.end() ? nullptr : &it->second;
}

const UIViewNode* UIDescription::lookupTemplate(const std::string& name) const {
    const auto it = templates.find(name);
    return it == templates.end() ? nullptr : &it->second;
}

} // namespace ambrel::ui
