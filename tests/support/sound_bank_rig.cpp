// The sound engine for the tests of its callers.

#include "tests/support/sound_bank_rig.h"

#include "core/dirmat.h"
#include "core/qestream_memory.h"
#include "core/strlist.h"
#include "sound/st_sample.h"
#include "sound/st_sample_cache.h"
#include "sound/st_sound_cache.h"
#include "sound/st_sound_engine.h"
#include "tools/formats/smp_writer.h"
#include "tools/formats/snb_writer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testsupport {

namespace {
// Samples per second of the silent samples: a cue of 0.5 seconds becomes 16000 samples. Also the
// rate of a voice whose buffer matches no cached sample.
constexpr int kRate = 32000;

// A buffer that takes its bytes and says it holds them.
class ClockBuffer : public CSampleBuffer {
public:
    explicit ClockBuffer(const CSampleFormat& f) : format(f) {}
    int beginSampleLoad(const SFileInfo*, int, int, int, SSampleAsyncLoadInfo*) override { return kLoadDone; }
    // The bytes are read and thrown away, which moves the stream past the sample's data; a short
    // read counts as a failed load. A negative size is clamped for the allocation only.
    int beginSampleLoad(CInStream& in, int size) override {
        std::vector<char> bytes(static_cast<size_t>(std::max(size, 0)));
        return in.read(bytes.data(), size) == size ? kLoadDone : kLoadFailed;
    }
    int getState() override { return kStateLoaded; }
    CSampleFormat format;
};

// Ends the whole process, because without an engine or a bank the tests after it would have
// nothing to run on.
[[noreturn]] void rigFailure(const char* what, const char* detail) {
    std::fprintf(stderr, "sound bank rig: %s: %s\n", what, detail ? detail : "");
    std::abort();
}
} // namespace

// Does not rewind: the position stays where it was.
bool ClockVoice::start() {
    playing = true;
    return true;
}

bool ClockVoice::setPosition(const CVector& p) {
    lastPosition[0] = p.x;
    lastPosition[1] = p.y;
    lastPosition[2] = p.z;
    return true;
}

// Values past kSpeakerVolumes are dropped, and a shorter list leaves the remaining speakers as
// they were.
bool ClockVoice::setSpeakerVolumes(const float* v, int count) {
    for (int i = 0; i < count && i < kSpeakerVolumes; ++i) speakers[i] = v[i];
    return true;
}

unsigned ClockVoice::getState() {
    unsigned s = kStateAllocated | kStateHasData;
    if (playing) s |= kStatePlaying;
    if (paused) s |= kStatePaused;
    // Finished means stopped at the end of the sample; a voice not yet started, at position 0 of a
    // sample with some length, does not count.
    if (!playing && position >= length) s |= kStateFinished;
    return s;
}

void ClockVoice::advance(float seconds) {
    if (!playing || paused) return;
    // Half a second at 32000 samples per second and frequency 1 moves the position on by 16000;
    // frequency 2 doubles that.
    position += static_cast<double>(seconds) * sampleRate * frequency;
    if (position >= length) {
        // A loop keeps the overshoot: position 40000 in a sample of 32000 becomes 8000. The length
        // test keeps an empty sample from looping here forever.
        if (loop && length > 0) {
            while (position >= length) position -= length;
        } else {
            // Held exactly at the length, so that getState reports the voice as finished.
            position = length;
            playing = false;
        }
    }
}

// The device owns the buffer; the pointer handed out stays valid until releaseSample is called
// with it or the device goes.
CSampleBuffer* ClockSoundDevice::allocateSample(CSampleFormat* format, int, bool) {
    buffers.push_back(std::make_unique<ClockBuffer>(*format));
    return buffers.back().get();
}

void ClockSoundDevice::releaseSample(CSampleBuffer* buffer) {
    std::erase_if(buffers, [&](const auto& b) { return b.get() == buffer; });
}

CVoice* ClockSoundDevice::allocateVoice(CSampleBuffer* buffer, bool, bool) {
    // The voice plays the sample that owns the buffer.
    int samples = 0, rate = kRate;
    // Only the buffer is passed in, so the length and rate are found by searching the cache for
    // it. Without a match the length stays 0, and such a voice counts as finished while it is not
    // playing.
    for (int i = 0; i < kMaxSamples; ++i) {
        const CSample* s = gSampleCache->getSample(i);
        if (s && s->buffer == buffer) {
            samples = s->length;
            rate = s->format.sampleRate;
        }
    }
    voices.push_back(std::make_unique<ClockVoice>(buffer, samples, rate));
    // Counts voices handed out, not calls of ClockVoice::start.
    ++starts;
    return voices.back().get();
}

void ClockSoundDevice::releaseVoice(CVoice* voice) {
    auto it = std::find_if(voices.begin(), voices.end(), [&](const auto& v) { return v.get() == voice; });
    // A voice the device does not hold is ignored and changes no count.
    if (it == voices.end()) return;
    // Only a voice released before its end counts as stopped; the state is read first because the
    // erase below destroys the voice.
    if (!((*it)->getState() & CVoice::kStateFinished)) ++stops;
    voices.erase(it);
}

