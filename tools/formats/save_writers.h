// Writers of the NAND save formats: a save file (header, payload, padding), a
// ".tga" file carrying texture blocks and a raw RGBA image. Fixtures, the fuzz
// seed corpora and the tools build their files through these. No test framework
// here.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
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
    bool payloadCrc = true;        // false: 0 at 2,252, as files written before it
};

// The whole file: the 2,560-byte header (every number big-endian, undefined
// bytes zero, CRC over bytes 0 to 2,247, the payload's CRC at 2,252), the
// payload and the padding.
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

namespace testsupport {

// One 12,396-byte slot record of the game's save "ORVKEL.sav" (every number
// big-endian); fields not named here are zero, or the given fill byte.
struct SaveGameRecordSpec {
    std::string name; // up to 64 bytes; no terminator when 64
    int32_t difficulty = 0;
    float cash = 100.0f;
    float soundVolume = 1.0f;
    float musicVolume = 1.0f;
    float brightness = 0.8f;
    uint8_t subtitles = 1, rumble = 1, invertCamera = 0;
    int32_t trophyCount = 0;
    std::string trophyClass; // entry 0's class name
    float trophyWeight = 0;  // entry 0's weight
    int32_t customizationCount = 0;
    std::string customizationModel = "angler_cau_m.cit";
    // The tournament standings' records (at most five are written): the human
    // byte, the name in 35 bytes (no terminator when 35) and the points.
    struct Standing {
        bool human = false;
        std::string name;
        int32_t points = 0;
    };
    std::vector<Standing> standings;
    char fill = 0; // every byte that no field above sets
};
std::string buildSaveGameRecord(const SaveGameRecordSpec& spec);

// The payload: version word, six records (missing ones vacant), end tag.
struct SaveGamePayloadSpec {
    std::vector<SaveGameRecordSpec> slots;
    int32_t version = 9;
    uint32_t endTag = 0xABADFEEFu;
    int64_t cutTo = -1; // keep only this many bytes; -1 all
};
std::string buildSaveGamePayload(const SaveGamePayloadSpec& spec);

// The whole NAND file "ORVKEL.sav": header (description "Kelvane") and payload.
std::string buildSaveGameFile(const SaveGamePayloadSpec& spec);

// The disc's save icon: its file name ("SaveGameIcon.tif") and a 32 x 32 RGBA
// TIFF, which every save puts into the file's header.
std::pair<std::string, std::string> saveIconFile();

} // namespace testsupport
