// Writer of the sample file.

#include "tools/formats/smp_writer.h"

#include "tools/formats/format_writers.h"
#include "tools/formats/text_writers.h"

namespace testsupport {

std::string buildSmpDeviceHeader(const SmpDspHeader& h) {
    std::string out;
    appendLittle32(out, h.sampleCount);
    appendLittle32(out, h.nibbleCount);
    appendLittle32(out, h.sampleRate);
    appendLittle16(out, h.loopFlag);
    appendLittle16(out, h.format);
    appendLittle32(out, h.loopStartAddress);
    appendLittle32(out, h.endAddress);
    appendLittle32(out, h.currentAddress);
    for (int16_t c : h.coefficients) appendLittle16(out, static_cast<uint16_t>(c));
    for (uint16_t v :
         {h.gain, h.predictorScale, static_cast<uint16_t>(h.history1), static_cast<uint16_t>(h.history2),
          h.loopPredictorScale, static_cast<uint16_t>(h.loopHistory1), static_cast<uint16_t>(h.loopHistory2)})
        appendLittle16(out, v);
    out.resize(kSmpDeviceHeaderSize, '\0');
    return out;
}

int32_t smpHeaderSize(const std::vector<std::string>& dependencies) {
    const size_t list = 4 + buildAssetDependencyList(dependencies).size();
    return static_cast<int32_t>((list + 3) / 4 * 4 + 7 * 4 + kSmpDeviceHeaderSize);
}

std::string buildSmpFile(const SmpFile& f) {
    std::string out;
    appendLittle32(out, static_cast<uint32_t>(f.version));
    out += buildAssetDependencyList(f.dependencies);
    out.resize((out.size() + 3) / 4 * 4, '\0');
    const int32_t offset = f.dataOffset == -1 ? smpHeaderSize(f.dependencies) : f.dataOffset;
    const int32_t size = f.dataSize == -1 ? static_cast<int32_t>(f.data.size()) : f.dataSize;
    for (int32_t v : {f.length, offset, size, f.formatType, f.channelCount, f.bitsPerSample, f.sampleRate})
        appendLittle32(out, static_cast<uint32_t>(v));
    std::string device = f.deviceHeader;
    device.resize(kSmpDeviceHeaderSize, '\0');
    out += device;
    if (f.placeAtOffset && offset > 0 && static_cast<size_t>(offset) > out.size())
        out.resize(static_cast<size_t>(offset), '\0');
    out += f.data;
    if (f.truncate >= 0 && static_cast<size_t>(f.truncate) < out.size())
        out.resize(static_cast<size_t>(f.truncate));
    return out;
}

SmpFile silentSmpFile(int samples, bool loop) {
    constexpr int kFrameSamples = 14, kFrameBytes = 8;
    const int frames = samples < 1 ? 1 : (samples + kFrameSamples - 1) / kFrameSamples;
    SmpFile f;
    f.length = frames * kFrameSamples;
    f.data.assign(static_cast<size_t>(frames) * kFrameBytes, '\0');
    SmpDspHeader h;
    h.sampleCount = static_cast<uint32_t>(f.length);
    h.nibbleCount = static_cast<uint32_t>(frames) * kFrameBytes * 2;
    h.loopFlag = loop ? 1 : 0;
    h.endAddress = h.nibbleCount - 1;
    f.deviceHeader = buildSmpDeviceHeader(h);
    return f;
}

} // namespace testsupport
