// The sound handles.

#include "sound/st_sound_handles.h"

#include "sound/st_sample.h"
#include "sound/st_sample_cache.h"

HSample::HSample(int index) : handle(index) {
    addReference();
}

HSample::HSample(const HSample& other) : handle(other.handle) {
    addReference();
}

HSample::~HSample() {
    removeReference();
    handle = kInvalidHandle;
}

HSample& HSample::operator=(int index) {
    if (index == handle) return *this;
    removeReference();
    handle = index;
    addReference();
    return *this;
}

HSample& HSample::operator=(const HSample& other) {
    return *this = other.handle;
}

HSample::operator bool() const {
    return handle >= 0 && handle < kMaxSamples;
}

CSample* HSample::dereference() const {
    return *this ? gSampleCache->getSample(handle) : nullptr;
}

const char* HSample::getName() const {
    const CSample* s = dereference();
    return s ? s->name.c_str() : nullptr;
}

float HSample::getLengthInSeconds() const {
    const CSample* s = dereference();
    return s ? s->samplesToSeconds(s->length) : -1.0f;
}

void HSample::addReference() const {
    if (CSample* s = dereference()) s->addReference();
}

void HSample::removeReference() const {
    if (CSample* s = dereference()) s->removeReference();
}

// --- cues and instances --------------------------------------------------------------

#include "core/dirmat.h"
#include "core/strlist.h"
#include "sound/st_sound_cache.h"
#include "sound/st_sound_engine.h"

int32_t HSoundInstance::nextUid = 1;

HSound::HSound(const HSound& other) : handle(other.handle) {
    addReference();
}

HSound::~HSound() {
    removeReference();
    handle = kInvalidHandle;
}

HSound& HSound::operator=(int index) {
    if (index == handle) return *this;
    removeReference();
    handle = index;
    addReference();
    return *this;
}

HSound& HSound::operator=(const HSound& other) {
    return *this = other.handle;
}

HSound::operator bool() const {
    return handle >= 0 && handle < gSoundCache->getCueCount();
}

CSoundCue* HSound::dereference() const {
    return gSoundCache->getCue(handle);
}

void HSound::addReference() const {
    if (CSoundCue* c = dereference()) ++c->referenceCount;
}

void HSound::removeReference() const {
    if (CSoundCue* c = dereference()) --c->referenceCount;
}

bool HSound::find(const char* name) {
    if (!name || !*name) return false;
    *this = gSoundCache->find(name);
    return static_cast<bool>(*this);
}

bool HSound::cache(const char* name, String& error, CStrList& warnings, bool) {
    if (!name || !*name) return false;
    *this = gSoundCache->cache(name, error, warnings);
    return static_cast<bool>(*this);
}

bool HSound::cache(const char* name, bool flag) {
    DynamicString error;
    CStrList warnings;
    return cache(name, error, warnings, flag);
}

HSoundInstance HSound::start(void* userData, const char* filter, int firstSound, int speakerBits,
                             bool nonSpatial) const {
    HSoundInstance instance = gSound->startSound(*this, filter, firstSound, speakerBits, nonSpatial);
    if (CSoundCueInstance* i = instance.dereference()) i->setUserData(userData);
    return instance;
}

HSoundInstance HSound::start(const CVector& position, void* userData, const char* filter, int firstSound,
                             int speakerBits) const {
    HSoundInstance instance = gSound->startSound(*this, filter, firstSound, speakerBits, false);
    if (CSoundCueInstance* i = instance.dereference()) {
        i->setPosition(position);
        i->setUserData(userData);
    }
    return instance;
}

HSoundInstance HSound::start(const CVector* position, void* userData, const char* filter, int firstSound,
                             int speakerBits) const {
    HSoundInstance instance = gSound->startSound(*this, filter, firstSound, speakerBits, false);
    if (CSoundCueInstance* i = instance.dereference()) {
        i->setPosition(position);
        i->setUserData(userData);
    }
    return instance;
}

float HSound::getLengthInSeconds() const {
    const CSoundCue* c = dereference();
    return c ? c->length : 0.0f;
}

bool HSound::isOneshot() const {
    const CSoundCue* c = dereference();
    return c && c->oneShot;
}

float HSound::getMinDist() const {
    const CSoundCue* c = dereference();
    return c ? c->minDist : 0.0f;
}

float HSound::getMaxDist() const {
    const CSoundCue* c = dereference();
    return c ? c->maxDist : 0.0f;
}

HSoundInstance HSoundInstance::generateHandle(int slot) {
    const HSoundInstance h(static_cast<uint32_t>(slot) | static_cast<uint32_t>(nextUid) << 12);
    if (++nextUid >= 0xFFFFF) nextUid = 1;
    return h;
}

CSoundCueInstance* HSoundInstance::dereference() const {
    if (handle == 0 || handle == 0xFFFFFFFFu || handle < 4096) return nullptr;
    CSoundCueInstance* i = gSound->getInstanceSlot(static_cast<int>(handle & 0xFFF));
    return i && i->handle == handle ? i : nullptr;
}

bool HSoundInstance::isActive() const {
    const CSoundCueInstance* i = dereference();
    return i && (i->flags & CSoundCueInstance::kActive);
}

bool HSoundInstance::stop(bool immediately) {
    CSoundCueInstance* i = dereference();
    return i && i->stop(immediately);
}
bool HSoundInstance::keyOff() {
    CSoundCueInstance* i = dereference();
    return i && i->keyOff();
}
bool HSoundInstance::setVolume(float volume) {
    CSoundCueInstance* i = dereference();
    return i && i->setVolume(volume);
}
bool HSoundInstance::setFrequency(float frequency) {
    CSoundCueInstance* i = dereference();
    return i && i->setFrequency(frequency);
}
bool HSoundInstance::setPosition(const CVector& position) {
    CSoundCueInstance* i = dereference();
    return i && i->setPosition(position);
}
bool HSoundInstance::setPosition(const CVector* position) {
    CSoundCueInstance* i = dereference();
    return i && i->setPosition(position);
}
bool HSoundInstance::setVelocity(const CVector& velocity) {
    CSoundCueInstance* i = dereference();
    return i && i->setVelocity(velocity);
}
bool HSoundInstance::setOrientation(const CMatrix& orientation) {
    CSoundCueInstance* i = dereference();
    return i && i->setOrientation(orientation);
}
bool HSoundInstance::setUserData(int, void* data) {
    CSoundCueInstance* i = dereference();
    return i && i->setUserData(data);
}
bool HSoundInstance::isPlayingSample(const HSample& sample) const {
    const CSoundCueInstance* i = dereference();
    return i && i->isPlayingSample(sample);
}
float HSoundInstance::getPlaybackTime() const {
    const CSoundCueInstance* i = dereference();
    return i ? i->getPlaybackTime() : 0.0f;
}
float HSoundInstance::getPlaybackPercent() const {
    const CSoundCueInstance* i = dereference();
    return i ? i->getPlaybackPercent() : 0.0f;
}
float HSoundInstance::getLengthInSeconds() const {
    const CSoundCueInstance* i = dereference();
    return i ? i->getLengthInSeconds() : 0.0f;
}

// Nothing starts yet: the handle is -1.
int startSfxTracked(const char*, CVector*, void*) {
    return -1;
}
