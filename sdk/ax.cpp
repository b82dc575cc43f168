// AX: 96 voices decoding the console's ADPCM from the arenas, mixed on the
// virtual clock. While the library runs, an interrupt-level timeline event
// every 3 ms runs the frame callback, then mixes 96 stereo samples at 32 kHz
// and 18 samples per Remote at 6 kHz. Every step is integer arithmetic, so a
// mix is the same on any host and at any optimisation.

#include "sdk/ax.h"
#include "sdk/ax_local.h"
#include "sdk/console_stdio.h"
#include "sdk/host.h"
#include "sdk/host_audio.h"
#include "sdk/host_cpu.h"
#include "sdk/mix.h"
#include "sdk/os.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

constexpr OSTime kFrameTicks = OS_TIMER_CLOCK / 1000 * 3; // 3 ms

u16 sMasterVolume = AX_MAX_VOLUME;

bool sInitialized;
u32 sVoiceCount;
u32 sMode = AX_MODE_STEREO;
AXUserCallback sCallback;
AXExceedCallback sExceedCallback;
OSAlarm sFrameAlarm;
AXVPB sVoices[AX_MAX_VOICES];
u32 sExceedNext; // an overrun a test asked for, reported by the next frame
u64 sFramesMixed;
u32 sDspCycles, sMaxDspCycles;
s32 sMainPeak; // the largest magnitude the main mix has reached

// The arenas' sizes, fixed once the library starts.
u32 sMem1Size, sMem2Size;

// The host's rings: the last seconds of the main mix and of each Remote.
s16 sMainRing[host::kAudioRingSamples * 2];
int sMainHead, sMainCount; // in stereo samples
s16 sRemoteRing[4][host::kRemoteRingSamples];
int sRemoteHead, sRemoteCount;

// The library's Remote rings, drained by the speaker feeder: they move together.
s16 sRmtRing[4][AX_RMT_MAX_SAMPLES];
int sRmtHead, sRmtCount;

// The WAV file of the main mix, when asked for: its host path, for the line
// that says it was cut, and the bytes of samples it holds.
FILE* sWav;
char sWavPath[1024];
u64 sWavData;
bool sWavCut; // full: the rest of the mix is not written

// The header's layout: a RIFF chunk whose 32-bit size counts the file less
// its first 8 bytes, then the 16-byte format chunk, then the data chunk, whose
// 32-bit size counts the samples. Its samples are 16-bit stereo frames.
constexpr u64 kWavHeaderBytes = 44;
constexpr u64 kWavSampleFrameBytes = 4;
// The most data such a header can give: the RIFF size (36 header bytes and
// the data) bounds it below the data size's own limit, and the data ends on a
// whole sample frame. 4,294,967,256 bytes: 9 h 19 min 14.4 s of mix.
constexpr u64 kWavMostData =
    (u64{0xFFFFFFFFu} - (kWavHeaderBytes - 8)) / kWavSampleFrameBytes * kWavSampleFrameBytes;

// The DSP's cost model for the panel: a fixed price per frame and per voice.
constexpr u32 kCyclesPerFrame = 2000;
constexpr u32 kCyclesPerVoice = 1200;

void putLe32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}

// The header's two sizes for a file holding `data` bytes after its header:
// the whole sample frames of them, as far as the header can give.
void putWavSizes(u8* riffSize, u8* dataSize, u64 data) {
    const u32 whole =
        static_cast<u32>(std::min(data, kWavMostData) / kWavSampleFrameBytes * kWavSampleFrameBytes);
    putLe32(riffSize, static_cast<u32>(kWavHeaderBytes - 8) + whole);
    putLe32(dataSize, whole);
}

