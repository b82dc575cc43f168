// Writers of the NAND save formats.

#include "tools/formats/save_writers.h"

#include "tools/formats/tiff_writer.h"

#include <cstring>

namespace testsupport {

// Builds the bytes of NAND saves and images in strings. A fixed layout starts as a string of its
// full length, and each field overwrites as many bytes as it inserts, so the literal offsets stay
// true; lists grow by appending. For a game save, buildSaveGamePayload joins six slot records
// between a version word and an end tag, and buildSaveFile puts the header and its checksums in
// front. Numbers are written big-endian through putBig32.
uint32_t saveFileCrc(const std::string& bytes) {
    uint32_t crc = 0;
    for (unsigned char c : bytes) {
        // The byte enters at the top and is shifted out bit by bit. The single byte 0x01 reaches
        // 0x80000000 after seven shifts, and the eighth gives 0x04C11DB7. An empty string gives 0.
        crc ^= uint32_t{c} << 24;
        for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// Overwrites four bytes that must already exist; the string does not grow.
void putBig32(std::string& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

void appendBig32(std::string& out, uint32_t value) {
    out.append(4, '\0');
    putBig32(out, out.size() - 4, value);
}

namespace {
// Keeps the field's last byte as it was, zero in a fresh header, so the text stays terminated:
// with a room of 32, a 40-character text is cut to 31.
void putText(std::string& out, size_t at, size_t room, const std::string& text) {
    out.replace(at, text.size() < room ? text.size() : room - 1, text.substr(0, room - 1));
}
} // namespace

std::string buildSaveFile(const SaveFileSpec& spec) {
    std::string header(2560, '\0');
    putText(header, 0, 32, spec.title);
    putText(header, 32, 32, spec.secondLine);
    header.replace(64, spec.icon.size() < 2048 ? spec.icon.size() : 2048, spec.icon.substr(0, 2048));
    const int64_t size = spec.payloadSizeField >= 0 ? spec.payloadSizeField : int64_t(spec.payload.size());
    putBig32(header, 2112, static_cast<uint32_t>(size));
    putBig32(header, 2116, spec.creationTime);
    putText(header, 2120, 128, spec.description);
    // Comes after every field below 2,248 is written, since the checksum covers them all; the
    // payload's checksum at 2,252 lies outside it.
    putBig32(header, 2248, saveFileCrc(header.substr(0, 2248)));
    if (spec.payloadCrc) putBig32(header, 2252, saveFileCrc(spec.payload));
    std::string file = header + spec.payload;
    // Rounds up to whole 32-byte units: 2,660 bytes become 2,688. The padding is in neither
    // checksum nor in the size field.
    if (spec.pad) file.resize((file.size() + 31) / 32 * 32, '\0');
    return file;
}

std::string buildTgaBlocks(const std::vector<TgaBlock>& blocks) {
    std::string out(38, '\0');
    out[2] = 2; // an uncompressed true-colour image
    putBig32(out, 34, 38);
    for (const TgaBlock& b : blocks) {
        std::string tag = b.tag;
        tag.resize(8, '\0');
        out += tag;
        // The size counts the tag (8) and this word (4) too: 100 bytes of data give 112.
        appendBig32(out, static_cast<uint32_t>(b.sizeField >= 0 ? b.sizeField : int64_t(12 + b.data.size())));
        out += b.data;
    }
    return out;
}

std::string buildRawImage(int width, int height, uint32_t (*rgba)(int x, int y)) {
    std::string out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) appendBig32(out, rgba(x, y));
    return out;
}

} // namespace testsupport

namespace testsupport {

namespace {
constexpr size_t kRecordSize = 12396;
void putBigFloat(std::string& out, size_t at, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    putBig32(out, at, bits);
}
} // namespace

std::string buildSaveGameRecord(const SaveGameRecordSpec& spec) {
    std::string r(kRecordSize, spec.fill);
    // The fill byte may not be zero, so a text field is cleared before its text goes in; a short
    // name then ends in zeros.
    r.replace(0, 64, std::string(64, '\0'));
    r.replace(0, spec.name.size() < 64 ? spec.name.size() : 64, spec.name.substr(0, 64));
    putBig32(r, 64, static_cast<uint32_t>(spec.difficulty));
    putBigFloat(r, 68, spec.cash);
    // Trophy entry 0 and the count.
    r.replace(104, 32, std::string(32, '\0'));
    r.replace(104, spec.trophyClass.size() < 31 ? spec.trophyClass.size() : 31,
              spec.trophyClass.substr(0, 31));
    putBigFloat(r, 104 + 44, spec.trophyWeight);
    putBig32(r, 104 + 1104, static_cast<uint32_t>(spec.trophyCount));
    // The appearance: model name and count.
    r.replace(4553 + 768, 64, std::string(64, '\0'));
    r.replace(4553 + 768, spec.customizationModel.size() < 63 ? spec.customizationModel.size() : 63,
              spec.customizationModel.substr(0, 63));
    putBig32(r, 4553 + 832, static_cast<uint32_t>(spec.customizationCount));
    putBigFloat(r, 12176, spec.soundVolume);
    putBigFloat(r, 12180, spec.musicVolume);
    putBigFloat(r, 12184, spec.brightness);
    r[12188] = static_cast<char>(spec.subtitles);
    r[12189] = static_cast<char>(spec.rumble);
    r[12392] = static_cast<char>(spec.invertCamera);
    // Five standings of 40 bytes end at 12,392, where the camera byte lies; a sixth would
    // overwrite it.
    for (size_t i = 0; i < spec.standings.size() && i < 5; ++i) {
        const SaveGameRecordSpec::Standing& s = spec.standings[i];
        const size_t at = 12192 + i * 40;
        r.replace(at, 40, std::string(40, '\0'));
        r[at] = s.human ? 1 : 0;
        r.replace(at + 1, s.name.size() < 35 ? s.name.size() : 35, s.name.substr(0, 35));
        putBig32(r, at + 36, static_cast<uint32_t>(s.points));
    }
    return r;
}

std::string buildSaveGamePayload(const SaveGamePayloadSpec& spec) {
    std::string out;
    appendBig32(out, static_cast<uint32_t>(spec.version));
    for (size_t i = 0; i < 6; ++i) {
        if (i < spec.slots.size())
            out += buildSaveGameRecord(spec.slots[i]);
        else
            out.append(kRecordSize, '\0');
    }
    appendBig32(out, spec.endTag);
    if (spec.cutTo >= 0 && size_t(spec.cutTo) < out.size()) out.resize(size_t(spec.cutTo));
    return out;
}

std::string buildSaveGameFile(const SaveGamePayloadSpec& spec) {
    SaveFileSpec file;
    file.description = "Kelvane";
    file.payload = buildSaveGamePayload(spec);
    // 4 + 6 x 12,396 + 4 bytes. It stays the same when cutTo shortens the payload, so a cut file
    // states more than it holds.
    file.payloadSizeField = 74384; // the header promises the whole payload
    return buildSaveFile(file);
}

} // namespace testsupport

namespace testsupport {

std::pair<std::string, std::string> saveIconFile() {
    constexpr int kSide = 32;
    // A blue square on a clear ground, so the icon's bytes are not all one.
    std::vector<uint32_t> argb(kSide * kSide, 0x00000000u);
    for (int y = 8; y < 24; ++y)
        for (int x = 8; x < 24; ++x) argb[y * kSide + x] = 0xFF2050C0u;
    return {"SaveGameIcon.tif", buildTiff(tiffFromARGB(kSide, kSide, argb, true))};
}

} // namespace testsupport
