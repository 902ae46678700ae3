#include "editor/gls/TextFile.h"

#include "editor/gls/Resources.h"

#include <sys/stat.h>

#include <cstdio>

namespace gls {

TextFile::TextFile(const char* fileName) {
    const std::string path = Resources::path(fileName);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return;
    // Only regular files: a directory opens too, but has no size to read.
    struct stat status {};
    if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode)) {
        const auto length = static_cast<size_t>(status.st_size);
        std::unique_ptr<char[]> buffer(new char[length + 1]);
        if (std::fread(buffer.get(), 1, length, file) == length) {
            buffer[length] = '\0';
            text = std::move(buffer);
        }
    }
    std::fclose(file);
}

} // namespace gls
