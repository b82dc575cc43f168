// Whole files of the host.

#include "tools/formats/host_files.h"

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

} // namespace testsupport
