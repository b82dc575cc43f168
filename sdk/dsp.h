// DSP: the header the console's ADPCM tools put before coded sample data: the
// decoder's start state and the sample's addresses, counted in nibbles from the
// start of the data.
#pragma once

#include "sdk/sdk_types.h"

#include <cstddef>

struct DSPADPCM {
    u32 num_samples;
    u32 num_adpcm_nibbles;
    u32 sample_rate;
    u16 loop_flag;
    u16 format;
    u32 sa; // loop start
    u32 ea; // end: the last nibble played
    u32 ca; // current
    u16 coef[16];
    u16 gain;
    u16 ps; // predictor and scale of the first frame
    u16 yn1;
    u16 yn2;
    u16 lps; // predictor, scale and history at the loop start
    u16 lyn1;
    u16 lyn2;
    u16 pad[11];
};
static_assert(sizeof(DSPADPCM) == 96);
static_assert(offsetof(DSPADPCM, sa) == 16 && offsetof(DSPADPCM, coef) == 28 &&
              offsetof(DSPADPCM, lps) == 68);