void writeWavHeader() {
    u8 h[kWavHeaderBytes] = {'R', 'I', 'F', 'F', 0,  0, 0, 0, 'W', 'A', 'V', 'E',
                             'f', 'm', 't', ' ', 16, 0, 0, 0, 1,   0,   2,   0};
    putLe32(h + 24, AX_SAMPLE_RATE);
    putLe32(h + 28, static_cast<u32>(AX_SAMPLE_RATE * kWavSampleFrameBytes));
    h[32] = static_cast<u8>(kWavSampleFrameBytes); // block align
    h[34] = 16;                                    // bits per sample
    std::memcpy(h + 36, "data", 4);
    putWavSizes(h + 4, h + 40, sWavData);
    std::fseek(sWav, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, sWav);
    std::fseek(sWav, 0, SEEK_END);
}

// The file's descriptor while it is open, for the signal handler (completeAudioWavOnSignal).
volatile sig_atomic_t sWavFd = -1;
// The handler stops the frames' writes and waits out one under way on another
// thread: each side sets its own flag before it reads the other's.
std::atomic<bool> sWavStopped, sWavWriting;
thread_local volatile sig_atomic_t tWavWriting; // this thread's write is the one under way

void openWav() {
    if (sWav) return;
    const char* name = host::audioWavSetting();
    if (!name) return;
    sWav = consoleFopen(name, "wb");
    if (!sWav) return;
    std::setvbuf(sWav, nullptr, _IONBF, 0);
    if (!consoleOutputPath(name, sWavPath, sizeof sWavPath))
        std::snprintf(sWavPath, sizeof sWavPath, "%s", name);
    sWavData = 0;
    sWavCut = false;
    writeWavHeader();
    sWavFd = fileno(sWav);
    host::endRunOnSignals();
}

// Appends a frame of the main mix to the WAV file, as far as its header can
// give. The frame that does not fit whole is cut there, and the file grows no
// more: that is said once, on stderr and in the event log, with the time in
// the mix where it was cut, and the run goes on.
void writeWavFrame(const s16* frame) {
    u8 bytes[AX_SAMPLES_PER_FRAME * kWavSampleFrameBytes];
    for (u32 i = 0; i < AX_SAMPLES_PER_FRAME * 2; ++i) {
        bytes[2 * i] = static_cast<u8>(frame[i]);
        bytes[2 * i + 1] = static_cast<u8>(static_cast<u16>(frame[i]) >> 8);
    }
    const size_t fits = static_cast<size_t>(std::min<u64>(sizeof bytes, kWavMostData - sWavData));
    tWavWriting = 1;
    sWavWriting = true;
    if (!sWavStopped) sWavData += std::fwrite(bytes, 1, fits, sWav);
    sWavWriting = false;
    tWavWriting = 0;
    if (fits == sizeof bytes) return;
    sWavCut = true;
    const u64 samples = sWavData / kWavSampleFrameBytes;
    const u64 ms = samples * 1000 / AX_SAMPLE_RATE;
    char text[1400];
    std::snprintf(
        text, sizeof text,
        "WAV file '%s' cut at %llu:%02llu:%02llu.%03llu of the mix, %llu bytes of samples, the most its "
        "header can give; the rest of the mix is not written",
        sWavPath, static_cast<unsigned long long>(ms / 3600000),
        static_cast<unsigned long long>(ms / 60000 % 60), static_cast<unsigned long long>(ms / 1000 % 60),
        static_cast<unsigned long long>(ms % 1000), static_cast<unsigned long long>(sWavData));
    host::printText(stderr, "host: %s\n", text);
    host::logEvent("ax", "%s", text);
}

