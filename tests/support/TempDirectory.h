/*
 * Gives a test a private directory: the constructor creates it, file() and write() place things
 * inside it, and the destructor deletes the whole tree.
 */
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDirectory {
public:
    TempDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ambrel-test-XXXXXX").string();
        // mkdtemp fills in the X's in place, so pattern is a real name only after success; on
        // failure path stays empty, which the destructor checks.
        if (mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~TempDirectory() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    std::string file(const std::string& name) const { return path + "/" + name; }

    void write(const std::string& name, const std::string& contents) const {
        std::FILE* f = std::fopen(file(name).c_str(), "wb");
        if (f == nullptr) return;
        std::fwrite(contents.data(), 1, contents.size(), f);
        std::fclose(f);
    }

    std::string path;
};
