// Builds a physics object definition file from a text description.
//
//   kelvane_phystool <source.txt> <out.phys2b>
//
// The source's grammar is in tools/formats/phys_source.h. Nothing is written
// when the source cannot be read.

#include "tools/formats/host_files.h"
#include "tools/formats/phys_source.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kelvane_phystool <source.txt> <out.phys2b>\n");
        return 2;
    }
    std::string text, error;
    if (!testsupport::readHostFile(argv[1], text)) {
        std::fprintf(stderr, "kelvane_phystool: cannot read %s\n", argv[1]);
        return 1;
    }
    testsupport::PhysFileSpec spec;
    if (!testsupport::parsePhysSource(text, spec, error)) {
        std::fprintf(stderr, "kelvane_phystool: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    if (!testsupport::writeHostFile(argv[2], testsupport::buildPhysFile(spec))) {
        std::fprintf(stderr, "kelvane_phystool: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
