// Writers of POD archives, ".qez" files and packages.

#include "tools/formats/format_writers.h"

#include <cstring>

#include "core/codec.h"
#include "core/package.h"
#include "core/pod.h"
#include "core/qestream_memory.h"

#include <cstdio>
#include <cstdlib>

namespace testsupport {

// Builds archives, single compressed files and packages as byte strings in memory, and finds
// entries again in a built archive. Numbers go in byte by byte, lowest first, so the host's byte
// order does not matter. compressBytes supplies the stored data of both archives and single files.
// putLittle32 overwrites four bytes that must already exist, so callers grow the string first;
// buildPod relies on this to fill in its header last, when offsets and sizes are known.
void putLittle32(std::string& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(value >> (8 * i));
}

void appendLittle32(std::string& out, uint32_t value) {
    out.append(4, '\0');
    putLittle32(out, out.size() - 4, value);
}

void appendLittle16(std::string& out, uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void appendLittleFloat(std::string& out, float value) {
    uint32_t w;
    std::memcpy(&w, &value, 4);
    appendLittle32(out, w);
}

// Type 0 never reaches a codec. A failed conversion ends the program, so no caller goes on with
// half-compressed data; the codec is released before that check.
std::string compressBytes(const std::string& data, int compressionType) {
    if (compressionType == COMPRESSION_NONE) return data;
    CCodec* codec = getCompressor(static_cast<ECompressionType>(compressionType), true);
    codec->start();
    CInStreamMemory in(data.data(), static_cast<int>(data.size()));
    COutStreamMemory out; // grows: never full
    int result = codec->convertData(in, out);
    if (result == 1) result = codec->end(out);
    releaseCodec(codec);
    if (result != 1) {
        std::fprintf(stderr, "compressBytes: compression type %d failed\n", compressionType);
        std::abort();
    }
    return std::string(out.getBuffer() ? out.getBuffer() : "", static_cast<size_t>(out.getLength()));
}

// The order is header, gap, entry data, directory, names. Directory and names grow in strings of
// their own because their places are known only after the last entry's data.
std::string buildPod(const std::vector<PodEntry>& entries, const PodLayout& layout) {
    const int headerSize = layout.version == 5 ? kPod5HeaderSize : kPod3HeaderSize;
    const int entrySize = layout.version == 3 ? kPod3EntrySize : kPod4EntrySize;
    std::string pod(static_cast<size_t>(headerSize + layout.dataGap), '\0');

    std::string names;
    std::string directory;
    for (const PodEntry& e : entries) {
        // Version 3 records get no compression field, so a requested type is ignored.
        const int type = layout.version == 3 ? 0 : e.compression;
        const std::string stored = compressBytes(e.data, type);
        const size_t align = static_cast<size_t>(layout.dataAlignment > 0 ? layout.dataAlignment : 1);
        // Rounds the end up to the alignment: with 32, a size of 100 becomes 131 / 32 * 32 = 128,
        // and 128 stays 128.
        pod.resize((pod.size() + align - 1) / align * align, '\0');
        const size_t entryStart = directory.size();
        directory.append(static_cast<size_t>(entrySize), '\0');
        // The name's offset counts from the start of the name table, the data's from the start of
        // the archive.
        putLittle32(directory, entryStart + kPodEntryOffName, static_cast<uint32_t>(names.size()));
        putLittle32(directory, entryStart + kPodEntryOffStoredSize, static_cast<uint32_t>(stored.size()));
        putLittle32(directory, entryStart + kPodEntryOffOffset, static_cast<uint32_t>(pod.size()));
        if (layout.version != 3) {
            putLittle32(directory, entryStart + kPodEntryOffSize, static_cast<uint32_t>(e.data.size()));
            putLittle32(directory, entryStart + kPodEntryOffCompression, static_cast<uint32_t>(type));
        }
        pod += stored;
        names += e.name;
        names += '\0';
    }
    const size_t directoryOffset = pod.size();
    pod += directory;
    pod += names;

    // Four characters replace four, so nothing after them shifts; this holds for one-digit
    // versions only.
    pod.replace(kPodOffMagic, 4, "POD" + std::to_string(layout.version));
    const std::string text1 = "kelvane format writer";
    pod.replace(kPodOffText1, text1.size(), text1);
    putLittle32(pod, kPodOffEntryCount, static_cast<uint32_t>(entries.size()));
    putLittle32(pod, kPodOffPriority, static_cast<uint32_t>(layout.priority));
    putLittle32(pod, kPodOffDirectory, static_cast<uint32_t>(directoryOffset));
    putLittle32(pod, kPodOffNameTableSize, static_cast<uint32_t>(names.size()));
    if (layout.version == 5) pod.replace(kPodOffNextArchive, layout.next.size(), layout.next);
    return pod;
}

PodPlacement podPlacement(const std::string& archive) {
    const auto* b = reinterpret_cast<const uint8_t*>(archive.data());
    PodPlacement p;
    p.entrySize = archive[3] == '3' ? kPod3EntrySize : kPod4EntrySize;
    p.directoryOffset = static_cast<int32_t>(loadLittle32(b + kPodOffDirectory));
    p.nameTableSize = static_cast<int32_t>(loadLittle32(b + kPodOffNameTableSize));
    p.nameTableOffset =
        p.directoryOffset + static_cast<int32_t>(loadLittle32(b + kPodOffEntryCount)) * p.entrySize;
    return p;
}

PodEntryRecord findPodEntry(const std::string& archive, const std::string& name) {
    const auto* b = reinterpret_cast<const uint8_t*>(archive.data());
    const PodPlacement at = podPlacement(archive);
    const uint32_t count = loadLittle32(b + kPodOffEntryCount);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t record = static_cast<size_t>(at.directoryOffset) + i * static_cast<size_t>(at.entrySize);
        const size_t nameAt =
            static_cast<size_t>(at.nameTableOffset) + loadLittle32(b + record + kPodEntryOffName);
        // The comparison takes in the terminating zero, so "lake" does not match "lake.lvl". The
        // first of several equal names wins.
        if (archive.compare(nameAt, name.size() + 1, name.c_str(), name.size() + 1) != 0) continue;
        PodEntryRecord e;
        e.record = record;
        e.offset = loadLittle32(b + record + kPodEntryOffOffset);
        // A version 3 entry is stored plainly, so its two sizes are equal; the longer records
        // replace the second one below.
        e.storedSize = e.size = loadLittle32(b + record + kPodEntryOffStoredSize);
        if (at.entrySize == kPod4EntrySize) {
            e.size = loadLittle32(b + record + kPodEntryOffSize);
            e.compression = loadLittle32(b + record + kPodEntryOffCompression);
        }
        return e;
    }
    // Record 0 can mean "not found" because the archive's header stands there.
    return {};
}

std::string buildQez(const std::string& data, int compressionType) {
    std::string qez("qez\0", 4);
    qez.append(2, '\0');
    qez += static_cast<char>(compressionType & 0xFF);
    qez += static_cast<char>(compressionType >> 8);
    appendLittle32(qez, static_cast<uint32_t>(data.size()));
    return qez + compressBytes(data, compressionType);
}

namespace {
void appendChunk(std::string& out, uint32_t tag, const std::string& name, const std::string& data) {
    const size_t start = out.size();
    appendLittle32(out, kPackageChunkMagic);
    appendLittle32(out, tag);
    appendLittle32(out, static_cast<uint32_t>(data.size()));
    // Cutting at one less than the field leaves room for at least one closing zero.
    std::string field = name.substr(0, kPackageChunkNameSize - 1);
    field.resize(kPackageChunkNameSize, '\0');
    out += field;
    out += data;
    // Pads from the chunk's own start: 70 bytes become (70 + 31) / 32 * 32 = 96. The size field
    // above keeps the unpadded length.
    out.resize(start + (out.size() - start + 31) / 32 * 32, '\0');
}
} // namespace

std::string buildPackage(const std::vector<PackageChunk>& chunks, bool endChunk) {
    std::string pkg;
    for (const PackageChunk& c : chunks) appendChunk(pkg, packageTagValue(c.tag.c_str()), c.name, c.data);
    if (endChunk) appendChunk(pkg, kPackageEndTag, "", "");
    return pkg;
}

} // namespace testsupport