s16 saturate(s64 v) {
    return static_cast<s16>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// --- decoding ------------------------------------------------------------------

// The arena bytes from physical address first to last (last >= first), or
// null unless all of them lie inside one arena.
const u8* physicalSpan(u32 first, u32 last) {
    if (last < 0x10000000u) {
        if (last < sMem1Size) return reinterpret_cast<const u8*>(uintptr_t{host::kMem1Base} + first);
    } else if (first >= 0x10000000u && last - 0x10000000u < sMem2Size) {
        return reinterpret_cast<const u8*>(uintptr_t{host::kMem2Base} + first - 0x10000000u);
    }
    return nullptr;
}

// The byte at a physical address, which must lie inside an arena.
u8 readPhysical(u32 physical) {
    if (const u8* byte = physicalSpan(physical, physical)) return *byte;
    OSPanic(__FILE__, __LINE__, "AX: voice reads physical address 0x%08X outside the arenas", physical);
}

s16 asSigned(u16 v) {
    return static_cast<s16>(v);
}

// The sample of the nibble at nibble address `at` of `byte`, after yn1 and
// yn2, with the frame's scale (the low bits of its header `ps`) and its
// predictor's coefficients c1 and c2.
s16 adpcmSample(u8 byte, u32 at, u32 ps, s64 c1, s64 c2, s32 yn1, s32 yn2) {
    s32 nibble = (at & 1) ? (byte & 15) : (byte >> 4);
    if (nibble >= 8) nibble -= 16;
    return saturate(((static_cast<s64>(nibble) * (s64{1} << (ps & 15)) << 11) + 1024 + c1 * yn1 + c2 * yn2) >>
                    11);
}

// The coefficient k of the predictor the frame's header `ps` names.
s64 coefficient(const AXVPB& v, u32 ps, int k) {
    return asSigned(v.adpcm.a[(ps >> 4) & 7][k]);
}

// The voice's next sample. Past its end nibble a looping voice goes on at its
// loop start; any other gives silence, marked as beyond its data.
s32 decodeNext(AXVPB& v) {
    if (v.pastEnd) {
        v.beyond = true;
        return 0;
    }
    u32 a = v.addr.currentAddress;
    if ((a & 15) == 0) { // a frame header: its predictor and scale
        v.adpcm.pred_scale = readPhysical(a >> 1);
        a += 2;
    }
    const u32 ps = v.adpcm.pred_scale;
    const s16 sample = adpcmSample(readPhysical(a >> 1), a, ps, coefficient(v, ps, 0), coefficient(v, ps, 1),
                                   asSigned(v.adpcm.yn1), asSigned(v.adpcm.yn2));
    v.adpcm.yn2 = v.adpcm.yn1;
    v.adpcm.yn1 = static_cast<u16>(sample);
    if (a >= v.addr.endAddress) {
        if (v.addr.loopFlag) {
            a = v.addr.loopAddress;
            if (v.type == AX_PB_TYPE_NORMAL) {
                v.adpcm.pred_scale = v.adpcmLoop.loop_pred_scale;
                v.adpcm.yn1 = v.adpcmLoop.loop_yn1;
                v.adpcm.yn2 = v.adpcmLoop.loop_yn2;
            } else {
                v.adpcm.pred_scale = v.adpcmLoop.loop_pred_scale;
            }
        } else {
            v.pastEnd = true;
        }
    } else {
        ++a;
    }
    v.addr.currentAddress = a;
    return sample;
}

// The voice's next samples, as many calls of decodeNext would give them, a
// stretch of one ADPCM frame at a time: the frame's header, its bounds and
// the predictor are taken once per stretch rather than once per sample. A
// stretch stops before the end nibble, which decodeNext plays with its loop
// or its end, as it does any frame that does not lie inside an arena (to stop
// the program at the byte it would). Decoding stops after the first sample
// found beyond the voice's data; returns the samples given.
u32 decodeRun(AXVPB& v, s32* out, u32 count) {
    u32 n = 0;
    while (n < count) {
        const u32 a = v.addr.currentAddress;
        const bool header = (a & 15) == 0;
        const u32 first = header ? a + 2 : a;
        const u32 end = v.addr.endAddress;
        // The stretch's last nibble: the frame's, the one before the end, or
        // the last one asked for. Only used when first < end, so first <= last.
        u32 last = std::min(a | 15, end - 1);
        if (last - first > count - n - 1) last = first + (count - n - 1);
        const u8* bytes = nullptr;
        if (!v.pastEnd && first < end) bytes = physicalSpan(a >> 1, last >> 1);
        if (!bytes) {
            out[n++] = decodeNext(v);
            if (v.beyond) break;
            continue;
        }
        if (header) v.adpcm.pred_scale = bytes[0];
        const u32 ps = v.adpcm.pred_scale;
        const s64 c1 = coefficient(v, ps, 0), c2 = coefficient(v, ps, 1);
        s32 yn1 = asSigned(v.adpcm.yn1), yn2 = asSigned(v.adpcm.yn2);
        const u32 base = a >> 1;
        for (u32 at = first; at <= last; ++at) {
            const s16 sample = adpcmSample(bytes[(at >> 1) - base], at, ps, c1, c2, yn1, yn2);
            yn2 = yn1;
            yn1 = sample;
            out[n++] = sample;
        }
        v.adpcm.yn1 = static_cast<u16>(yn1);
        v.adpcm.yn2 = static_cast<u16>(yn2);
        v.addr.currentAddress = last + 1;
    }
    return n;
}

// Mixes one voice's frame into the accumulators. The voice is worked on in a
// local copy: the sample data is read a byte at a time, and a byte read could
// alias the voice in the library's array, which would keep every field of the
// decoder in memory rather than in registers.
void mixVoice(AXVPB& voice, s64* left, s64* right, s64 (*remote)[AX_RMT_SAMPLES_PER_FRAME]) {
    AXVPB v = voice;
    if (!v.primed) {
        v.sample0 = decodeNext(v);
        v.sample1 = decodeNext(v);
        v.fraction = 0;
        v.primed = true;
    }
    // Two more than the frame's samples: the unit step's run decodes the
    // samples the voice holds at the frame's end into them.
    s32 out[AX_SAMPLES_PER_FRAME + 2];
    u32 produced = 0;
    if (v.step == 0x10000 && v.fraction == 0) {
        // At the sample rate the output is sample0, then sample1, then the
        // decoder's samples one for one: the frame is a run straight from the
        // decoder. The voice stops on the sample before the first one beyond
        // its data.
        out[0] = v.sample0;
        if (v.beyond) {
            produced = 1;
            v.state = AX_PB_STATE_STOP;
        } else {
            out[1] = v.sample1;
            const u32 decoded = decodeRun(v, out + 2, AX_SAMPLES_PER_FRAME);
            produced = std::min(decoded + 1, AX_SAMPLES_PER_FRAME);
            v.sample0 = out[decoded];
            v.sample1 = out[decoded + 1];
            if (decoded < AX_SAMPLES_PER_FRAME) v.state = AX_PB_STATE_STOP; // ended inside the frame
        }
    }
    while (produced < AX_SAMPLES_PER_FRAME && v.state == AX_PB_STATE_RUN) {
        out[produced++] = v.sample0 + static_cast<s32>((s64{v.sample1 - v.sample0} * v.fraction) >> 16);
        v.fraction += v.step;
        while (v.fraction >= 0x10000) {
            v.fraction -= 0x10000;
            if (v.beyond) { // the last sample has been played: the voice stops
                v.state = AX_PB_STATE_STOP;
                break;
            }
            v.sample0 = v.sample1;
            v.sample1 = decodeNext(v);
        }
    }
    voice = v;
    for (u32 i = 0; i < produced; ++i) {
        left[i] += (s64{out[i]} * v.gainLeft) >> 15;
        right[i] += (s64{out[i]} * v.gainRight) >> 15;
    }
    if (!v.rmtOn) return;
    // The Remotes take every 16/3th sample of the voice's 32 kHz output.
    for (u32 j = 0; j < AX_RMT_SAMPLES_PER_FRAME; ++j) {
        const u32 i = j * 16 / 3;
        if (i >= produced) break;
        for (int k = 0; k < 4; ++k) remote[k][j] += (s64{out[i]} * v.gainRemote[k]) >> 15;
    }
}

void mixFrame() {
    s64 leftMix[AX_SAMPLES_PER_FRAME] = {}, rightMix[AX_SAMPLES_PER_FRAME] = {};
    s64 remote[4][AX_RMT_SAMPLES_PER_FRAME] = {};
    u32 running = 0;
    for (AXVPB& v : sVoices) {
        if (v.priority == 0 || v.state != AX_PB_STATE_RUN) continue;
        ++running;
        mixVoice(v, leftMix, rightMix, remote);
    }
    sDspCycles = kCyclesPerFrame + kCyclesPerVoice * running;
    if (sDspCycles > sMaxDspCycles) sMaxDspCycles = sDspCycles;

    // The frame is made whole, then copied into the ring in at most two
    // pieces. The peak, held at most 32768, takes the frame's loudest sample
    // once: the same as comparing each sample in turn.
    const bool mono = MIXGetSoundMode() == MIX_SOUND_MODE_MONO;
    const s64 volume = sMasterVolume;
    s64 loudest = 0;
    s16 frame[AX_SAMPLES_PER_FRAME * 2];
    for (u32 i = 0; i < AX_SAMPLES_PER_FRAME; ++i) {
        s64 l = (leftMix[i] * volume) >> 15;
        s64 r = (rightMix[i] * volume) >> 15;
        if (mono) l = r = (l + r) >> 1;
        frame[2 * i] = saturate(l);
        frame[2 * i + 1] = saturate(r);
        loudest = std::max({loudest, l < 0 ? -l : l, r < 0 ? -r : r});
    }
    if (loudest > sMainPeak) sMainPeak = static_cast<s32>(std::min<s64>(loudest, 32768));
    static_assert(host::kAudioRingSamples >= static_cast<int>(AX_SAMPLES_PER_FRAME));
    const int room = host::kAudioRingSamples - sMainHead;
    const int before = std::min(room, static_cast<int>(AX_SAMPLES_PER_FRAME)); // up to the ring's end
    std::memcpy(sMainRing + 2 * sMainHead, frame, sizeof(s16) * 2 * static_cast<size_t>(before));
    std::memcpy(sMainRing, frame + 2 * before,
                sizeof(s16) * 2 * (AX_SAMPLES_PER_FRAME - static_cast<size_t>(before)));
    sMainHead = before == room ? static_cast<int>(AX_SAMPLES_PER_FRAME) - before : sMainHead + before;
    sMainCount = std::min(sMainCount + static_cast<int>(AX_SAMPLES_PER_FRAME), host::kAudioRingSamples);
    int remoteHead = sRemoteHead, rmtHead = sRmtHead, rmtCount = sRmtCount;
    for (u32 j = 0; j < AX_RMT_SAMPLES_PER_FRAME; ++j) {
        int rmtTail = rmtHead + rmtCount;
        if (rmtTail >= static_cast<int>(AX_RMT_MAX_SAMPLES)) rmtTail -= AX_RMT_MAX_SAMPLES;
        for (int k = 0; k < 4; ++k) {
            const s16 s = saturate(remote[k][j]);
            sRemoteRing[k][remoteHead] = s;
            sRmtRing[k][rmtTail] = s;
        }
        if (++remoteHead == host::kRemoteRingSamples) remoteHead = 0;
        if (rmtCount < static_cast<int>(AX_RMT_MAX_SAMPLES)) {
            ++rmtCount;
        } else if (++rmtHead == static_cast<int>(AX_RMT_MAX_SAMPLES)) { // full: the oldest goes
            rmtHead = 0;
        }
    }
    sRemoteHead = remoteHead, sRmtHead = rmtHead, sRmtCount = rmtCount;
    sRemoteCount =
        std::min(sRemoteCount + static_cast<int>(AX_RMT_SAMPLES_PER_FRAME), host::kRemoteRingSamples);
    if (sWav && !sWavCut) writeWavFrame(frame);
    ++sFramesMixed;
}

void audioFrame() {
    if (sExceedNext) {
        const u32 cycles = sExceedNext;
        sExceedNext = 0;
        if (sExceedCallback) sExceedCallback(cycles);
    }
    if (sCallback) sCallback();
    mixFrame();
}

void frameAlarm(OSAlarm*, OSContext*) {
    audioFrame();
}

// A voice the library takes away: its owner hears of it at interrupt level,
// then the voice is free.
OSAlarm sTakeAwayAlarms[AX_MAX_VOICES];

bool validVoice(const AXVPB* v);
void resetVoice(AXVPB& v, u32 index);

void takeAway(OSAlarm* alarm, OSContext*) {
    AXVPB* voice = static_cast<AXVPB*>(OSGetAlarmUserData(alarm));
    if (!validVoice(voice)) return;
    if (voice->callback) voice->callback(voice);
    resetVoice(*voice, voice->index);
}

bool validVoice(const AXVPB* v) {
    return v >= sVoices && v < sVoices + AX_MAX_VOICES && v->priority != 0;
}

void resetVoice(AXVPB& v, u32 index) {
    v = AXVPB{};
    v.index = index;
}

} // namespace

