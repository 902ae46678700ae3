#pragma once

#include <memory>

namespace gls {

// A whole text file of the resource directory, read in binary mode.
class TextFile {
public:
    explicit TextFile(const char* fileName);

    // The file's bytes followed by a NUL; null when the file cannot be read.
    std::unique_ptr<char[]> text;
};

} // namespace gls
