// Helpers of every fuzz seed corpus.

#include "fuzz/harnesses/fuzz_seeds.h"

#include <filesystem>
#include <fstream>

namespace testsupport {

// Appends damaged copies to a seed list and writes such lists out as files numbered by position.
std::vector<std::string> withDamage(std::vector<std::string> files) {
    // Fixed before the loop, so the appended copies are not damaged in turn.
    const size_t valid = files.size();
    for (size_t i = 0; i < valid; ++i) {
        const std::string f = files[i]; // a copy: pushing may move the vector
        if (f.empty()) continue;
        files.push_back(f.substr(0, f.size() / 2));
        std::string flipped = f;
        // In a 9-byte seed this is index 6, where 'E' (0x45) would become 0x05; a one-byte seed
        // uses index 0.
        flipped[flipped.size() * 3 / 4] ^= 0x40;
        files.push_back(flipped);
    }
    return files;
}

void writeSeedFiles(const std::string& dir, const char* name, const std::vector<std::string>& seeds) {
    const std::filesystem::path folder = std::filesystem::path(dir) / name;
    std::filesystem::create_directories(folder);
    for (size_t i = 0; i < seeds.size(); ++i) {
        std::ofstream f(folder / ("seed-" + std::to_string(i)), std::ios::binary);
        f.write(seeds[i].data(), static_cast<std::streamsize>(seeds[i].size()));
    }
}

} // namespace testsupport
