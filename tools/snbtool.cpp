// Makes a sound bank and its tone samples from a text description
// (tools/formats/snb_source.h).
//
//   kelvane_snbtool <source.txt> <out folder>
//
// Writes <out folder>/sound/<source name>.snb and <out folder>/sound/<sample>.smp.

#include "tools/formats/host_files.h"
#include "tools/formats/snb_source.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

// Reads the whole description, parses it, then writes the files snbSourceFiles makes from it one
// after another. The exit status is 2 for a wrong argument count and 1 for a failed read, parse or
// write. A failed write ends the loop, and files written before it stay in the output folder.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kelvane_snbtool <source.txt> <out folder>\n");
        return 2;
    }
    std::string text, error;
    if (!testsupport::readHostFile(argv[1], text)) {
        std::fprintf(stderr, "kelvane_snbtool: cannot read %s\n", argv[1]);
        return 1;
    }
    testsupport::SnbSource source;
    if (!testsupport::parseSnbSource(text, source, error)) {
        std::fprintf(stderr, "kelvane_snbtool: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    // The bank is named after the source file without its folder and last extension, so
    // "defs/town.txt" gives "town".
    const std::string bank = std::filesystem::path(argv[1]).stem().string();
    for (testsupport::PodEntry& f : testsupport::snbSourceFiles(source, bank)) {
        std::replace(f.name.begin(), f.name.end(), '\\', '/');
        const std::string path = std::string(argv[2]) + "/" + f.name;
        if (!testsupport::writeHostFile(path, f.data)) {
            std::fprintf(stderr, "kelvane_snbtool: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
