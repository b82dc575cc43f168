// Whole files of the host.

#include "tools/formats/host_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testsupport {

bool readHostFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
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
