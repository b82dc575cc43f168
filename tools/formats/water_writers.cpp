// Writer of the water file and reader of its text source.

#include "tools/formats/water_writers.h"

#include "tools/formats/format_writers.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace testsupport {

// Turns a WaterDesc into file bytes, makes broken copies of a good one and fills one from text.
// The desc links the three: parseWaterSource checks its input and ends in makeWater, while
// buildWaterFile casts and writes the fields unchecked, so the copies from waterCorruptions go out
// with their faults intact.
std::string buildWaterFile(const WaterDesc& d) {
    std::string out = d.magic.substr(0, 4);
    out.resize(4, '\0');
    appendLittle32(out, d.ignored[0]);
    appendLittle32(out, d.ignored[1]);
    appendLittle32(out, static_cast<uint32_t>(d.frames));
    appendLittle32(out, static_cast<uint32_t>(d.size));
    appendLittleFloat(out, d.scale);
    size_t count = d.samples.size();
    // The cut shortens the samples alone; the header keeps its counts. One frame of size 4 cut at
    // 15 still announces 16 samples.
    if (d.truncateSamples >= 0 && static_cast<uint64_t>(d.truncateSamples) < count)
        count = static_cast<size_t>(d.truncateSamples);
    for (size_t i = 0; i < count; ++i) out += static_cast<char>(d.samples[i]);
    return out;
}

std::vector<WaterCorruption> waterCorruptions(const WaterDesc& good) {
    std::vector<WaterCorruption> out;
    // Each edit gets a fresh copy of the good desc, so faults don't add up.
    auto add = [&](const char* field, auto edit) {
        WaterDesc d = good;
        edit(d);
        out.push_back({field, d});
    };
    add("frame count", [](WaterDesc& d) { d.frames = 0; });
    add("frame count", [](WaterDesc& d) { d.frames = -3; });
    add("size", [](WaterDesc& d) { d.size = 0; });
    add("size", [](WaterDesc& d) { d.size = -4; });
    add("size", [](WaterDesc& d) { d.size = 12; });
    add("height scale", [](WaterDesc& d) { d.scale = std::numeric_limits<float>::quiet_NaN(); });
    add("height scale", [](WaterDesc& d) { d.scale = std::numeric_limits<float>::infinity(); });
    // A sample of 2 would give -6.0e38, past a float's limit of about 3.4e38.
    add("height scale", [](WaterDesc& d) { d.scale = -3.0e38f; }); // finite, but its heights overflow
    add("samples beyond the end of the file",
        [](WaterDesc& d) { d.truncateSamples = static_cast<int64_t>(d.frames) * d.size * d.size - 1; });
    // A frame count whose samples would need gigabytes: refused before any allocation.
    add("samples beyond the end of the file", [](WaterDesc& d) { d.frames = 0x7FFFFFFF; });
    return out;
}

// Settings may come in any order; a repeated one replaces the earlier value, while waves add up. A
// setting left out keeps the WaterDesc default, and out is untouched on failure.
bool parseWaterSource(const std::string& text, WaterDesc& out, std::string& error) {
    struct Wave {
        float amplitude;
        int kx, kz;
    };
    std::vector<Wave> waves;
    WaterDesc d;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string key;
        if (!(words >> key)) continue;
        bool ok = false;
        if (key == "frames")
            ok = static_cast<bool>(words >> d.frames) && d.frames >= 1 && d.frames <= 256;
        else if (key == "size")
            ok = static_cast<bool>(words >> d.size) && d.size >= 1 && d.size <= 128 &&
                 (d.size & (d.size - 1)) == 0;
        else if (key == "scale")
            ok = static_cast<bool>(words >> d.scale) && std::isfinite(d.scale);
        else if (key == "wave") {
            Wave w{};
            // The cycles are read as integers, so "1.5" fails the line and the tile's edges keep
            // meeting.
            ok = static_cast<bool>(words >> w.amplitude >> w.kx >> w.kz) && std::fabs(w.amplitude) <= 127.0f;
            if (ok) waves.push_back(w);
        }
        std::string extra;
        // An unknown key leaves ok false, and a leftover word also refuses the line.
        if (!ok || words >> extra) {
            error = "line " + std::to_string(number) + ": cannot use \"" + line + "\"";
            return false;
        }
    }
    const double twoPi = 6.283185307179586;
    out = makeWater(d.frames, d.size, d.scale, [&](int f, int r, int c) {
        double h = 0;
        for (const Wave& w : waves)
            h += w.amplitude * std::sin(twoPi * (static_cast<double>(w.kx * c + w.kz * r) / d.size +
                                                 static_cast<double>(f) / d.frames));
        // The limit on amplitude holds for a single wave, so the sum is clamped before narrowing:
        // two waves of 100 at their crest give 200, stored as 127.
        return static_cast<int8_t>(std::lround(std::fmax(-128.0, std::fmin(127.0, h))));
    });
    return true;
}

} // namespace testsupport
