#pragma once

#include <string>
#include <vector>

namespace ambrel::ui {

// One entry of a popup menu; submenus nest.
struct MenuItem {
    std::string title;
    std::string category;
    bool checked = false;
    std::vector<MenuItem> submenu;
    int tag = 0; // what the item does, for its owner
};

} // namespace ambrel::ui
