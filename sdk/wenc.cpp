// WENC: a 4-bit ADPCM with an adaptive step (the step table and index moves of
// the published IMA ADPCM). The state carried between packets is the last
// prediction and the step index, kept little-endian in the 32-byte record.

#include "sdk/wenc.h"
#include "sdk/host_audio.h"

namespace {

// Packs each pair of 16-bit samples into one byte, and unpacks such bytes again. Encoder and
// decoder both advance a State through apply(), so the two follow the same prediction. load() and
// store() carry that state from call to call in the caller's record, so the packets of one sound
// must be coded, and decoded, in order.
constexpr s16 kSteps[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by a code without its sign bit: a difference below a full step (0 to 3) moves one step
// down, a larger one 2 to 8 up.
constexpr int kIndexMoves[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

struct State {
    s32 predicted;
    s32 index;
};

State load(const WENCInfo* info, u32 flag) {
    if (flag == WENC_FLAG_FIRST) return {0, 0};
    State s{static_cast<s16>(info->data[0] | info->data[1] << 8), info->data[2]};
    // The index comes from a byte of the caller's record; above 88 it would read past kSteps.
    if (s.index > 88) s.index = 88;
    return s;
}

void store(WENCInfo* info, const State& s) {
    *info = WENCInfo{};
    info->data[0] = static_cast<u8>(s.predicted);
    info->data[1] = static_cast<u8>(static_cast<u16>(s.predicted) >> 8);
    info->data[2] = static_cast<u8>(s.index);
}

// Applies a code to the state; returns the new prediction.
s32 apply(State& s, int code) {
    const s32 step = kSteps[s.index];
    // This eighth of a step, added for every code, puts the result in the middle of the quarter
    // step the code covers.
    s32 diff = step >> 3;
    if (code & 4) diff += step;
    if (code & 2) diff += step >> 1;
    if (code & 1) diff += step >> 2;
    s.predicted += (code & 8) ? -diff : diff;
    s.predicted = s.predicted > 32767 ? 32767 : s.predicted < -32768 ? -32768 : s.predicted;
    s.index += kIndexMoves[code & 7];
    s.index = s.index < 0 ? 0 : s.index > 88 ? 88 : s.index;
    return s.predicted;
}

// Finds the bits largest first, each against what the earlier ones left. From a reset state,
// sample 10 at step 7 gives code 6 (7 + 3), prediction 10, index 6; sample 4 at step 13 then gives
// code 10 and prediction 3. Packed, the pair is 0x6A.
int encodeOne(State& s, s32 sample) {
    const s32 step = kSteps[s.index];
    s32 diff = sample - s.predicted;
    int code = 0;
    if (diff < 0) {
        code = 8;
        diff = -diff;
    }
    if (diff >= step) {
        code |= 4;
        diff -= step;
    }
    if (diff >= step >> 1) {
        code |= 2;
        diff -= step >> 1;
    }
    if (diff >= step >> 2) code |= 1;
    // Predicting from the decoded value, not the true sample, keeps rounding errors from adding up
    // in the decoder.
    apply(s, code);
    return code;
}

} // namespace

s32 WENCGetEncodeData(WENCInfo* info, u32 flag, const s16* pcm, s32 count, u8* out) {
    if (!info || !pcm || !out || count <= 0) return 0;
    State s = load(info, flag);
    // The last sample of an odd count is left out.
    const s32 bytes = count / 2;
    for (s32 i = 0; i < bytes; ++i) {
        const int high = encodeOne(s, pcm[2 * i]);
        const int low = encodeOne(s, pcm[2 * i + 1]);
        out[i] = static_cast<u8>(high << 4 | low);
    }
    store(info, s);
    return bytes;
}

namespace host {

s32 wencDecode(WENCInfo* info, u32 flag, const u8* in, s32 count, s16* pcm) {
    if (!info || !in || !pcm || count <= 0) return 0;
    State s = load(info, flag);
    const s32 bytes = count / 2;
    for (s32 i = 0; i < bytes; ++i) {
        pcm[2 * i] = static_cast<s16>(apply(s, in[i] >> 4));
        pcm[2 * i + 1] = static_cast<s16>(apply(s, in[i] & 15));
    }
    store(info, s);
    return bytes * 2;
}

} // namespace host
