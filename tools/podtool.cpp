// Builds a POD archive or a package from a folder on the host.
//
//   kelvane_podtool pod <folder> <archive> [--version 3|4|5] [--compress TYPE]
//                   [--priority N] [--next NAME]
//   kelvane_podtool package <folder> <package>
//
// A POD archive holds every file below the folder, named by its path from the
// folder with backslashes ("world\lake.lvl"), compressed with TYPE (0 to 10 or
// its name, "lzw" for one; versions 4 and 5). A package holds one chunk per file of the folder's
// subfolders: the subfolder's name is the chunk's tag ("1tex", "_smf"), the
// file's path below it the chunk's name. Files are taken in name order, so the
// output is the same on every run.

#include "core/codec.h"
#include "sdk/host.h"
#include "tools/formats/format_writers.h"
#include "tools/formats/host_files.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdint>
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
using testsupport::readHostFile;

int usage() {
    std::fprintf(stderr, "usage: kelvane_podtool pod <folder> <archive> [--version 3|4|5] [--compress TYPE] "
                         "[--priority N] [--next NAME]\n"
                         "       kelvane_podtool package <folder> <package>\n");
    return 2;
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
    out.close();
    if (!out) std::fprintf(stderr, "kelvane_podtool: cannot write %s\n", path);
    return static_cast<bool>(out);
}

int badOption(const char* option, const char* value, const char* allowed) {
    return testsupport::badToolOption("kelvane_podtool", option, value, allowed);
}

using testsupport::parseToolNumber;

// The compression types by name, in number order.
const char* const kCompressionNames[] = {"none",        "lzw",       "rle",          "dbc",
                                         "huffman",     "fibonacci", "rle16",        "rle32",
                                         "bwt_huffman", "bwt_lzw",   "bwt_fibonacci"};

bool parseCompression(const char* text, int& out) {
    for (int i = 0; i <= COMPRESSION_BWT_FIBONACCI; ++i)
        if (strcasecmp(text, kCompressionNames[i]) == 0) return out = i, true;
    long n = 0;
    if (!parseToolNumber(text, 0, COMPRESSION_BWT_FIBONACCI, n)) return false;
    out = static_cast<int>(n);
    return true;
}

int buildPodFrom(const fs::path& folder, const char* output, int argc, char** argv) {
    testsupport::PodLayout layout;
    int compression = 0;
    for (int i = 0; i < argc; i += 2) {
        const char* option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        const bool known = std::strcmp(option, "--version") == 0 || std::strcmp(option, "--compress") == 0 ||
                           std::strcmp(option, "--priority") == 0 || std::strcmp(option, "--next") == 0;
        if (!known)
            return badOption(option, nullptr, "unknown option (--version, --compress, --priority, --next)");
        if (!value) return badOption(option, nullptr, "needs a value");
        long n = 0;
        if (std::strcmp(option, "--version") == 0) {
            if (!parseToolNumber(value, 3, 5, n)) return badOption(option, value, "expected 3, 4 or 5");
            layout.version = static_cast<int>(n);
        } else if (std::strcmp(option, "--compress") == 0) {
            if (!parseCompression(value, compression))
                return badOption(
                    option, value,
                    "expected a type from 0 to 10 or its name (none, lzw, rle, dbc, huffman, fibonacci, "
                    "rle16, rle32, bwt_huffman, bwt_lzw, bwt_fibonacci)");
        } else if (std::strcmp(option, "--priority") == 0) {
            if (!parseToolNumber(value, INT32_MIN, INT32_MAX, n))
                return badOption(option, value, "expected a decimal 32-bit number");
            layout.priority = static_cast<int32_t>(n);
        } else {
            if (std::strlen(value) >= 80) return badOption(option, value, "names are up to 79 characters");
            layout.next = value;
        }
    }
    if (layout.version == 3 && compression)
        return badOption("--compress", kCompressionNames[compression],
                         "version 3 stores every entry plainly");
    if (!layout.next.empty() && layout.version != 5)
        return badOption("--next", layout.next.c_str(), "only version 5 names a next archive");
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
    if (argc < 2 || (std::strcmp(argv[1], "pod") != 0 && std::strcmp(argv[1], "package") != 0))
        return usage();
    if (argc < 4) return badOption(argv[1], nullptr, "needs a folder and an output file");
    if (std::strcmp(argv[1], "package") == 0 && argc > 4)
        return badOption(argv[4], nullptr, "packages take no options");
    const fs::path folder = argv[2];
    if (!fs::is_directory(folder)) {
        std::fprintf(stderr, "kelvane_podtool: %s is not a folder\n", argv[2]);
        return 1;
    }
    if (std::strcmp(argv[1], "pod") == 0) return buildPodFrom(folder, argv[3], argc - 4, argv + 4);
    return buildPackageFrom(folder, argv[3]);
}

} // namespace

// The writers compress with the engine's codecs, so the tool runs as the
// console's main thread like every engine program.
int main(int argc, char** argv) {
    host::runConsoleMain(toolMain, argc, argv);
}
