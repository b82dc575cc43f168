// Writers of the disc's file formats: POD archives (versions 3, 4 and 5, with
// entries compressed by any type and chains of archives), single compressed
// files (".qez") and packages. Fixtures, the archive tool and the fuzz seed
// corpora all build their files through these. No test framework here: the tool
// links it too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The bytes compressed with the engine's own compressor of that type (0 copies).
// Types 6 and 7 take whole 2- and 4-byte units only.
std::string compressBytes(const std::string& data, int compressionType);

struct PodEntry {
    std::string name; // as the lookup sees it: "world\lake.lvl"
    std::string data; // the decoded bytes
    int compression = 0;
};

struct PodLayout {
    int version = 4; // 3, 4 or 5; version 3 stores every entry plainly
    int32_t priority = 1000;
    std::string next;       // version 5: the archive to mount after this one
    int dataAlignment = 32; // entries start at multiples of this from the archive's start
    int dataGap = 0;        // bytes between the header and the first entry
};

// An archive holding the entries, their directory in the order given.
std::string buildPod(const std::vector<PodEntry>& entries, const PodLayout& layout = {});
// Where buildPod put an entry's data, for tests that tamper with archives.
struct PodPlacement {
    int32_t directoryOffset;
    int32_t nameTableOffset;
    int32_t nameTableSize;
    int entrySize;
};
PodPlacement podPlacement(const std::string& archive);
// An entry of a built archive as its directory states it, found by its name.
struct PodEntryRecord {
    size_t record = 0; // where its directory record lies in the archive; 0: no entry has the name
    uint32_t offset = 0, storedSize = 0, size = 0;
    uint32_t compression = 0;
};
PodEntryRecord findPodEntry(const std::string& archive, const std::string& name);

// A single compressed file: the 12-byte header and the compressed data.
std::string buildQez(const std::string& data, int compressionType);

struct PackageChunk {
    std::string tag; // four characters
    std::string name;
    std::string data;
};
// The chunks, each padded to a multiple of 32, and the end chunk unless left out.
std::string buildPackage(const std::vector<PackageChunk>& chunks, bool endChunk = true);

// Little-endian numbers into a byte string.
void putLittle32(std::string& out, size_t at, uint32_t value);
void appendLittle32(std::string& out, uint32_t value);
void appendLittle16(std::string& out, uint16_t value);
void appendLittleFloat(std::string& out, float value);

} // namespace testsupport
