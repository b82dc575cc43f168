// The console voice: one AX voice playing a resident buffer or a stream's
// ring, its levels, pitch, placement and Remote routing through AXART.

#include "sound/st_wiisound.h"

#include <cmath>

namespace {

// Carries one AX voice from acquisition to release. allocate takes the voice and fills its address
// and ADPCM blocks from the buffer's header, start hands them to the library and attaches the
// articulators, process watches play and changes stream buffers, and release gives the voice back.
// Speaker volumes and the spatial mode must be in place before the first start, which turns them
// into routing once. The library can take the voice away, which leaves axVoice null until release,
// so the methods test it before use.
constexpr int kSilenceTenths = -904;
constexpr int kFixedOne = 65536; // the articulators' values are shifted left by 16

// Masks interrupts for a scope: the library's frame and callbacks read what
// changes inside.
class CInterruptsOff {
public:
    CInterruptsOff() : level(OSDisableInterrupts()) {}
    ~CInterruptsOff() { OSRestoreInterrupts(level); }
    CInterruptsOff(const CInterruptsOff&) = delete;
    CInterruptsOff& operator=(const CInterruptsOff&) = delete;

private:
    // The level found on entry, so scopes nest: start holds one while submitSampleBuffer opens
    // another, and the inner one's end leaves interrupts masked.
    BOOL level;
};

unsigned int bufferStartNibble(CWiiSampleBuffer* buffer) {
    unsigned int start = 0, end = 0;
    buffer->getNibbles(&start, &end, false, -1);
    return start;
}

float dot(const CVector& a, const CVector& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

} // namespace

int volumeFloatToIntegerDecibels(float volume) {
    // Not above 0 includes NaN: silence.
    if (!(volume > 0.0f)) return kSilenceTenths * kFixedOne;
    if (volume >= 1.0f) return 60 * kFixedOne;
    // Truncates to whole tenths before scaling: 0.5 gives -30.1, so -30 tenths (-3 dB), returned
    // as -1966080.
    return static_cast<int>(std::trunc(10.0f * (10.0f * std::log10(volume)))) * kFixedOne;
}

int pitchFloatToIntegerCents(float ratio) {
    // NaN fails both range tests below and would reach the conversion to int, which is undefined
    // for it.
    if (std::isnan(ratio)) return 0;
    // Six octaves of 1200 cents make the 7200 limit. This test also keeps zero and negative ratios
    // away from the logarithm.
    if (ratio <= 1.0f / 64.0f) return -7200 * kFixedOne;
    if (ratio >= 64.0f) return 7200 * kFixedOne;
    return static_cast<int>(std::trunc(1200.0f * std::log10(ratio) / std::log10(2.0f))) * kFixedOne;
}

// Only forgets the library voice without freeing it, so release must free it first.
void CWiiVoice::reset() {
    modes = 0;
    stateBits = 0;
    for (float& v : speakerVolumes) v = 0.0f;
    axVoice = nullptr;
    addr = AXPBADDR{};
    adpcm = AXPBADPCM{};
    adpcmLoop = AXPBADPCMLOOP{};
    sound = AXART_SOUND{};
    volume = AXART_VOLUME{};
    pitch = AXART_PITCH{};
    placement = AXART_3D{};
    remote = AXART_RMT{};
    fader = AXART_FADER{};
    spatialDirty = false;
    minDist = 10.0f;
    maxDist = 100.0f;
    position = CVector(0, 0, 0);
    buffer = nullptr;
    playbackOffset = 0;
    consumedNibbles = 0;
    streamBuffer = 0;
    lastBufferIndex = -1;
    endAddress = 0;
}

bool CWiiVoice::allocate(CWiiSampleBuffer* newBuffer, bool stream) {
    CInterruptsOff off;
    axVoice = AXAcquireVoice(31, voiceCallback, 0);
    if (!axVoice) return false;
    buffer = newBuffer;
    const DSPADPCM& h = buffer->dspHeader;
    unsigned int start = 0, end = 0;
    if (stream) {
        buffer->attachedVoice = this;
        modes |= kModeStream;
        // A ring of one buffer when the stream has only one.
        buffer->getNibbles(&start, &end, true, buffer->allocatedSize <= kStreamBufferBytes ? 0 : -1);
        addr.loopAddress = start;
        addr.currentAddress = start;
        addr.endAddress = end;
        addr.loopFlag = AXPBADDR_LOOP_ON;
    } else {
        modes &= ~kModeStream;
        start = bufferStartNibble(buffer);
        // sa and ea count nibbles from the buffer's start, so a buffer at nibble 0x20000 with sa 2
        // plays from 0x20002. A loop returns to that same address.
        addr.loopAddress = start + h.sa;
        addr.currentAddress = start + h.sa;
        addr.endAddress = start + h.ea;
        addr.loopFlag = AXPBADDR_LOOP_OFF;
    }
    addr.format = h.format;
    // The loop takes the header's loop context: with a zeroed one the first
    // frame after every loop would decode with no predictor and no scale.
    adpcmLoop.loop_pred_scale = h.lps;
    adpcmLoop.loop_yn1 = h.lyn1;
    adpcmLoop.loop_yn2 = h.lyn2;
    for (int i = 0; i < 8; ++i) {
        adpcm.a[i][0] = h.coef[2 * i];
        adpcm.a[i][1] = h.coef[2 * i + 1];
    }
    adpcm.gain = h.gain;
    adpcm.pred_scale = h.ps;
    adpcm.yn1 = h.yn1;
    adpcm.yn2 = h.yn2;
    AXARTInitArtVolume(&volume);
    volume.attenuation = volumeFloatToIntegerDecibels(1.0f);
    AXARTInitArtPitch(&pitch);
    pitch.cents = pitchFloatToIntegerCents(1.0f);
    AXARTInitArt3D(&placement);
    // Assigned, not or-ed, so no bit of an earlier use survives.
    stateBits = kStateAllocated;
    return true;
}

void CWiiVoice::release() {
    CInterruptsOff off;
    // A voice the library took away has no library voice left to free.
    if (axVoice) {
        AXSetVoiceState(axVoice, AX_PB_STATE_STOP);
        // stop and a natural end leave kStatePlaying set, so the bit still tells that start added
        // the sound to AXART and that it must come off before the voice is freed.
        if (stateBits & kStatePlaying) AXARTRemoveSound(&sound);
        AXFreeVoice(axVoice);
    }
    if (buffer && buffer->attachedVoice == this) buffer->attachedVoice = nullptr;
    reset();
}

bool CWiiVoice::submitSampleBuffer(void* data, int size, bool, void (*callback)(void*), void* user) {
    // The DSP reads memory, not the CPU's cache, so freshly written sample bytes must be flushed
    // out before they play.
    if (data && size > 0) DCFlushRange(data, static_cast<u32>(size));
    CInterruptsOff off;
    // The ring loops to just past its first frame header, so the decoder takes that frame's
    // predictor and scale from the loop context. New data at the ring's start brings a new header
    // byte, and the old context would decode it wrongly.
    if ((modes & kModeStream) && buffer && data == buffer->memory) {
        adpcmLoop.loop_pred_scale = static_cast<const uint8_t*>(data)[0];
        if (axVoice) AXSetVoiceAdpcmLoop(axVoice, &adpcmLoop);
    }
    // A null callback keeps the one already stored. process calls it when play leaves a stream
    // buffer.
    if (callback && buffer) {
        buffer->loadInfo.consumedCallback = callback;
        buffer->loadInfo.user = user;
    }
    stateBits |= kStateHasData;
    return true;
}

// Returns true also when the data is not there yet: it then only sets kStateStartPending, and
// start has to be called again once the data has arrived.
bool CWiiVoice::start() {
    CInterruptsOff off;
    if (!axVoice || !buffer) return false; // taken away: the engine releases it
    if (modes & kModeStream) {
        if (!(stateBits & kStateHasData)) {
            stateBits |= kStateStartPending;
            return true;
        }
    } else {
        if (!(buffer->getState() & CSampleBuffer::kStateLoaded)) {
            stateBits |= kStateStartPending;
            return true;
        }
        if (!submitSampleBuffer(buffer->memory, buffer->allocatedSize, false, nullptr, nullptr) ||
            !(stateBits & kStateHasData))
            return false;
    }
    // Runs on the first start only. A later call, such as one on a paused voice, skips to setting
    // the run state, so speaker volumes or a spatial mode changed in between do not alter the
    // routing.
    if (!(stateBits & kStatePlaying)) {
        modes &= ~(kModeRemotes | kModeMain);
        // Entries 0 to 3 are Remotes 1 to 4 and entry 4 is the main output: a volume above 0 in
        // entry 2 sets bit 29, Remote 3. Only the sign counts here, not the size.
        for (int k = 0; k < 4; ++k)
            if (speakerVolumes[k] > 0.0f) modes |= kModeRemote1 << k;
        if (speakerVolumes[4] > 0.0f) modes |= kModeMain;
        AXARTInitSound(&sound, axVoice, static_cast<u32>(buffer->format.sampleRate));
        AXSetVoiceAddr(axVoice, &addr);
        AXSetVoiceAdpcm(axVoice, &adpcm);
        AXSetVoiceAdpcmLoop(axVoice, &adpcmLoop);
        AXSetVoiceType(axVoice, (modes & kModeStream) ? AX_PB_TYPE_STREAM : AX_PB_TYPE_NORMAL);
        AXARTAddArticulator(&sound, &volume.art);
        AXARTAddArticulator(&sound, &pitch.art);
        if (modes & kModeSpatial) {
            AXARTAddArticulator(&sound, &placement.art);
            // Makes the next process step place the sound even if no position was ever set.
            spatialDirty = true;
        }
        if (modes & kModeRemotes) {
            AXSetVoiceRmtOn(axVoice, 1);
            AXPBRMTMIX mix{};
            u16* const levels[4][2] = {{&mix.vMain0, &mix.vAux0},
                                       {&mix.vMain1, &mix.vAux1},
                                       {&mix.vMain2, &mix.vAux2},
                                       {&mix.vMain3, &mix.vAux3}};
            for (int k = 0; k < 4; ++k) {
                if (!(modes & (kModeRemote1 << k))) continue;
                *levels[k][0] = 0x8000;
                *levels[k][1] = 0x8000;
            }
            AXSetVoiceRmtMix(axVoice, &mix);
            AXARTInitArtRmt(&remote);
            AXARTAddArticulator(&sound, &remote.art);
        }
        // Nothing else here keeps a voice without main volume out of the main output. reset zeroes
        // all speaker volumes, so a voice that never got any ends up with this fader too.
        if (!(modes & kModeMain)) {
            AXARTInitArtFader(&fader);
            fader.attenuation = volumeFloatToIntegerDecibels(0.0f);
            AXARTAddArticulator(&sound, &fader.art);
        }
        AXARTAddSound(&sound);
    }
    AXSetVoiceState(axVoice, AX_PB_STATE_RUN);
    stateBits |= kStatePlaying;
    stateBits &= ~(kStateStartPending | kStatePaused);
    return true;
}

// Neither frees the library voice nor takes the sound off AXART's list; release does both.
bool CWiiVoice::stop() {
    CInterruptsOff off;
    if (axVoice) AXSetVoiceState(axVoice, AX_PB_STATE_STOP);
    if (buffer && buffer->attachedVoice == this) buffer->attachedVoice = nullptr;
    stateBits |= kStateFinished;
    stateBits &= ~kStatePaused;
    return true;
}

bool CWiiVoice::pause(bool on) {
    CInterruptsOff off;
    if (!axVoice || (stateBits & kStateFinished)) return false;
    if (on && (stateBits & kStatePlaying) && !(stateBits & kStatePaused)) {
        AXSetVoiceState(axVoice, AX_PB_STATE_STOP);
        stateBits |= kStatePaused;
    } else if (!on && (stateBits & kStatePaused)) {
        AXSetVoiceState(axVoice, AX_PB_STATE_RUN);
        stateBits &= ~kStatePaused;
    }
    return true;
}

bool CWiiVoice::setLoopMode(bool loop) {
    CInterruptsOff off;
    if (loop)
        modes |= kModeLoop;
    else
        modes &= ~kModeLoop;
    if (modes & kModeStream) return true; // a stream's ring always loops
    const u16 flag = loop ? AXPBADDR_LOOP_ON : AXPBADDR_LOOP_OFF;
    // start has already handed addr over once the voice plays, so the flag must go to the library;
    // before that it waits in addr.
    if ((stateBits & kStatePlaying) && axVoice)
        AXSetVoiceLoop(axVoice, flag);
    else
        addr.loopFlag = flag;
    return true;
}

bool CWiiVoice::setSpatialMode(bool spatial) {
    if (spatial)
        modes |= kModeSpatial;
    else
        modes &= ~kModeSpatial;
    return true;
}

// Call after allocate, which sets the level back to that of volume 1. start attaches this same
// articulator, so writing the field is enough before and during play.
bool CWiiVoice::setVolume(float v) {
    CInterruptsOff off;
    volume.attenuation = volumeFloatToIntegerDecibels(v);
    return true;
}

bool CWiiVoice::setFrequency(float ratio) {
    CInterruptsOff off;
    pitch.cents = pitchFloatToIntegerCents(ratio);
    return true;
}

bool CWiiVoice::setPosition(const CVector& p) {
    position = p;
    spatialDirty = true;
    return true;
}

// No Doppler shift and no directional sound on this device.
bool CWiiVoice::setVelocity(const CVector&) {
    return true;
}

bool CWiiVoice::setOrientation(const CMatrix&) {
    return true;
}

bool CWiiVoice::setPlaybackPosition(int) {
    return true;
}

bool CWiiVoice::setMinMaxDist(float newMin, float newMax) {
    // Requiring max above min keeps the divisor in spatialize above zero, and the negated
    // comparison also rejects NaN.
    if (newMin < 0.0f || newMax < 0.0f || !(newMax > newMin)) return false;
    minDist = newMin;
    maxDist = newMax;
    spatialDirty = true;
    return true;
}

// The count is not read: the array must hold kSpeakerVolumes values.
bool CWiiVoice::setSpeakerVolumes(const float* volumes, int) {
    for (int i = 0; i < kSpeakerVolumes; ++i) speakerVolumes[i] = volumes[i];
    return true;
}

int CWiiVoice::getPlaybackPosition() {
    if (!buffer) return 0;
    return buffer->format.bytesToSamples((consumedNibbles + playbackOffset) / 2, -1);
}

void CWiiVoice::process(float) {
    CInterruptsOff off;
    // pause also puts the library voice in its stopped state, so a paused voice must leave here or
    // the check below would mark it finished.
    if (!axVoice || !(stateBits & kStatePlaying) || (stateBits & kStatePaused)) return;
    const u32 current = AXGetVoiceCurrentAddr(axVoice);
    // buffer needs no test: allocate sets it together with axVoice. Taken before the stop check,
    // so a finished voice keeps its last offset.
    playbackOffset = static_cast<int>(current - bufferStartNibble(buffer));
    if (AXGetVoiceState(axVoice) == AX_PB_STATE_STOP) {
        stateBits |= kStateFinished;
        return;
    }
    if ((modes & kModeSpatial) && (spatialDirty || wiiSoundDevice.haveListenersChanged())) spatialize();
    if (!(modes & kModeStream) || buffer->allocatedSize <= kStreamBufferBytes) return;
    unsigned int start = 0, end = 0;
    buffer->getNibbles(&start, &end, true, streamBuffer);
    // An address outside the current buffer means play has crossed into the other. A buffer holds
    // 4,096 frames of 14 samples, about 1.8 seconds at 32,000 Hz, and process must run within that
    // time or it misses a crossing.
    if (current >= start && current <= end) return;
    // Runs with interrupts masked, so the callback must not wait for one.
    if (buffer->loadInfo.consumedCallback) buffer->loadInfo.consumedCallback(buffer->loadInfo.user);
    streamBuffer ^= 1;
    // The end is set only once play is inside the last buffer. With looping off earlier, play
    // could not return from buffer 1 to an end in buffer 0. The library then stops the voice, and
    // a later step marks it finished.
    if (streamBuffer == lastBufferIndex) {
        AXSetVoiceEndAddr(axVoice, endAddress);
        AXSetVoiceLoop(axVoice, AXPBADDR_LOOP_OFF);
        lastBufferIndex = -1;
        endAddress = 0;
    }
    consumedNibbles += 2 * kStreamBufferBytes;
    // Data size in nibbles: with 100,000 bytes the count wraps at 200,000, so a fourth change
    // takes it from 196,608 to 62,144. A total of 0 leaves it unwrapped.
    const int wrap = 2 * buffer->loadInfo.totalDataSize;
    if (wrap > 0 && consumedNibbles >= wrap) consumedNibbles -= wrap;
}

// Merges all listeners into one placement: it averages the source's offset, seen in each
// listener's own axes, over the enabled listeners within maxDist. With none in range the distance
// stays at its maximum.
void CWiiVoice::spatialize() {
    // Truncated as a float: a huge distance gives a huge bound, never an
    // overflowing integer.
    const float bound = std::trunc(maxDist * maxDist);
    CVector sum(0, 0, 0);
    int counted = 0;
    for (int i = 0; i < wiiSoundDevice.getListenerCount(); ++i) {
        const CWiiListener& l = wiiSoundDevice.getListener(i);
        if (!l.enabled) continue;
        const CVector d(position.x - l.position.x, position.y - l.position.y, position.z - l.position.z);
        // Written as a negated test so that a NaN distance is skipped as well.
        if (!(dot(d, d) <= bound)) continue;
        const CMatrix& o = l.orientation;
        sum.x += dot(d, o.getBodyXAxisInInertialSpace());
        sum.y += dot(d, o.getBodyYAxisInInertialSpace());
        sum.z += dot(d, o.getBodyZAxisInInertialSpace());
        ++counted;
    }
    float t = 1.0f;
    CVector a(0, 0, 0);
    if (counted > 0) {
        a = CVector(sum.x / counted, sum.y / counted, sum.z / counted);
        const float r = std::sqrt(dot(a, a));
        if (r <= minDist)
            t = 0.0f;
        else if (r >= maxDist)
            t = 1.0f;
        else
            t = (r - minDist) / (maxDist - minDist);
    }
    // Keeps the distance above zero. With limits 10 and 100, r = 55 gives t = 0.5 and a dist of
    // 0.25; at or inside the minimum, dist is 0.0001.
    if (t <= 0.0f) t = 0.01f;
    const CEulerAngles angles = delta2Orient(a);
    {
        // One masked scope for all fields, so the library's frame cannot read new angles with an
        // old distance.
        CInterruptsOff off;
        placement.hAngle = angles.heading;
        placement.vAngle = angles.pitch;
        placement.dist = t * t;
        placement.closingSpeed = 0.0f;
        placement.update = 1;
    }
    spatialDirty = false;
}

// Finds the owner by its library voice and detaches it. Clearing axVoice keeps release from
// freeing a voice that is already gone, while the finished bit tells the engine to release this
// one.
void CWiiVoice::voiceCallback(void* libraryVoice) {
    for (int i = 0; i < CWiiSoundDevice::kMaxVoices; ++i) {
        CWiiVoice* v = CWiiSoundDevice::getVoice(i);
        if (v->axVoice != libraryVoice) continue;
        if (v->stateBits & kStatePlaying) AXARTRemoveSound(&v->sound);
        v->axVoice = nullptr;
        if (v->buffer && v->buffer->attachedVoice == v) v->buffer->attachedVoice = nullptr;
        v->stateBits |= kStateFinished;
        v->stateBits &= ~kStatePaused;
        return;
    }
}
