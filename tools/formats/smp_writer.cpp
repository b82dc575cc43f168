// Writer of the sample file.

#include "tools/formats/smp_writer.h"

#include "tools/formats/format_writers.h"
#include "tools/formats/text_writers.h"

namespace testsupport {

// Lays a sample file out as bytes in one forward pass, from version to coded data. The size
// function repeats the layout arithmetic of the builder, so a change to the header must be made in
// both. The encoder-based functions leave data offset and size at -1, and the builder works them
// out.
int32_t smpHeaderSize(const std::vector<std::string>& dependencies) {
    const size_t list = 4 + buildAssetDependencyList(dependencies).size();
    return static_cast<int32_t>((list + 3) / 4 * 4 + 7 * 4 + kSmpDeviceHeaderSize);
}

std::string buildSmpFile(const SmpFile& f) {
    std::string out;
    appendLittle32(out, static_cast<uint32_t>(f.version));
    out += buildAssetDependencyList(f.dependencies);
    // Same rounding as in smpHeaderSize, or the default offset would miss the data: 21 bytes grow
    // to 24, 24 stay.
    out.resize((out.size() + 3) / 4 * 4, '\0');
    const int32_t offset = f.dataOffset == -1 ? smpHeaderSize(f.dependencies) : f.dataOffset;
    const int32_t size = f.dataSize == -1 ? static_cast<int32_t>(f.data.size()) : f.dataSize;
    for (int32_t v : {f.length, offset, size, f.formatType, f.channelCount, f.bitsPerSample, f.sampleRate})
        appendLittle32(out, static_cast<uint32_t>(v));
    std::string device = f.deviceHeader;
    device.resize(kSmpDeviceHeaderSize, '\0');
    out += device;
    // The sign test comes before the cast, which would turn a negative offset into a huge size.
    if (f.placeAtOffset && offset > 0 && static_cast<size_t>(offset) > out.size())
        out.resize(static_cast<size_t>(offset), '\0');
    out += f.data;
    // Cutting comes last, so the header still states the uncut sizes.
    if (f.truncate >= 0 && static_cast<size_t>(f.truncate) < out.size())
        out.resize(static_cast<size_t>(f.truncate));
    return out;
}

SmpFile smpFileOf(const DspAdpcmSample& encoded) {
    SmpFile f;
    f.length = static_cast<int32_t>(encoded.header.num_samples);
    f.sampleRate = static_cast<int32_t>(encoded.header.sample_rate);
    // The explicit length keeps zero bytes, where a C string would end.
    f.deviceHeader.assign(reinterpret_cast<const char*>(encoded.deviceHeader), sizeof(encoded.deviceHeader));
    f.data.assign(encoded.data.begin(), encoded.data.end());
    return f;
}

SmpFile silentSmpFile(int samples, bool loop) {
    return smpFileOf(
        encodeDspAdpcm(std::vector<int16_t>(static_cast<size_t>(samples < 1 ? 1 : samples), 0), 32000, loop));
}

} // namespace testsupport
