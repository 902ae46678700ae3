#pragma once

#include <string>

namespace gls {

// The bundle's resource directory, where the shaders, images and atlas files
// are read from. The editor sets it once, before any OpenGL view exists.
class Resources {
public:
    // With a path: store a copy of it, ending in '/' (one is added unless the
    // path already ends in one). With null: leave the stored directory as it
    // is. Either way the stored directory is returned ("" until one is set).
    static const char* helper(const char* path);

    // The stored directory followed by the file name.
    static std::string path(const char* fileName);
};

} // namespace gls
