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
