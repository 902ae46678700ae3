#include "editor/gls/Resources.h"

namespace gls {

namespace {
std::string& directory() {
    // Function-local, so that objects constructed at load time may ask for it.
    static std::string stored;
    return stored;
}
} // namespace

const char* Resources::helper(const char* path) {
    std::string& stored = directory();
    if (path != nullptr) {
        stored = path;
        if (stored.empty() || stored.back() != '/') stored += '/';
    }
    return stored.c_str();
}

std::string Resources::path(const char* fileName) { return directory() + fileName; }

} // namespace gls
