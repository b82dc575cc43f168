// Builds a POD archive or a package from a folder on the host.
//
//   kelvane_podtool pod <folder> <archive> [--version 3|4|5] [--compress TYPE]
//                   [--priority N] [--next NAME]
//   kelvane_podtool package <folder> <package>
//
// A POD archive holds every file below the folder, named by its path from the
// folder with backslashes ("world\lake.lvl"), compressed with TYPE (0 to 10,
// versions 4 and 5). A package holds one chunk per file of the folder's
// subfolders: the subfolder's name is the chunk's tag ("1tex", "_smf"), the
// file's path below it the chunk's name. Files are taken in name order, so the
// output is the same on every run.

#include "sdk/host.h"
#include "tools/formats/format_writers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

int usage() {
    std::fprintf(stderr, "usage: kelvane_podtool pod <folder> <archive> [--version 3|4|5] [--compress TYPE] "
                         "[--priority N] [--next NAME]\n"
                         "       kelvane_podtool package <folder> <package>\n");
    return 2;
}

bool readHostFile(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

// The files below a folder, as names with backslashes, sorted.
std::vector<std::string> filesBelow(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        std::string name = e.path().lexically_relative(folder).generic_string();
        std::replace(name.begin(), name.end(), '/', '\\');
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

fs::path hostPath(const fs::path& folder, const std::string& name) {
    std::string p = name;
    std::replace(p.begin(), p.end(), '\\', '/');
    return folder / p;
}

bool writeHostFile(const char* path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

int buildPodFrom(const fs::path& folder, const char* output, int argc, char** argv) {
    testsupport::PodLayout layout;
    int compression = 0;
    for (int i = 0; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--version") == 0)
            layout.version = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--compress") == 0)
            compression = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--priority") == 0)
            layout.priority = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--next") == 0)
            layout.next = argv[i + 1];
        else
            return usage();
    }
    if (argc % 2 || layout.version < 3 || layout.version > 5 || compression < 0 || compression > 10 ||
        (layout.version == 3 && compression) || layout.next.size() >= 80) {
        std::fprintf(stderr,
                     "kelvane_podtool: bad options (version 3 stores plainly; names up to 79 characters)\n");
        return 2;
    }
    std::vector<testsupport::PodEntry> entries;
    for (const std::string& name : filesBelow(folder)) {
        testsupport::PodEntry e{name, "", compression};
        if (!readHostFile(hostPath(folder, name), e.data)) {
            std::fprintf(stderr, "kelvane_podtool: cannot read %s\n", name.c_str());
            return 1;
        }
        const size_t unit = compression == 6 ? 2 : compression == 7 ? 4 : 1;
        if (e.data.size() % unit) {
            std::fprintf(stderr, "kelvane_podtool: %s is not made of whole %zu-byte units\n", name.c_str(),
                         unit);
            return 1;
        }
        entries.push_back(std::move(e));
    }
    if (!writeHostFile(output, testsupport::buildPod(entries, layout))) return 1;
    std::printf("%s: %zu entries\n", output, entries.size());
    return 0;
}

int buildPackageFrom(const fs::path& folder, const char* output) {
    std::vector<testsupport::PackageChunk> chunks;
    for (const std::string& name : filesBelow(folder)) {
        const size_t slash = name.find('\\');
        if (slash != 4) {
            std::fprintf(stderr, "kelvane_podtool: %s is not inside a four-character tag folder\n",
                         name.c_str());
            return 1;
        }
        testsupport::PackageChunk c{name.substr(0, 4), name.substr(5), ""};
        if (c.name.size() >= 84 || !readHostFile(hostPath(folder, name), c.data)) {
            std::fprintf(stderr, "kelvane_podtool: cannot take %s\n", name.c_str());
            return 1;
        }
        chunks.push_back(std::move(c));
    }
    if (!writeHostFile(output, testsupport::buildPackage(chunks))) return 1;
    std::printf("%s: %zu chunks\n", output, chunks.size());
    return 0;
}

int toolMain(int argc, char** argv) {
    if (argc < 4) return usage();
    const fs::path folder = argv[2];
    if (!fs::is_directory(folder)) {
        std::fprintf(stderr, "kelvane_podtool: %s is not a folder\n", argv[2]);
        return 1;
    }
    if (std::strcmp(argv[1], "pod") == 0) return buildPodFrom(folder, argv[3], argc - 4, argv + 4);
    if (std::strcmp(argv[1], "package") == 0 && argc == 4) return buildPackageFrom(folder, argv[3]);
    return usage();
}

} // namespace

// The writers compress with the engine's codecs, so the tool runs as the
// console's main thread like every engine program.
int main(int argc, char** argv) {
    host::runConsoleMain(toolMain, argc, argv);
}
