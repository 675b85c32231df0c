// A fresh, empty folder under the system's temporary folder, made the same way on every system.
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace nivlo_test {

// Creates stem-XXXXXX (six random letters) in the temporary folder and returns its path; a name
// already in use is never reused.
inline std::filesystem::path make_temp_folder(const std::string& stem) {
    static std::mt19937 random{std::random_device{}()};
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem + "-";
        for (int i = 0; i < 6; ++i)
            name += kLetters[random() % (sizeof kLetters - 1)];
        std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
        if (std::filesystem::create_directory(folder)) return folder;
    }
    throw std::runtime_error("cannot create a temporary folder for " + stem);
}

} // namespace nivlo_test
