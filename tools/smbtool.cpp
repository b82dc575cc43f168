// Builds a static model and its materials from a text description.
//
//   kelvane_smbtool <source.txt> <out folder>
//
// The source's grammar is in tools/formats/model_source.h. Each material of
// the source is written as "<out>/materials/<name>.mtb" and the model, when
// the source has one, as "<out>/models/<name>.smb", and each image as
// "<out>/art/<name>.tex" (a '\' in a name is a folder). Nothing is written
// when the source cannot be built.

#include "tools/formats/host_files.h"
#include "tools/formats/model_source.h"
#include "tools/formats/model_writers.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

std::string hostPath(const std::string& out, const char* folder, std::string name, const char* extension) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return out + "/" + folder + "/" + name + extension;
}

bool write(const std::string& path, const std::string& bytes) {
    if (testsupport::writeHostFile(path, bytes)) return true;
    std::fprintf(stderr, "kelvane_smbtool: cannot write %s\n", path.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kelvane_smbtool <source.txt> <out folder>\n");
        return 2;
    }
    std::string text, error;
    if (!testsupport::readHostFile(argv[1], text)) {
        std::fprintf(stderr, "kelvane_smbtool: cannot read %s\n", argv[1]);
        return 1;
    }
    testsupport::ModelSource source;
    if (!testsupport::parseModelSource(text, source, error)) {
        std::fprintf(stderr, "kelvane_smbtool: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    for (const auto& [name, material] : source.materials)
        if (!write(hostPath(argv[2], "materials", name, ".mtb"), testsupport::buildMtb(material))) return 1;
    for (const auto& [path, bytes] : testsupport::sourceImageFiles(source))
        if (!write(std::string(argv[2]) + "/" + path, bytes)) return 1;
    if (!source.modelName.empty() &&
        !write(hostPath(argv[2], "models", source.modelName, ".smb"), testsupport::buildSmb(source.model)))
        return 1;
    return 0;
}
