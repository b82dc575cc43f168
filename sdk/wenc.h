// WENC: the Wii Remote speaker's encoder, a 4-bit ADPCM of this library's own:
// 40 samples in, 20 bytes out per packet.
#pragma once

#include "sdk/sdk_types.h"

// The encoder's state carried from packet to packet.
struct WENCInfo {
    u8 data[32];
};
static_assert(sizeof(WENCInfo) == 32);

constexpr u32 WENC_FLAG_FIRST = 0; // resets the state first
constexpr u32 WENC_FLAG_CONT = 1;

// Encodes count samples (even) into count / 2 bytes; returns the bytes written.
s32 WENCGetEncodeData(WENCInfo* info, u32 flag, const s16* pcm, s32 count, u8* out);