u16 AXGetMasterVolume() {
    host::boundary();
    return sMasterVolume;
}

void AXSetMasterVolume(u16 volume) {
    host::boundary();
    if (volume != sMasterVolume) host::logEvent("ax", "master volume 0x%04x", volume);
    sMasterVolume = volume;
}

void AXInitSpecifyMem(u32 voices, void* memory) {
    host::boundary();
    if (!memory || (reinterpret_cast<uintptr_t>(memory) & 31) != 0)
        OSPanic(__FILE__, __LINE__, "AXInitSpecifyMem: no aligned work memory");
    if (voices == 0 || voices > AX_MAX_VOICES)
        OSPanic(__FILE__, __LINE__, "AXInitSpecifyMem: %u voices (1 to %u)", voices, AX_MAX_VOICES);
    openWav();
    sMem1Size = host::mem1Size();
    sMem2Size = host::mem2Size();
    if (sInitialized) return;
    host::logEvent("ax", "init %u voices", voices);
    for (u32 i = 0; i < AX_MAX_VOICES; ++i) resetVoice(sVoices[i], i);
    sVoiceCount = voices;
    sInitialized = true;
    sRmtHead = sRmtCount = 0;
    OSCreateAlarm(&sFrameAlarm);
    OSSetPeriodicAlarm(&sFrameAlarm, host::peekTime() + kFrameTicks, kFrameTicks, frameAlarm);
}

