#pragma once

#include "editor/ui/UIDescription.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ambrel::host {

// The editor's layout as a description file gives it: the
// "Editor" template's size and the rectangles of the views the tests look at,
// in description units (origins add up through the enclosing containers).
class EditorLayout {
public:
    bool load(const std::filesystem::path& file, std::string& error)
    {
        if (!description_.parseFile(file.string())) {
            error = description_.error();
            return false;
        }
        const ambrel::ui::UIViewNode* editor = description_.lookupTemplate("Editor");
        if (editor == nullptr) {
            error = "no template \"Editor\" in " + file.string();
            return false;
        }
        double width = 0;
        double height = 0;
        const std::string* size = editor->attributes.getAttributeValue("size");
        if (size == nullptr || !ambrel::ui::parseSize(*size, width, height) || width <= 0 || height <= 0) {
            error = "the \"Editor\" template has no size";
            return false;
        }
        size_ = ambrel::ui::Rect{0, 0, width, height};
        collect(*editor, 0, 0);
        return true;
    }

    const ambrel::ui::UIDescription& description() const { return description_; }
    const ambrel::ui::Rect& templateRect() const { return size_; }

    // The rectangle of the custom view with this name (and control tag, when given).
    std::optional<ambrel::ui::Rect> customView(const std::string& name, const std::string& controlTag = {}) const
    {
        for (const Placed& v : views_) {
            if (attribute(*v.node, "custom-view-name") != name)
                continue;
            if (!controlTag.empty() && attribute(*v.node, "control-tag") != controlTag)
                continue;
            return v.rect;
        }
        return std::nullopt;
    }

    // The rectangle of the view of this class bound to this control tag.
    std::optional<ambrel::ui::Rect> control(const std::string& viewClass, const std::string& controlTag) const
    {
        for (const Placed& v : views_)
            if (attribute(*v.node, "class") == viewClass && attribute(*v.node, "control-tag") == controlTag)
                return v.rect;
        return std::nullopt;
    }

    // Points of the editor that no view of the template comes within 2 units
    // of (the panel background), on a grid of 4 units: where a click reaches
    // the editor itself rather than a control.
    std::vector<ambrel::ui::Point> backgroundPoints() const
    {
        std::vector<ambrel::ui::Point> points;
        for (double y = 4; y < size_.bottom - 4; y += 4) {
            for (double x = 4; x < size_.right - 4; x += 4) {
                const ambrel::ui::Point p{x, y};
                const bool covered = std::any_of(views_.begin(), views_.end(), [p](const Placed& v) {
                    return ambrel::ui::Rect{v.rect.left - 2, v.rect.top - 2, v.rect.right + 2, v.rect.bottom + 2}.contains(p);
                });
                if (!covered)
                    points.push_back(p);
            }
        }
        return points;
    }

private:
    struct Placed {
        const ambrel::ui::UIViewNode* node;
        ambrel::ui::Rect rect;
    };

    static std::string attribute(const ambrel::ui::UIViewNode& node, const std::string& name)
    {
        const std::string* value = node.attributes.getAttributeValue(name);
        return value != nullptr ? *value : std::string();
    }

    void collect(const ambrel::ui::UIViewNode& parent, double originX, double originY)
    {
        for (const ambrel::ui::UIViewNode& child : parent.children) {
            ambrel::ui::Point origin;
            double width = 0;
            double height = 0;
            const std::string* o = child.attributes.getAttributeValue("origin");
            const std::string* s = child.attributes.getAttributeValue("size");
            if (o != nullptr)
                ambrel::ui::parsePoint(*o, origin);
            if (s != nullptr)
                ambrel::ui::parseSize(*s, width, height);
            const ambrel::ui::Rect rect{originX + origin.x, originY + origin.y, originX + origin.x + width,
                                originY + origin.y + height};
            views_.push_back(Placed{&child, rect});
            collect(child, rect.left, rect.top);
        }
    }

    ambrel::ui::UIDescription description_;
    ambrel::ui::Rect size_;
    std::vector<Placed> views_;
};

} // namespace ambrel::host
