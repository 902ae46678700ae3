#pragma once

#include <map>
#include <string>

namespace ambrel::ui {

// The attributes of one view element of a UI description, by name.
class UIAttributes {
public:
    void set(const std::string& name, const std::string& value) { values[name] = value; }
    // Null when the attribute is absent.
    const std::string* getAttributeValue(const std::string& name) const {
        auto it = values.find(name);
        return it == values.end() ? nullptr : &it->second;
    }
    const std::map<std::string, std::string>& all() const { return values; }

private:
    std::map<std::string, std::string> values;
};

} // namespace ambrel::ui
