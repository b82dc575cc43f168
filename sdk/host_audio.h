// The host's view of the audio libraries and the movie player, for tests:
// what was mixed, played and drawn. Engine code never calls it.
#pragma once

#include "sdk/ax.h"
#include "sdk/sdk_types.h"
#include "sdk/wenc.h"

namespace host {

// Audio DMA: buffers taken since the start of the run, and the last one named.
int aiDmaCount();
u32 aiDmaAddress();
u32 aiDmaLength();

// The audio frames mixed since the start of the run.
u64 audioFramesMixed();
// The last kAudioRingSeconds of the main mix as interleaved stereo (left,
// right), oldest first; returns the stereo samples copied (at most max).
constexpr int kAudioRingSeconds = 4;
constexpr int kAudioRingSamples = kAudioRingSeconds * 32000; // stereo samples
int audioMainRing(s16* out, int max);
// The same for a Remote's 6 kHz mono output (chan 0 to 3).
constexpr int kRemoteRingSamples = kAudioRingSeconds * 6000;
int audioRemoteRing(int chan, s16* out, int max);
// Empties the rings (the frame count stays).
void clearAudioRings();
// Runs audio frames at once, as the timeline would (tests that mix without
// letting time pass).
void mixAudioFrames(int frames);
// Completes the WAV file of the main mix (KELVANE_AUDIO_WAV) and closes it;
// every exit of the process does the same.
void closeAudioWav();
// Makes the open WAV file hold `bytes` of silent samples (a hole the file
// system need not store), as if that much mix had gone to it, so that a test
// meets the file's 4 GiB limit without writing it. Whole sample frames, at
// most the limit.
void skipAudioWavTo(u64 bytes);

// Library state as the engine left it.
bool axInitialized();
u32 axVoicesInUse();
const AXVPB* axVoice(int index);
bool axartInitialized();
bool mixInitialized();
bool aiInitialized();
// Takes a voice away as the library does when a higher priority needs it: its
// callback runs at interrupt level and the voice is free.
void axTakeVoiceAway(AXVPB* voice);
// Makes the next audio frame report an overrun of the cycles to the exceed callback.
void axExceedNextFrame(u32 cycles);

// The matching WENC decoder, for tests of what a Remote would play.
s32 wencDecode(WENCInfo* info, u32 flag, const u8* in, s32 count, s16* pcm);

// Remote speakers: the packets sent to each, in order, and the injected
// outcomes of speaker commands (WPAD_ERR_NONE for a connected Remote unless
// set otherwise) and of WPADCanSendStreamData (busy holds it false).
int speakerPackets(int chan);
const u8* speakerPacket(int chan, int index, u32* length);
void clearSpeakerPackets();
void setSpeakerResult(int chan, s32 result); // 1: back to the default
void setSpeakerBusy(int chan, bool busy);

// Movie player: frames drawn (each the frame number), whether its sound runs.
int thpFramesDrawn();
s32 thpFrameDrawn(int index); // 0 is the first drawn
bool thpAudioRunning();
// The path the player last opened (empty before any).
const char* thpLastOpened();
void clearThpLog();

} // namespace host