// Draws nothing: the formatted text is kept in texts for tests to read, cut to 255 characters.
void ClockSoundDevice::renderText(CDisplayList*, int, int, CBitFont*, unsigned int, unsigned int,
                                  const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    texts.push_back(text);
}

void ClockSoundDevice::setListener(const CVector* position, const CVector*, const CMatrix* m, int index) {
    listenerIndex = index;
    // A null position keeps the last one, whereas a null matrix below clears all nine values.
    if (position) {
        listenerPosition[0] = position->x;
        listenerPosition[1] = position->y;
        listenerPosition[2] = position->z;
    }
    const float none[9] = {};
    // Reads nine floats in a row from m0, which relies on the matrix storing its elements one
    // after another.
    const float* values = m ? &m->m0 : none;
    for (int i = 0; i < 9; ++i) listenerMatrix[i] = values[i];
}

void ClockSoundDevice::advance(float seconds) {
    for (auto& v : voices) v->advance(seconds);
}

// The former device is saved first, and the rig's own is in place before init, so that the engine
// starts up on it.
SoundBankRig::SoundBankRig() : saved(gSoundDevice) {
    gSoundDevice = &device;
    gSound->clearBankPath();
    if (!gSound->init(nullptr, false)) rigFailure("init", "the engine did not start");
}

// The engine is killed while the rig's device is still current, so whatever it releases goes back
// to the device that gave it out.
SoundBankRig::~SoundBankRig() {
    gSound->kill();
    gSoundDevice = saved;
}

// Each cue gets a bank entry and a silent sample cached under the same name. The bank is loaded
// last, so its cues find their samples in the cache and need no files.
void SoundBankRig::load(const std::vector<RigCue>& cues) {
    gSound->stop();
    SnbFile bank;
    bank.channels = defaultSnbChannels();
    for (const RigCue& c : cues) {
        SnbCue cue = simpleSnbCue(c.name, c.name, c.length, c.loop);
        cue.minDist = c.minDist;
        cue.maxDist = c.maxDist;
        cue.fadeOut = c.fadeOut;
        cue.spatial = c.spatial;
        cue.maxInstances = c.maxInstances;
        bank.cues.push_back(cue);
        DynamicString error;
        CStrList warnings;
        // Rounds to the nearest sample: 0.25 seconds gives 8000. A length of 0 still gives one
        // sample, so no sample is empty.
        const int samples = std::max(1, static_cast<int>(c.length * kRate + 0.5f));
        SmpFile smp = silentSmpFile(samples, c.loop);
        smp.length = samples;
        const std::string bytes = buildSmpFile(smp);
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        // Read the header here, so that the sample's data follows.
        if (gSampleCache->cache(in, c.name.c_str(), eSampleCacheStatic, error, warnings) < 0)
            rigFailure(c.name.c_str(), error.c_str());
    }
    const std::string bytes = buildSnbFile(bank);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString error;
    CStrList warnings;
    if (!gSound->loadBinary(in, error, warnings)) rigFailure("bank", error.c_str());
}

void SoundBankRig::process(float seconds) {
    // The clock moves before the engine runs, so a voice that ends within this step is already
    // finished when the engine looks at it.
    device.advance(seconds);
    gSound->process(seconds);
}

const char* describe(CueState state) {
    switch (state) {
    case CueState::kCached:
        return "the samples are cached";
    case CueState::kSampleMissing:
        return "the disc lacks the samples";
    case CueState::kNotInBank:
        return "the bank lacks the cues";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

// A cue absent from the bank is modelled by loading an empty bank. A missing sample needs the full
// load first, so that the bank knows the cue, and then has the cached sample dropped.
void SoundBankRig::loadAs(CueState state, const std::vector<RigCue>& cues) {
    load(state == CueState::kNotInBank ? std::vector<RigCue>{} : cues);
    if (state == CueState::kSampleMissing) dropUnheldSamples();
}

void SoundBankRig::dropUnheldSamples() {
    gSampleCache->removeUnused();
}

// For the cue "horn" the file named is sound\horn.smp, the doubled backslashes being escapes.
std::string SoundBankRig::missingSampleWarning(const std::string& cue) {
    return "Can't cache sound '" + cue + "': Could not find file 'sound\\" + cue + ".smp'";
}

// Keeps the warnings that contain the phrase anywhere, in their order and with repeats, whichever
// cue they name.
std::vector<std::string> SoundBankRig::cueWarnings(const CStrList& warnings) {
    std::vector<std::string> named;
    for (int i = 0; i < warnings.count; ++i)
        if (std::strstr(warnings.get(i), "Can't cache sound '")) named.emplace_back(warnings.get(i));
    return named;
}

int SoundBankRig::find(const char* name) {
    return gSoundCache->find(name);
}

} // namespace testsupport