void AXQuit() {
    host::boundary();
    if (!sInitialized) return;
    OSCancelAlarm(&sFrameAlarm);
    sInitialized = false;
    sCallback = nullptr;
    sExceedCallback = nullptr;
    for (u32 i = 0; i < AX_MAX_VOICES; ++i) resetVoice(sVoices[i], i);
    host::logEvent("ax", "quit");
}

void AXSetMode(u32 mode) {
    host::boundary();
    sMode = mode;
    host::logEvent("ax", "mode %s", mode == AX_MODE_SURROUND ? "surround" : "stereo");
}

u32 AXGetMode() {
    host::boundary();
    return sMode;
}

u32 AXGetDspCycles() {
    return sDspCycles;
}

u32 AXGetMaxDspCycles() {
    return sMaxDspCycles;
}

AXUserCallback AXRegisterCallback(AXUserCallback callback) {
    host::boundary();
    const AXUserCallback old = sCallback;
    sCallback = callback;
    return old;
}

AXExceedCallback AXRegisterExceedCallback(AXExceedCallback callback) {
    host::boundary();
    const AXExceedCallback old = sExceedCallback;
    sExceedCallback = callback;
    return old;
}

AXVPB* AXAcquireVoice(u32 priority, AXVoiceCallback callback, u32 userContext) {
    host::boundary();
    if (!sInitialized || priority == 0) return nullptr;
    const BOOL level = OSDisableInterrupts();
    AXVPB* found = nullptr;
    for (u32 i = 0; i < sVoiceCount && !found; ++i)
        if (sVoices[i].priority == 0) found = &sVoices[i];
    if (found) {
        resetVoice(*found, found->index);
        found->priority = priority > 31 ? 31 : priority;
        found->callback = callback;
        found->userContext = userContext;
        found->step = 0x10000;
        found->gainLeft = found->gainRight = AX_MAX_VOLUME;
    }
    OSRestoreInterrupts(level);
    return found;
}

