// The sound engine: pausing, the cue table, and cue instances that run on the
// engine's own clock (nothing is mixed yet).

#include "sound/st_sound_engine.h"
#include "sound/st_sound_device.h"

#include <cstdio>
#include "core/qestream_base.h"
#include "core/strlist.h"
#include "core/strutil.h"
#include "sound/st_sample_cache.h"

#include <cstring>

namespace {
CSoundEngine ourSoundEngine;
} // namespace

CSoundEngine* gSound = &ourSoundEngine;

namespace {
// A package's sample goes into the sample cache; the handle is dropped at once,
// so the sample stays only while a cue references it by the next removeUnused.
void cachePackageSample(const char* name, CInStream& in, ESampleCacheControl control) {
    DynamicString error;
    CStrList warnings;
    HSample sample(gSampleCache->cache(in, name, control, error, warnings));
}
} // namespace

void CSoundEngine::packageHandler__smp(int, const char* name, CInStream& in) {
    cachePackageSample(name, in, eSampleCacheStatic);
}
void CSoundEngine::packageHandler_ssmp(int, const char* name, CInStream& in) {
    cachePackageSample(name, in, eSampleCacheStream);
}
void CSoundEngine::packageHandler_dsmp(int, const char* name, CInStream& in) {
    cachePackageSample(name, in, eSampleCacheDemand);
}

void CSoundEngine::removeUnusedSounds() {
    gSampleCache->removeUnused();
}

void CSoundEngine::init(const char*, bool) {
    // The device first: everything after it hands out its buffers and voices.
    gSoundDevice->init();
    gSampleCache->init();
    initialized = true;
}

void CSoundEngine::kill() {
    stop();
    gSampleCache->kill();
    gSoundDevice->kill();
    initialized = false;
}

void CSoundEngine::stop() {
    for (int32_t handle = 1; handle <= kMaxInstances; ++handle)
        if (SSoundInstanceRecord* r = instance(handle)) {
            r->stopped = r->stopImmediately = true;
            ++stops;
        }
}

void CSoundEngine::pauseChannel(bool on, int channel) {
    if (channel >= 0 && channel < kChannels) channelPaused[channel] = on;
}

void CSoundEngine::setListener(const CVector* position, const CVector*, const CEulerAngles* orientation,
                               int) {
    if (position) listenerPosition = *position;
    if (orientation) listenerOrientation = *orientation;
}

void CSoundEngine::pause(bool on, bool) {
    paused = on;
}

bool CSoundEngine::addCue(const char* name, float lengthInSeconds, bool looping, float minDist,
                          float maxDist) {
    if (!name || !name[0] || std::strlen(name) > SSoundCue::kMaxNameLength || cueCount >= kMaxCues)
        return false;
    SSoundCue& c = cues[cueCount++];
    std::strcpy(c.name, name);
    c.lengthInSeconds = lengthInSeconds;
    c.looping = looping;
    c.minDist = minDist;
    c.maxDist = maxDist;
    return true;
}

void CSoundEngine::clearCues() {
    cueCount = 0;
    for (SSoundInstanceRecord& i : instances) i = SSoundInstanceRecord{};
    nextInstance = 0;
    starts = stops = 0;
}

int CSoundEngine::findCue(const char* name) const {
    if (!name) return -1;
    for (int i = 0; i < cueCount; ++i)
        if (__qel_stricmp(cues[i].name, name) == 0) return i;
    return -1;
}

const SSoundCue* CSoundEngine::cue(int index) const {
    return index >= 0 && index < cueCount ? &cues[index] : nullptr;
}

void CSoundEngine::process(float seconds) {
    // The device's step comes before the caches', which react to what its
    // voices did this frame.
    gSoundDevice->process(seconds);
    gSampleCache->process(seconds);
    if (!paused && seconds > 0) time += seconds;
}

int32_t CSoundEngine::startInstance(int cueIndex, const CVector& position, int speakerBits) {
    if (!cue(cueIndex)) return 0;
    // The slots are reused in turn, skipping the ones still playing.
    for (int tried = 0; tried < kMaxInstances; ++tried) {
        const int slot = nextInstance;
        nextInstance = (nextInstance + 1) % kMaxInstances;
        if (isInstanceActive(slot + 1)) continue;
        SSoundInstanceRecord& r = instances[slot];
        r = SSoundInstanceRecord{};
        r.cue = cueIndex;
        r.startTime = time;
        r.position = position;
        r.speakerBits = speakerBits;
        ++starts;
        return slot + 1;
    }
    return 0;
}

