// The ADPCM encoder: a trial encode of every frame with every coefficient pair
// and scale, keeping the one of least squared error.

#include "tools/formats/dsp_adpcm_encoder.h"

#include <cmath>
#include <cstring>

namespace testsupport {

namespace {

// Second-order predictors in 5.11: none, first-order ones and extrapolations
// of the slope, enough to follow both tones and noise closely.
constexpr int16_t kCoefficients[8][2] = {
    {0, 0}, {2048, 0}, {1536, 0}, {4096, -2048}, {3584, -1536}, {3072, -1024}, {2560, -1024}, {1024, 512},
};

int16_t clamp16(int64_t v) {
    return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// What a decoder makes of a nibble.
int16_t decodeNibble(int nibble, int scale, int c1, int c2, int yn1, int yn2) {
    // The nibble's term and both predictor terms carry 11 fraction bits; the 1024 is half a unit,
    // so the final shift rounds. With zero coefficients, nibble 3 at scale 4 gives 98304 + 1024,
    // which shifts down to 48.
    const int64_t sum = (static_cast<int64_t>(nibble) * (int64_t{1} << scale) << 11) + 1024 +
                        int64_t{c1} * yn1 + int64_t{c2} * yn2;
    return clamp16(sum >> 11);
}

struct FrameTrial {
    uint8_t nibbles[14] = {};
    int16_t out[14] = {};
    int64_t error = 0;
};

// Encodes one frame with a fixed pair and scale, sample by sample. The history is fed with decoded
// output, not with the input, so the prediction matches what a decoder will have at that point.
FrameTrial tryFrame(const int16_t* in, int count, int predictor, int scale, int yn1, int yn2) {
    FrameTrial t;
    const int c1 = kCoefficients[predictor][0], c2 = kCoefficients[predictor][1];
    for (int i = 0; i < count; ++i) {
        // Everything decodeNibble adds besides the nibble's own term, rounding half included.
        const int64_t base = 1024 + int64_t{c1} * yn1 + int64_t{c2} * yn2;
        const int64_t unit = int64_t{2048} << scale;
        const int64_t wanted = (int64_t{in[i]} << 11) - base;
        // Division truncates toward zero, so negatives are rounded by magnitude: with unit 2048,
        // -5000 gives -2.
        int64_t guess = wanted >= 0 ? (wanted + unit / 2) / unit : -((-wanted + unit / 2) / unit);
        int best = 0;
        int64_t bestError = -1;
        // The neighbours are tried because the guess can be one off: for input 0 with no history
        // at scale 0 the guess is -1, yet nibble 0 decodes exactly. Guesses out of range collapse
        // to -8 or 7.
        for (int64_t n = guess - 1; n <= guess + 1; ++n) {
            const int nibble = static_cast<int>(n < -8 ? -8 : n > 7 ? 7 : n);
            const int16_t s = decodeNibble(nibble, scale, c1, c2, yn1, yn2);
            const int64_t e = (int64_t{s} - in[i]) * (int64_t{s} - in[i]);
            if (bestError < 0 || e < bestError) {
                bestError = e;
                best = nibble;
            }
        }
        // Keeps the low four bits of the two's complement, so -3 is stored as 13.
        t.nibbles[i] = static_cast<uint8_t>(best & 15);
        t.out[i] = decodeNibble(best, scale, c1, c2, yn1, yn2);
        t.error += bestError;
        // The older sample must be moved before yn1 is overwritten.
        yn2 = yn1;
        yn1 = t.out[i];
    }
    return t;
}

void put16(uint8_t*& p, uint16_t v) {
    *p++ = static_cast<uint8_t>(v);
    *p++ = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t*& p, uint32_t v) {
    put16(p, static_cast<uint16_t>(v));
    put16(p, static_cast<uint16_t>(v >> 16));
}

} // namespace

// Each 16-nibble frame opens with two header nibbles: sample 0 is at 2, sample 13 at 15 and sample
// 14 at 18.
uint32_t dspSampleNibble(uint32_t i) {
    return i / 14 * 16 + 2 + i % 14;
}

DspAdpcmSample encodeDspAdpcm(const std::vector<int16_t>& pcm, uint32_t sampleRate, bool loop) {
    DspAdpcmSample r;
    const int total = static_cast<int>(pcm.size());
    const int frames = (total + 13) / 14;
    // The zero fill matters: nibbles are ORed in below, and a short last frame keeps zeros in its
    // unused places.
    r.data.assign(static_cast<size_t>(frames) * 8, 0);
    r.decoded.reserve(pcm.size());
    int yn1 = 0, yn2 = 0;
    for (int f = 0; f < frames; ++f) {
        const int count = total - f * 14 < 14 ? total - f * 14 : 14;
        FrameTrial best;
        int bestPredictor = 0, bestScale = 0;
        bool first = true;
        for (int predictor = 0; predictor < 8; ++predictor) {
            for (int scale = 0; scale <= 11; ++scale) {
                FrameTrial t = tryFrame(&pcm[static_cast<size_t>(f) * 14], count, predictor, scale, yn1, yn2);
                // The strict comparison keeps the earliest pair and scale on a tie.
                if (first || t.error < best.error) {
                    best = t;
                    bestPredictor = predictor;
                    bestScale = scale;
                    first = false;
                }
            }
        }
        uint8_t* frame = &r.data[static_cast<size_t>(f) * 8];
        // Predictor in the high nibble, scale in the low one: 3 and 5 give 0x35.
        frame[0] = static_cast<uint8_t>(bestPredictor << 4 | bestScale);
        for (int i = 0; i < count; ++i)
            frame[1 + i / 2] |= static_cast<uint8_t>(best.nibbles[i] << (i % 2 ? 0 : 4));
        for (int i = 0; i < count; ++i) r.decoded.push_back(best.out[i]);
        // The winning trial's last two decoded samples become the history for the next frame's
        // trials.
        if (count >= 2) {
            yn1 = best.out[count - 1];
            yn2 = best.out[count - 2];
        } else if (count == 1) {
            yn2 = yn1;
            yn1 = best.out[0];
        }
    }
    DSPADPCM& h = r.header;
    h.num_samples = static_cast<uint32_t>(total);
    // Counts header nibbles too: 15 samples end at nibble 18, so the count is 19.
    h.num_adpcm_nibbles = total ? dspSampleNibble(static_cast<uint32_t>(total - 1)) + 1 : 0;
    h.sample_rate = sampleRate;
    h.loop_flag = loop ? 1 : 0;
    h.format = 0;
    h.sa = 2;
    // The address of the last sample itself, not one past it.
    h.ea = total ? dspSampleNibble(static_cast<uint32_t>(total - 1)) : 2;
    h.ca = 2;
    for (int i = 0; i < 8; ++i) {
        h.coef[2 * i] = static_cast<uint16_t>(kCoefficients[i][0]);
        h.coef[2 * i + 1] = static_cast<uint16_t>(kCoefficients[i][1]);
    }
    h.ps = r.data.empty() ? 0 : r.data[0];
    h.lps = h.ps; // the loop starts at the first sample, history zero
    // Must come after the fields above are set, since it serializes their current values.
    writeDspAdpcmHeader(h, r.deviceHeader);
    return r;
}

void writeDspAdpcmHeader(const DSPADPCM& h, uint8_t out[108]) {
    std::memset(out, 0, 108);
    uint8_t* p = out;
    put32(p, h.num_samples);
    put32(p, h.num_adpcm_nibbles);
    put32(p, h.sample_rate);
    put16(p, h.loop_flag);
    put16(p, h.format);
    put32(p, h.sa);
    put32(p, h.ea);
    put32(p, h.ca);
    for (uint16_t c : h.coef) put16(p, c);
    put16(p, h.gain);
    put16(p, h.ps);
    put16(p, h.yn1);
    put16(p, h.yn2);
    put16(p, h.lps);
    put16(p, h.lyn1);
    put16(p, h.lyn2);
    for (uint16_t v : h.pad) put16(p, v);
}

std::vector<int16_t> sinePcm(int samples, double hertz, double amplitude, uint32_t rate) {
    std::vector<int16_t> v(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i)
        v[static_cast<size_t>(i)] =
            clamp16(std::lround(amplitude * std::sin(6.283185307179586 * hertz * i / rate)));
    return v;
}

std::vector<int16_t> noisePcm(int samples, uint32_t seed, int amplitude) {
    std::vector<int16_t> v(static_cast<size_t>(samples));
    // Zero would stay zero through the xors and shifts, so seed 0 becomes 1.
    uint32_t x = seed ? seed : 1;
    for (int i = 0; i < samples; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The remainder spans 0 to twice the amplitude; subtracting centres it, so amplitude 100
        // gives -100 to 100.
        v[static_cast<size_t>(i)] =
            static_cast<int16_t>(static_cast<int>(x % (2u * amplitude + 1)) - amplitude);
    }
    return v;
}

} // namespace testsupport