void AXFreeVoice(AXVPB* voice) {
    host::boundary();
    if (!validVoice(voice)) return;
    resetVoice(*voice, voice->index);
}

void AXSetVoiceAddr(AXVPB* voice, const AXPBADDR* addr) {
    if (!validVoice(voice)) return;
    voice->addr = *addr;
    voice->primed = false;
    voice->pastEnd = false;
    voice->beyond = false;
}

void AXSetVoiceAdpcm(AXVPB* voice, const AXPBADPCM* adpcm) {
    if (validVoice(voice)) voice->adpcm = *adpcm;
}

void AXSetVoiceAdpcmLoop(AXVPB* voice, const AXPBADPCMLOOP* loop) {
    if (validVoice(voice)) voice->adpcmLoop = *loop;
}

void AXSetVoiceType(AXVPB* voice, u16 type) {
    if (validVoice(voice)) voice->type = type;
}

void AXSetVoiceState(AXVPB* voice, u16 state) {
    if (validVoice(voice)) voice->state = state;
}

void AXSetVoiceLoop(AXVPB* voice, u16 loop) {
    if (validVoice(voice)) voice->addr.loopFlag = loop;
}

void AXSetVoiceEndAddr(AXVPB* voice, u32 address) {
    if (validVoice(voice)) voice->addr.endAddress = address;
}

