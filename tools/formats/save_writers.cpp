// Writers of the NAND save formats.

#include "tools/formats/save_writers.h"

namespace testsupport {

uint32_t saveFileCrc(const std::string& bytes) {
    uint32_t crc = 0;
    for (unsigned char c : bytes) {
        crc ^= uint32_t{c} << 24;
        for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

void putBig32(std::string& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

void appendBig32(std::string& out, uint32_t value) {
    out.append(4, '\0');
    putBig32(out, out.size() - 4, value);
}

namespace {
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
    putBig32(header, 2248, saveFileCrc(header.substr(0, 2248)));
    std::string file = header + spec.payload;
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
