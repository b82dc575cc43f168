// The RIFF WAVE file of 16-bit PCM.

#include "tools/formats/wav_writers.h"

#include "core/dosio.h"
#include "tools/formats/format_writers.h"

namespace testsupport {

namespace {
// Builds a WAVE file in memory and reads one back by walking its chunks. The two little-endian
// helpers check no bounds, so parseWavFile proves that the bytes exist before calling them. It
// needs the format chunk ahead of the data and stops at the first data chunk.
uint32_t little32(const std::string& s, size_t at) {
    return loadLittle32(reinterpret_cast<const uint8_t*>(s.data() + at));
}
uint16_t little16(const std::string& s, size_t at) {
    return loadLittle16(reinterpret_cast<const uint8_t*>(s.data() + at));
}
} // namespace

std::string buildWavFile(const WavPcm& wav) {
    std::string out = "RIFF";
    // Holds the place of the RIFF size, known only once the samples are written.
    appendLittle32(out, 0);
    out += "WAVEfmt ";
    appendLittle32(out, 16);
    appendLittle16(out, static_cast<uint16_t>(wav.formatTag));
    appendLittle16(out, static_cast<uint16_t>(wav.channels));
    appendLittle32(out, static_cast<uint32_t>(wav.sampleRate));
    // One channel of 16 bits gives 2 bytes a frame, so 32000 frames a second make 64000 bytes a
    // second.
    const uint32_t blockAlign = static_cast<uint32_t>(wav.channels * wav.bitsPerSample / 8);
    appendLittle32(out, static_cast<uint32_t>(wav.sampleRate) * blockAlign);
    appendLittle16(out, static_cast<uint16_t>(blockAlign));
    appendLittle16(out, static_cast<uint16_t>(wav.bitsPerSample));
    out += "data";
    appendLittle32(out, static_cast<uint32_t>(wav.samples.size() * 2));
    for (int16_t s : wav.samples) appendLittle16(out, static_cast<uint16_t>(s));
    // The size leaves out the "RIFF" tag and itself: two samples make 48 bytes, so 40 is stored.
    putLittle32(out, 4, static_cast<uint32_t>(out.size() - 8));
    return out;
}

// The RIFF size is not consulted; bounds come from the bytes given. On false, out may already hold
// the format fields.
bool parseWavFile(const std::string& bytes, WavPcm& out, std::string& error) {
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
        error = "not a RIFF WAVE file";
        return false;
    }
    bool haveFormat = false;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        const uint64_t size = little32(bytes, at + 4);
        const size_t body = at + 8;
        // The loop condition keeps body within the file, so this subtraction can't wrap, whereas a
        // sum with size might where size_t has 32 bits.
        if (size > bytes.size() - body) {
            error = "the chunk '" + id + "' runs past the end of the file";
            return false;
        }
        if (id == "fmt ") {
            if (size < 16) {
                error = "the format chunk is too short";
                return false;
            }
            out.formatTag = little16(bytes, body);
            out.channels = little16(bytes, body + 2);
            // Dropping the top bit keeps the rate from going negative, leaving 0 to be refused
            // below.
            out.sampleRate = static_cast<int32_t>(little32(bytes, body + 4) & 0x7FFFFFFF);
            out.bitsPerSample = little16(bytes, body + 14);
            if (out.formatTag != 1 || out.bitsPerSample != 16) {
                error = "only 16-bit PCM can be read";
                return false;
            }
            if (out.channels != 1) {
                error = "only one channel can be read";
                return false;
            }
            if (out.sampleRate < 1) {
                error = "the sample rate is 0";
                return false;
            }
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat) {
                error = "the data comes before the format";
                return false;
            }
            // An odd last byte is dropped: 5 bytes give 2 samples.
            out.samples.resize(static_cast<size_t>(size / 2));
            for (size_t i = 0; i < out.samples.size(); ++i)
                out.samples[i] = static_cast<int16_t>(little16(bytes, body + 2 * i));
            return true;
        }
        // Chunks start on even offsets: a body at 20 with 5 bytes is followed by a pad byte, and
        // the next chunk starts at 26.
        at = body + static_cast<size_t>(size) + (size & 1);
    }
    error = haveFormat ? "the file has no data chunk" : "the file has no format chunk";
    return false;
}

} // namespace testsupport