void AXSetVoiceRmtOn(AXVPB* voice, u16 on) {
    if (validVoice(voice)) voice->rmtOn = on;
}

void AXSetVoiceRmtMix(AXVPB* voice, const AXPBRMTMIX* mix) {
    if (validVoice(voice)) voice->rmtMix = *mix;
}

u32 AXGetVoiceCurrentAddr(const AXVPB* voice) {
    return validVoice(voice) ? voice->addr.currentAddress : 0;
}

u16 AXGetVoiceState(const AXVPB* voice) {
    return validVoice(voice) ? voice->state : AX_PB_STATE_STOP;
}

s32 AXRmtGetSamplesLeft() {
    return sRmtCount;
}

s32 AXRmtGetSamples(s32 chan, s16* buffer, s32 count) {
    if (chan < 0 || chan >= 4 || !buffer || count <= 0) return 0;
    const s32 n = count < sRmtCount ? count : sRmtCount;
    // The oldest samples run to the ring's end, the rest from its start.
    const s32 before = std::min(n, static_cast<s32>(AX_RMT_MAX_SAMPLES) - sRmtHead);
    std::memcpy(buffer, sRmtRing[chan] + sRmtHead, sizeof(s16) * static_cast<size_t>(before));
    std::memcpy(buffer + before, sRmtRing[chan], sizeof(s16) * static_cast<size_t>(n - before));
    return n;
}

s32 AXRmtAdvancePtr(s32 count) {
    if (count <= 0) return 0;
    const s32 n = count < sRmtCount ? count : sRmtCount;
    sRmtHead = (sRmtHead + n) % AX_RMT_MAX_SAMPLES;
    sRmtCount -= n;
    return n;
}

