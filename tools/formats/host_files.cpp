// Whole files of the host.

#include "tools/formats/host_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

namespace testsupport {

bool readHostFile(const std::string& path, std::string& out) {
    // Read at once into a string of the file's size: in the tests' processes
    // the string comes from the engine's own heap, where a stream growing by
    // doubling would want several times the file at its peak.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size < 0 || !in.seekg(0)) return false;
    std::string bytes(static_cast<size_t>(size), '\0');
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return false;
    out = std::move(bytes);
    return true;
}

bool writeHostFile(const std::string& path, const std::string& bytes) {
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

bool parseToolNumber(const char* text, long min, long max, long& out) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    if (!*text || *end || errno || n < min || n > max) return false;
    out = n;
    return true;
}

int badToolOption(const char* tool, const char* option, const char* value, const char* allowed) {
    if (value)
        std::fprintf(stderr, "%s: %s \"%s\": %s\n", tool, option, value, allowed);
    else
        std::fprintf(stderr, "%s: %s: %s\n", tool, option, allowed);
    return 2;
}

} // namespace testsupport