SSoundInstanceRecord* CSoundEngine::instance(int32_t handle) {
    if (handle < 1 || handle > kMaxInstances || instances[handle - 1].cue < 0) return nullptr;
    return &instances[handle - 1];
}

bool CSoundEngine::isInstanceActive(int32_t handle) const {
    if (handle < 1 || handle > kMaxInstances) return false;
    const SSoundInstanceRecord& r = instances[handle - 1];
    const SSoundCue* c = cue(r.cue);
    if (!c || r.stopped) return false;
    return c->looping || time - r.startTime < c->lengthInSeconds;
}

HSound::operator bool() const {
    return gSound->cue(handle) != nullptr;
}

bool HSound::cache(const char* name, bool) {
    release();
    if (!name || !name[0]) return false;
    handle = gSound->findCue(name);
    return static_cast<bool>(*this);
}

float HSound::getLengthInSeconds() const {
    const SSoundCue* c = dereference();
    return c ? c->lengthInSeconds : 0.0f;
}

SSoundCue* HSound::dereference() const {
    return gSound->cue(handle);
}

HSoundInstance HSound::start(const CVector& position, void*, const char*, int, int speakerBits) {
    return HSoundInstance(gSound->startInstance(handle, position, speakerBits));
}

bool HSoundInstance::isActive() const {
    return gSound->isInstanceActive(handle);
}

void HSoundInstance::stop(bool immediately) {
    SSoundInstanceRecord* r = gSound->instance(handle);
    if (!r || !gSound->isInstanceActive(handle)) return;
    r->stopped = true;
    r->stopImmediately = immediately;
    ++gSound->stops;
}

void HSoundInstance::setVolume(float volume) {
    if (SSoundInstanceRecord* r = gSound->instance(handle)) r->volume = volume;
}
void HSoundInstance::setPosition(const CVector& position) {
    if (SSoundInstanceRecord* r = gSound->instance(handle)) r->position = position;
}
void HSoundInstance::setVelocity(const CVector& velocity) {
    if (SSoundInstanceRecord* r = gSound->instance(handle)) r->velocity = velocity;
}
void HSoundInstance::setOrientation(const CMatrix& orientation) {
    if (SSoundInstanceRecord* r = gSound->instance(handle)) r->orientation = orientation;
}

float HSoundInstance::getLengthInSeconds() const {
    SSoundInstanceRecord* r = gSound->instance(handle);
    const SSoundCue* c = r ? gSound->cue(r->cue) : nullptr;
    return c ? c->lengthInSeconds : 0.0f;
}

float HSoundInstance::getPlaybackTime() const {
    SSoundInstanceRecord* r = gSound->instance(handle);
    if (!r || !gSound->isInstanceActive(handle)) return 0.0f;
    return static_cast<float>(gSound->getTime() - r->startTime);
}

int startSfxTracked(const char*, CVector*, void*) {
    return -1;
}

float CSoundEngine::getChannelVolume(int channel) const {
    return channel >= 0 && channel < kChannels ? channelVolumes[channel] : 0.0f;
}

void CSoundEngine::setChannelVolume(int channel, float volume) {
    if (channel >= 0 && channel < kChannels) channelVolumes[channel] = volume;
}

void CSoundEngine::memoryUsageReport(COutStream& out, bool detailed) const {
    int playing = 0;
    for (int h = 1; h <= kMaxInstances; ++h) playing += isInstanceActive(h);
    // No sample data is kept yet: the engine holds its cue records.
    const int bytes = cueCount * static_cast<int>(sizeof(SSoundCue));
    if (detailed) {
        for (int i = 0; i < cueCount; ++i)
            out.printf("%-30s %6.2fs%s\n", cues[i].name, cues[i].lengthInSeconds,
                       cues[i].looping ? " looping" : "");
        out.printf("%d cues, %d playing, %d bytes\n", cueCount, playing, bytes);
    } else {
        out.printf("%d cues, %d playing: %.1fK\n", cueCount, playing, bytes / 1024.0f);
    }
    gSampleCache->memoryUsageReport(out, detailed);
}

void CSoundEngine::setMusic(const char* name) {
    std::snprintf(music, sizeof(music), "%s", name ? name : "");
}
