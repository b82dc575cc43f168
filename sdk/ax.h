// AX: the audio DSP's voices and mixer. Voices play the console's 4-bit ADPCM
// from the arenas; every 3 ms an audio frame runs the registered callback and
// mixes 96 stereo samples at 32 kHz, and 18 samples per Remote at 6 kHz.
#pragma once

#include "sdk/sdk_types.h"

constexpr u16 AX_MAX_VOLUME = 0x8000; // unity

u16 AXGetMasterVolume();
void AXSetMasterVolume(u16 volume);

// ---------------------------------------------------------------------------
// Library start and frame.

constexpr u32 AX_MAX_VOICES = 96;
constexpr u32 AX_SAMPLE_RATE = 32000;
constexpr u32 AX_SAMPLES_PER_FRAME = 96;     // per channel, 3 ms at 32 kHz
constexpr u32 AX_RMT_SAMPLES_PER_FRAME = 18; // per Remote, 3 ms at 6 kHz
constexpr u32 AX_RMT_MAX_SAMPLES = 240;      // a Remote's ring keeps the newest ones

// Output modes.
constexpr u32 AX_MODE_STEREO = 0;
constexpr u32 AX_MODE_SURROUND = 1;

using AXUserCallback = void (*)();
// Called at interrupt level when a frame took more DSP cycles than it has
// (the console's u32 is an unsigned long).
using AXExceedCallback = void (*)(unsigned long cycles);

// Starts the library with voices voice records; memory is the work memory the
// caller set aside for them (non-null, 32-byte aligned).
void AXInitSpecifyMem(u32 voices, void* memory);
// Stops the frames and frees every voice.
void AXQuit();
void AXSetMode(u32 mode);
u32 AXGetMode();
// The callback run at the start of every audio frame; returns the old one.
AXUserCallback AXRegisterCallback(AXUserCallback callback);
AXExceedCallback AXRegisterExceedCallback(AXExceedCallback callback);

// DSP cycles of the last frame and the most of any frame.
u32 AXGetDspCycles();
u32 AXGetMaxDspCycles();

// ---------------------------------------------------------------------------
// Voices.

// Voice types: a normal voice takes the loop block's predictor and history at
// its loop; a stream voice keeps its history there.
constexpr u16 AX_PB_TYPE_NORMAL = 0;
constexpr u16 AX_PB_TYPE_STREAM = 1;

// Run states.
constexpr u16 AX_PB_STATE_STOP = 0;
constexpr u16 AX_PB_STATE_RUN = 1;

constexpr u16 AXPBADDR_LOOP_OFF = 0;
constexpr u16 AXPBADDR_LOOP_ON = 1;

constexpr u16 AX_PB_FORMAT_ADPCM = 0;

// Addresses count 4-bit nibbles from physical address 0 (a physical byte
// address times 2). The end address is the last nibble played.
struct AXPBADDR {
    u16 loopFlag;
    u16 format;
    u32 loopAddress;
    u32 endAddress;
    u32 currentAddress;
};

// Decoder state: 8 coefficient pairs in 5.11 fixed point, the gain, the
// predictor-and-scale byte and the two history samples.
struct AXPBADPCM {
    u16 a[8][2];
    u16 gain;
    u16 pred_scale;
    u16 yn1;
    u16 yn2;
};

// What a normal voice's decoder takes at its loop start.
struct AXPBADPCMLOOP {
    u16 loop_pred_scale;
    u16 loop_yn1;
    u16 loop_yn2;
};

// Levels of a voice's Remote output: main and auxiliary mix per Remote,
// 0x8000 unity.
struct AXPBRMTMIX {
    u16 vMain0, vAux0;
    u16 vMain1, vAux1;
    u16 vMain2, vAux2;
    u16 vMain3, vAux3;
};

struct AXVPB;
// Called at interrupt level with the voice when the library takes it away.
using AXVoiceCallback = void (*)(void* voice);

// One library voice. The fields below userContext are the mixer's own.
struct AXVPB {
    u32 index;       // 0 to AX_MAX_VOICES - 1
    u32 priority;    // 0: free
    u32 userContext; // the owner's, as given to AXAcquireVoice
    AXVoiceCallback callback;
    u16 type;
    u16 state;
    u16 rmtOn;
    AXPBADDR addr;
    AXPBADPCM adpcm;
    AXPBADPCMLOOP adpcmLoop;
    AXPBRMTMIX rmtMix;
    // Decoder position: the sample at the integer position, the next one, the
    // fraction between them (16 bits) and the step per output sample (16.16).
    s32 sample0, sample1;
    u32 fraction;
    u32 step;
    bool primed;  // sample0 and sample1 hold decoded samples
    bool pastEnd; // the end nibble has been decoded on a non-looping voice
    bool beyond;  // sample1 lies past the end: the voice stops on reaching it
    // Gains set by the articulation library each frame, 0x8000 unity:
    // main left and right, and each Remote.
    s32 gainLeft, gainRight;
    s32 gainRemote[4];
};

// A free voice at the priority (1 to 31), or null when all are taken.
AXVPB* AXAcquireVoice(u32 priority, AXVoiceCallback callback, u32 userContext);
// Gives a voice back; a voice already free is left alone.
void AXFreeVoice(AXVPB* voice);
void AXSetVoiceAddr(AXVPB* voice, const AXPBADDR* addr);
void AXSetVoiceAdpcm(AXVPB* voice, const AXPBADPCM* adpcm);
void AXSetVoiceAdpcmLoop(AXVPB* voice, const AXPBADPCMLOOP* loop);
void AXSetVoiceType(AXVPB* voice, u16 type);
void AXSetVoiceState(AXVPB* voice, u16 state);
void AXSetVoiceLoop(AXVPB* voice, u16 loop);
void AXSetVoiceEndAddr(AXVPB* voice, u32 address);
void AXSetVoiceRmtOn(AXVPB* voice, u16 on);
void AXSetVoiceRmtMix(AXVPB* voice, const AXPBRMTMIX* mix);
// The nibble the voice plays next, and its run state (AX_PB_STATE_STOP once a
// non-looping voice has passed its end).
u32 AXGetVoiceCurrentAddr(const AXVPB* voice);
u16 AXGetVoiceState(const AXVPB* voice);

// ---------------------------------------------------------------------------
// Remote output: 6 kHz mono per Remote, in rings the speaker feeder drains.

// Samples every Remote's ring holds (the rings move together).
s32 AXRmtGetSamplesLeft();
// Copies up to count of the oldest samples of the Remote's ring; returns how many.
s32 AXRmtGetSamples(s32 chan, s16* buffer, s32 count);
// Drops the count oldest samples of every ring; returns how many were dropped.
s32 AXRmtAdvancePtr(s32 count);