namespace host {

const char* audioWavSetting() {
    const char* name = setting("AUDIO_WAV");
    if (name && !consoleOutputNameIsConfined(name))
        badSetting("AUDIO_WAV", name, "a file name inside the output directory");
    return name;
}

void finishAudio() {
    if (sFramesMixed)
        logEvent("ax", "%llu frames mixed, main mix peak %d", static_cast<unsigned long long>(sFramesMixed),
                 sMainPeak);
    closeAudioWav();
}

// A run stopped by SIGINT or SIGTERM still leaves a whole WAV file: the
// header's two sizes are written for the bytes the file holds (every frame
// goes straight to the file, unbuffered). Only async-signal-safe calls.
void completeAudioWavOnSignal() {
    sWavStopped = true;
    if (!tWavWriting)
        while (sWavWriting) {}
    const int fd = sWavFd;
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(kWavHeaderBytes)) return;
    u8 riffSize[4], dataSize[4];
    putWavSizes(riffSize, dataSize, static_cast<u64>(st.st_size) - kWavHeaderBytes);
    if (pwrite(fd, riffSize, sizeof riffSize, 4) == 4) (void)pwrite(fd, dataSize, sizeof dataSize, 40);
}

void skipAudioWavTo(u64 bytes) {
    if (!sWav) return;
    sWavData = std::min(bytes, kWavMostData) / kWavSampleFrameBytes * kWavSampleFrameBytes;
    if (ftruncate(fileno(sWav), static_cast<off_t>(kWavHeaderBytes + sWavData)) != 0)
        OSPanic(__FILE__, __LINE__, "cannot lengthen the WAV file '%s'", sWavPath);
    std::fseek(sWav, 0, SEEK_END);
}

void closeAudioWav() {
    if (!sWav) return;
    sWavFd = -1;
    writeWavHeader();
    std::fclose(sWav);
    sWav = nullptr;
}

u64 audioFramesMixed() {
    return sFramesMixed;
}

int audioMainRing(s16* out, int max) {
    const int n = sMainCount < max ? sMainCount : max;
    const int first = (sMainHead - sMainCount + kAudioRingSamples) % kAudioRingSamples;
    for (int i = 0; i < n; ++i) {
        const int at = (first + i) % kAudioRingSamples;
        out[2 * i] = sMainRing[2 * at];
        out[2 * i + 1] = sMainRing[2 * at + 1];
    }
    return n;
}

int audioRemoteRing(int chan, s16* out, int max) {
    if (chan < 0 || chan >= 4) return 0;
    const int n = sRemoteCount < max ? sRemoteCount : max;
    const int first = (sRemoteHead - sRemoteCount + kRemoteRingSamples) % kRemoteRingSamples;
    for (int i = 0; i < n; ++i) out[i] = sRemoteRing[chan][(first + i) % kRemoteRingSamples];
    return n;
}

void clearAudioRings() {
    sMainHead = sMainCount = 0;
    sRemoteHead = sRemoteCount = 0;
}

void mixAudioFrames(int frames) {
    for (int i = 0; i < frames; ++i) audioFrame();
}

bool axInitialized() {
    return sInitialized;
}

u32 axVoicesInUse() {
    u32 n = 0;
    for (const AXVPB& v : sVoices) n += v.priority != 0;
    return n;
}

const AXVPB* axVoice(int index) {
    return index >= 0 && index < static_cast<int>(AX_MAX_VOICES) ? &sVoices[index] : nullptr;
}

void axTakeVoiceAway(AXVPB* voice) {
    if (!validVoice(voice)) return;
    voice->state = AX_PB_STATE_STOP;
    OSAlarm& alarm = sTakeAwayAlarms[voice->index];
    OSCreateAlarm(&alarm);
    OSSetAlarmUserData(&alarm, voice);
    OSSetAlarm(&alarm, 0, takeAway);
}

void axExceedNextFrame(u32 cycles) {
    sExceedNext = cycles;
}

} // namespace host
