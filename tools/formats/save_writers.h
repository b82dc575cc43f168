// Writers of the NAND save formats: a save file (header, payload, padding), a
// ".tga" file carrying texture blocks and a raw RGBA image. Fixtures, the fuzz
// seed corpora and the tools build their files through these. No test framework
// here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The save's CRC-32: polynomial 0x04C11DB7, most significant bit first,
// initial value 0, no reflection, no final exclusive-or.
uint32_t saveFileCrc(const std::string& bytes);

struct SaveFileSpec {
    std::string title;
    std::string secondLine;
    std::string description;
    std::string icon; // up to 2,048 bytes, zero-filled
    uint32_t creationTime = 0;
    std::string payload;
    int64_t payloadSizeField = -1; // -1: the payload's length
    bool pad = true;               // zero padding to a multiple of 32
};

// The whole file: the 2,560-byte header (every number big-endian, undefined
// bytes zero, CRC over bytes 0 to 2,247), the payload and the padding.
std::string buildSaveFile(const SaveFileSpec& spec);

struct TgaBlock {
    std::string tag; // eight characters
    std::string data;
    int64_t sizeField = -1; // -1: the true size, 12 + data
};
// A 38-byte image header whose big-endian word at 34 gives the first block,
// then the blocks.
std::string buildTgaBlocks(const std::vector<TgaBlock>& blocks);

// width x height pixels, bytes red, green, blue, alpha, from the function.
std::string buildRawImage(int width, int height, uint32_t (*rgba)(int x, int y));

void appendBig32(std::string& out, uint32_t value);
void putBig32(std::string& out, size_t at, uint32_t value);

} // namespace testsupport
