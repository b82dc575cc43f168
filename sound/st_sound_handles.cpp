// The sound handles.

#include "sound/st_sound_handles.h"

#include "core/dosio.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "sdk/console_stdio.h"
#include "sound/st_sample.h"
#include "sound/st_sample_cache.h"
#include "sound/st_sound.h"
#include "sound/st_sound_cache.h"
#include "sound/st_sound_engine.h"

#include <initializer_list>
#include <new>

namespace {

// Turns integer handles into samples, cues and playing instances, and gives scripts access to
// them. Handles are resolved afresh on each use against gSampleCache, gSoundCache or gSound, so a
// bad index or an absent cache gives null and the callers fall back to a default. A start goes
// from a cue handle through the engine to an instance handle, whose value joins a slot number and
// an id, so a reused slot is told from its earlier use. Script calls arrive at proxies that unpack
// the arguments and call these functions; the initClass methods register those proxies with the
// virtual machine.
CSample* sampleRecord(int32_t index) {
    return index >= 0 && index < kMaxSamples && gSampleCache ? gSampleCache->getSample(index) : nullptr;
}

// The upper bound is the cache's present cue count, not a constant, so the same index can resolve
// or give null depending on what the cache holds at the time.
CSoundCue* cueRecord(int32_t index) {
    return gSoundCache && index >= 0 && index < gSoundCache->getCueCount() ? gSoundCache->getCue(index)
                                                                           : nullptr;
}

} // namespace

// An index without a record is skipped silently, so counting through an empty handle, or after the
// cache is gone, does nothing.
void SSampleReferences::addReference(int32_t index) {
    if (CSample* s = sampleRecord(index)) s->addReference();
}

void SSampleReferences::removeReference(int32_t index) {
    if (CSample* s = sampleRecord(index)) s->removeReference();
}

void SCueReferences::addReference(int32_t index) {
    if (CSoundCue* c = cueRecord(index)) ++c->referenceCount;
}

// Only the count changes here; a cue is not unloaded when its count reaches zero.
void SCueReferences::removeReference(int32_t index) {
    if (CSoundCue* c = cueRecord(index)) --c->referenceCount;
}

// Tests the range alone, not the cache: a handle that is true here can still dereference to null
// when gSampleCache is absent. The cue handle's test does require its cache.
HSample::operator bool() const {
    return handle >= 0 && handle < kMaxSamples;
}

CSample* HSample::dereference() const {
    return sampleRecord(handle);
}

// Null when the handle has no record, so callers must check before printing. The text belongs to
// the sample's record and must not be kept beyond it.
const char* HSample::getName() const {
    const CSample* s = dereference();
    return s ? s->name.c_str() : nullptr;
}

// A missing sample answers -1, which cannot be mistaken for a real length; the cue version below
// answers 0 instead.
float HSample::getLengthInSeconds() const {
    const CSample* s = dereference();
    return s ? s->samplesToSeconds(s->length) : -1.0f;
}

// --- cues ----------------------------------------------------------------------

HSound::operator bool() const {
    return gSoundCache && handle >= 0 && handle < gSoundCache->getCueCount();
}

CSoundCue* HSound::dereference() const {
    return cueRecord(handle);
}

// With no name or no cache the handle keeps its old value. Once the cache is asked, its answer
// replaces the old value even if the name is unknown, so after a failed lookup the earlier cue is
// lost.
bool HSound::find(const char* name) {
    if (!name || !*name || !gSoundCache) return false;
    *this = gSoundCache->find(name);
    return static_cast<bool>(*this);
}

// Follows the same rule as find: an early refusal leaves the handle as it was, a failed attempt
// overwrites it. An early refusal also leaves error unset, so false does not imply a message. The
// last argument is ignored.
bool HSound::cache(const char* name, String& error, CStrList& warnings, bool) {
    if (!name || !*name || !gSoundCache) return false;
    *this = gSoundCache->cache(name, error, warnings);
    return static_cast<bool>(*this);
}

// Condenses a failure into at most one warning. What the inner call adds to its own list is
// dropped with scratch; only the error text is passed on.
bool HSound::cache(const char* name, CStrList& warnings) {
    FastString error;
    CStrList scratch;
    if (cache(name, error, scratch, true)) return true;
    // A failure is reported only while disk access is allowed and the cache knows the name. A name
    // the cache does not know fails without a message, so the return value is the only sign of it.
    if (!gShouldNotHitTheDisk && gSoundCache && gSoundCache->find(name) >= 0)
        warnings.addf("Can't cache sound '%s': %s", name, error.c_str());
    return false;
}

bool HSound::cache(const char* name, bool) {
    CStrList faults;
    const bool cached = cache(name, faults);
    // The message goes in as an argument rather than as the format, so a percent sign in a sound's
    // name is printed as it stands.
    for (int i = 0; i < faults.count; ++i) consolePrintError("%s\n", faults.get(i));
    return cached;
}

HSoundInstance HSound::start(void* userData, const char* filter, int firstSound, int speakerBits,
                             bool nonSpatial) const {
    if (!gSound) return HSoundInstance();
    HSoundInstance instance = gSound->startSound(*this, filter, firstSound, speakerBits, nonSpatial);
    // No check of the start is needed: a handle that resolves to no instance makes this setter
    // return false and change nothing. The two starts below rely on the same rule.
    instance.setUserData(0, userData);
    return instance;
}

// Takes the position by reference for a sound that stays where it is put. Use the pointer overload
// when the sound should follow a moving vector.
HSoundInstance HSound::start(const CVector& position, void* userData, const char* filter, int firstSound,
                             int speakerBits) const {
    if (!gSound) return HSoundInstance();
    HSoundInstance instance = gSound->startSound(*this, filter, firstSound, speakerBits, false);
    instance.setPosition(position);
    instance.setUserData(0, userData);
    return instance;
}

// Hands the engine the vector's address instead of its value, so the vector must stay valid while
// the instance tracks it. An owner that dies first has to go through the engine's forgetOwner.
HSoundInstance HSound::start(const CVector* position, void* userData, const char* filter, int firstSound,
                             int speakerBits) const {
    if (!gSound) return HSoundInstance();
    HSoundInstance instance = gSound->startSound(*this, filter, firstSound, speakerBits, false);
    instance.setPosition(position);
    instance.setUserData(0, userData);
    return instance;
}

// Zero for a handle without a cue, so a caller that divides by the length must test the handle
// first.
float HSound::getLengthInSeconds() const {
    const CSoundCue* c = dereference();
    return c ? c->length : 0.0f;
}

// False means either a cue that is not a oneshot or no cue at all.
bool HSound::isOneshot() const {
    const CSoundCue* c = dereference();
    return c && c->isOneshot();
}

float HSound::getMinDist() const {
    const CSoundCue* c = dereference();
    return c ? c->getMinDist() : 0.0f;
}

float HSound::getMaxDist() const {
    const CSoundCue* c = dereference();
    return c ? c->getMaxDist() : 0.0f;
}

// --- instances -----------------------------------------------------------------

int32_t HSoundInstance::nextUid = 1;

namespace {

// A handle keeps the slot in its low 12 bits and the id in the upper 20. That leaves room for 4096
// slots, well above the engine's 256; raising kMaxInstances past 4096 would need more bits here.
constexpr uint32_t kSlotBits = 12;
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
// One below 0xFFFFF, the largest id that fits in 20 bits. An id of all ones with slot 0xFFF would
// give 0xFFFFFFFF, which dereference refuses.
constexpr int32_t kLastUid = 0xFFFFE;

} // namespace

// Slot 5 with id 3 gives 3 * 4096 + 5 = 12293, or 0x3005. The slot must lie in 0 to 4095, or its
// bits would run into the id.
HSoundInstance HSoundInstance::generateHandle(int slot) {
    const HSoundInstance h(static_cast<uint32_t>(slot) | static_cast<uint32_t>(nextUid) << kSlotBits);
    // Wraps to 1 rather than 0, because a handle with id 0 is below 4096 and would be refused by
    // dereference. Ids repeat after 1048574 handles, so a very old handle could match again if its
    // slot received the same id.
    if (++nextUid > kLastUid) nextUid = 1;
    return h;
}

CSoundCueInstance* HSoundInstance::dereference() const {
    // A value without an id, or beyond the slots, never reaches a slot.
    if (handle == kInvalidHandle || handle == 0xFFFFFFFFu || handle < (1u << kSlotBits) || !gSound)
        return nullptr;
    CSoundCueInstance* instance = gSound->getInstanceSlot(static_cast<int>(handle & kSlotMask));
    // The whole value is compared, not just the slot. If slot 5 was started as 0x3005 and then
    // reused as 0x4005, the old handle still finds the slot but no longer matches, so it cannot
    // stop or move the newer sound.
    return instance && instance->handle == handle ? instance : nullptr;
}

// Asks for more than a matching slot: an instance can still carry this handle with kActive clear,
// and that counts as not active, although the setters below would still reach it.
bool HSoundInstance::isActive() const {
    const CSoundCueInstance* instance = dereference();
    return instance && (instance->flags & CSoundCueInstance::kActive);
}

// False for a stale handle as well as when the instance itself refuses, as with the other calls
// here that forward to the instance.
bool HSoundInstance::stop(bool immediately) {
    CSoundCueInstance* instance = dereference();
    return instance && instance->stop(immediately);
}

bool HSoundInstance::keyOff() {
    CSoundCueInstance* instance = dereference();
    return instance && instance->keyOff();
}

bool HSoundInstance::setVolume(float volume) {
    CSoundCueInstance* instance = dereference();
    return instance && instance->setVolume(volume);
}

bool HSoundInstance::setFrequency(float frequency) {
    CSoundCueInstance* instance = dereference();
    return instance && instance->setFrequency(frequency);
}

bool HSoundInstance::setPosition(const CVector& position) {
    CSoundCueInstance* instance = dereference();
    return instance && instance->setPosition(position);
}

bool HSoundInstance::setPosition(const CVector* position) {
    CSoundCueInstance* instance = dereference();
    return instance && instance->setPosition(position);
}

bool HSoundInstance::setVelocity(const CVector& velocity) {
    CSoundCueInstance* instance = dereference();
    return instance && instance->setVelocity(velocity);
}

bool HSoundInstance::setOrientation(const CMatrix& orientation) {
    CSoundCueInstance* instance = dereference();
    return instance && instance->setOrientation(orientation);
}

// The first argument is ignored: an instance has a single user data pointer, so a second call
// replaces the first.
bool HSoundInstance::setUserData(int, void* data) {
    CSoundCueInstance* instance = dereference();
    return instance && instance->setUserData(data);
}

bool HSoundInstance::isPlayingSample(const HSample& sample) const {
    const CSoundCueInstance* instance = dereference();
    return instance && instance->isPlayingSample(sample);
}

// A stale handle answers 0, the same as a sound at its very beginning; use isActive to tell them
// apart. The percent and length below behave alike.
float HSoundInstance::getPlaybackTime() const {
    const CSoundCueInstance* instance = dereference();
    return instance ? instance->getPlaybackTime() : 0.0f;
}

float HSoundInstance::getPlaybackPercent() const {
    const CSoundCueInstance* instance = dereference();
    return instance ? instance->getPlaybackPercent() : 0.0f;
}

float HSoundInstance::getLengthInSeconds() const {
    const CSoundCueInstance* instance = dereference();
    return instance ? instance->getLengthInSeconds() : 0.0f;
}

// --- the functions scripts call --------------------------------------------------

void SSfxInfo::reset() {
    // Clearing the flags as well as the position makes a fresh description start without one, and
    // without a name startSfxInfo refuses it.
    name = nullptr;
    flags = 0;
    speakerBits = 0;
    position = nullptr;
    userData = nullptr;
}

namespace {

// A script's sound handle and back.
int scriptHandle(const HSoundInstance& instance) {
    // The bits are kept, not the sign: ids from 0x80000 up set the top bit, so a live handle can
    // be negative in a script. Scripts must not test for a value greater than zero.
    return static_cast<int>(instance.get());
}

HSoundInstance fromScript(int handle) {
    return HSoundInstance(static_cast<uint32_t>(handle));
}

} // namespace

bool cacheSfx(const char* name) {
    HSound sound;
    return sound.cache(name, true);
}

// Zero means that the name was not found. If the name is found but the engine is absent, the
// script gets the value of an empty instance handle instead.
int startSfx(const char* name) {
    HSound sound;
    if (!sound.find(name)) return 0;
    return scriptHandle(sound.start(nullptr));
}

int startSfxSpatialized(const char* name, CVector position) {
    HSound sound;
    if (!sound.find(name)) return 0;
    return scriptHandle(sound.start(position, nullptr));
}

// The vector is read after this call returns, so the script must keep it alive while the sound
// plays.
int startSfxTracked(const char* name, CVector* position, void* data) {
    HSound sound;
    if (!sound.find(name)) return 0;
    return scriptHandle(sound.start(static_cast<const CVector*>(position), data));
}

// Spatialized is tried first, then tracked, then a start without a position. A spatialized start
// passes no user data even if the description holds some; only the tracked one does.
int startSfxInfo(SSfxInfo* info) {
    HSound sound;
    if (!info || !info->name || !sound.find(info->name)) return 0;
    const int speakers = info->speakerBits;
    // A spatialized description without a position has nothing to copy: it
    // plays where the cue plays without one.
    if ((info->flags & SSfxInfo::kSpatialized) && info->position)
        return scriptHandle(sound.start(*info->position.get(), nullptr, nullptr, 0, speakers));
    // Here the address is passed on, where the branch above passes the vector itself, so later
    // moves of the vector carry over to the sound.
    if (info->flags & SSfxInfo::kTracked)
        return scriptHandle(sound.start(static_cast<const CVector*>(info->position.get()),
                                        info->userData.get(), nullptr, 0, speakers));
    // The integer in third place selects the overload without a position; the final false is its
    // nonSpatial argument.
    return scriptHandle(sound.start(nullptr, nullptr, 0, speakers, false));
}

void setSfxSpatializedInfo(SSfxInfo* info, CVector* position) {
    if (!info) return;
    // Only the address is stored. The vector is read when startSfxInfo runs, so it must live until
    // then, and changes made in between count.
    info->position = position;
    // Each of the two setters sets its own flag and clears the other's, so the last one called
    // decides how the sound starts.
    info->flags = (info->flags | SSfxInfo::kSpatialized) & ~SSfxInfo::kTracked;
}

void setSfxTrackedInfo(SSfxInfo* info, CVector* position, void* data) {
    if (!info) return;
    info->position = position;
    info->userData = data;
    info->flags = (info->flags | SSfxInfo::kTracked) & ~SSfxInfo::kSpatialized;
}

bool isSfxActive(int handle) {
    return fromScript(handle).isActive();
}

// --- script bindings -------------------------------------------------------------

namespace {

using VM = VeskaVirtualMachine;

void raise(const char* message) {
    VM::nativeFunctionException(message, eProcessTickNativeException);
}

// Turns a null character pointer into an empty string, so the functions called from the proxies
// get a valid pointer from script strings.
const char* text(const String& s) {
    return s.c_str() ? s.c_str() : "";
}

// Script memory holds no value before its constructor: nothing is released
// there.
template <typename T>
void constructor_proxy(void* block) {
    VeskaArgs args(block);
    if (T* object = args.object<T>()) new (object) T();
}

// The script's memory outlives its objects, so their ends are written into it
// as values (a destructor's own stores may be dropped): a cue handle drops its
// reference and becomes empty, an instance handle becomes empty and leaves
// its sound playing, a description keeps what it holds.
void endInScript(HSound& sound) {
    sound.release();
}

void endInScript(HSoundInstance& instance) {
    instance = HSoundInstance();
}

void endInScript(SSfxInfo&) {}

// The overload of endInScript is chosen by the object's type, so each class passed to
// exportScriptClass needs one of its own, declared above this template.
template <typename T>
void destructor_proxy(void* block) {
    VeskaArgs args(block);
    if (T* object = args.object<T>()) endInScript(*object);
}

// The getters take no index, so the order of the calls decides which value each one reads: the
// result's address, the object, then the arguments as listed in the prototype. Changing a
// prototype means changing this order too.
void HSound_cache_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    HSound* h = args.object<HSound>();
    const String& name = args.getString();
    if (!h) raise("HSound::cache - called on a NULL object");
    // Runs even after the exception was raised, so the script's result is written as false; the
    // test of h keeps the null object from being used.
    VeskaArgs::setBool(result, h && h->cache(text(name), true));
}

void HSound_release_proxy(void* block) {
    VeskaArgs args(block);
    HSound* h = args.object<HSound>();
    if (!h) return raise("HSound::release - called on a NULL object");
    h->release();
}

// With a position the sound tracks the script's own vector, which must outlive it; without one it
// starts unpositioned. The handle's earlier value is overwritten without stopping its sound, which
// then plays on unless another handle still refers to it.
void HSoundInstance_start_proxy(void* block) {
    VeskaArgs args(block);
    HSoundInstance* h = args.object<HSoundInstance>();
    const HSound* sound = args.getReference<HSound>();
    const CVector* position = args.getReference<CVector>();
    if (!h || !sound) return raise("HSoundInstance::start - called on a NULL object");
    *h = position ? sound->start(position, nullptr) : sound->start(nullptr);
}

void HSoundInstance_stop_proxy(void* block) {
    VeskaArgs args(block);
    HSoundInstance* h = args.object<HSoundInstance>();
    if (!h) return raise("HSoundInstance::stop - called on a NULL object");
    h->stop(false);
}

void SoundGlobals_cacheSfx_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    VeskaArgs::setBool(result, cacheSfx(text(args.getString())));
}

void SoundGlobals_startSfx_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    VeskaArgs::setInt(result, startSfx(text(args.getString())));
}

void SoundGlobals_startSfxSpatialized_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    // Read in a statement of its own because C++ does not fix the order in which a call's
    // arguments are evaluated; inside the call below, the vector could be read before the name.
    const String& name = args.getString();
    VeskaArgs::setInt(result, startSfxSpatialized(text(name), args.getVector()));
}

void SoundGlobals_startSfxTracked_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    const String& name = args.getString();
    CVector* position = args.getReference<CVector>();
    void* data = args.getReference<void>();
    VeskaArgs::setInt(result, startSfxTracked(text(name), position, data));
}

void SoundGlobals_startSfxInfo_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    VeskaArgs::setInt(result, startSfxInfo(args.getReference<SSfxInfo>()));
}

void SoundGlobals_setSfxInfo_proxy(void* block) {
    VeskaArgs args(block);
    SSfxInfo* info = args.getReference<SSfxInfo>();
    const String& name = args.getString();
    if (!info) return;
    // Drops flags, position, user data and speaker bits, so scripts must call setSfxInfo before
    // the other functions that fill the description; called later, it would undo them.
    info->reset();
    info->name = name.c_str();
}

void SoundGlobals_setSfxSpatializedInfo_proxy(void* block) {
    VeskaArgs args(block);
    SSfxInfo* info = args.getReference<SSfxInfo>();
    setSfxSpatializedInfo(info, args.getReference<CVector>());
}

void SoundGlobals_setSfxTrackedInfo_proxy(void* block) {
    VeskaArgs args(block);
    SSfxInfo* info = args.getReference<SSfxInfo>();
    CVector* position = args.getReference<CVector>();
    setSfxTrackedInfo(info, position, args.getReference<void>());
}

void SoundGlobals_addSfxControllerSpeakerInfo_proxy(void* block) {
    VeskaArgs args(block);
    SSfxInfo* info = args.getReference<SSfxInfo>();
    const int32_t speakers = args.getInt();
    // Speakers add up over several calls, and the remove function below clears only the bits it is
    // given.
    if (info) info->speakerBits |= speakers;
}

void SoundGlobals_removeSfxControllerSpeakerInfo_proxy(void* block) {
    VeskaArgs args(block);
    SSfxInfo* info = args.getReference<SSfxInfo>();
    const int32_t speakers = args.getInt();
    if (info) info->speakerBits &= ~speakers;
}

void SoundGlobals_killSfx_proxy(void* block) {
    VeskaArgs args(block);
    // Asks for a stop that is not immediate. A handle whose sound has already ended resolves to
    // nothing, so killing it twice does no harm to a newer sound in the same slot.
    fromScript(args.getInt()).stop(false);
}

void SoundGlobals_isSfxActive_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    VeskaArgs::setBool(result, isSfxActive(args.getInt()));
}

// setMusic and setAmbience: the engine's change, always answered true.
template <void (CSoundEngine::*change)(const char*)>
void SoundGlobals_setTrack_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    const String& name = args.getString();
    // Without an engine the request is dropped, yet the script still receives true, so the answer
    // says nothing about whether the track changed.
    if (gSound) (gSound->*change)(text(name));
    VeskaArgs::setBool(result, true);
}

void SoundGlobals_cacheSfxEventGroup_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    VeskaArgs::setInt(result, 0);
}

// Pairs a prototype in script syntax with the proxy that unpacks it. The compiler cannot check one
// against the other: the types and order in the text must match what the proxy reads.
struct SNativeFunction {
    const char* prototype;
    void (*proxy)(void*);
};

// A script class of its own size with its constructor, destructor and the
// other methods given.
template <typename T>
void exportScriptClass(const char* name, std::initializer_list<SNativeFunction> methods = {}) {
    // The script object is given the C++ size because the proxies treat its memory as a T;
    // constructor_proxy builds the T in place there.
    VM::exportClass(name, nullptr, sizeof(T));
    VM::exportNativeFunction(name, "void constructor()", constructor_proxy<T>);
    VM::exportNativeFunction(name, "void destructor()", destructor_proxy<T>);
    for (const SNativeFunction& m : methods) VM::exportNativeFunction(name, m.prototype, m.proxy);
}

} // namespace

void HSound::initClass() {
    exportScriptClass<HSound>("HSound", {
                                            {"bool cache(String name)", HSound_cache_proxy},
                                            {"void release()", HSound_release_proxy},
                                        });
}

void HSoundInstance::initClass() {
    exportScriptClass<HSoundInstance>(
        "HSoundInstance", {
                              {"void start(@HSound handle, @Vector pos = NULL)", HSoundInstance_start_proxy},
                              {"void stop()", HSoundInstance_stop_proxy},
                          });
}

void SSfxInfo::initClass() {
    // No methods are given: scripts fill and start a description through the global functions
    // registered below.
    exportScriptClass<SSfxInfo>("SSfxInfo");
}

void SoundGlobals::initClass() {
    // Both names occur in the prototypes below, so they are declared before any function that
    // mentions them is exported.
    VM::forwardDeclareClass("CVector");
    VM::forwardDeclareClass("SSfxInfo");
    VM::exportEnum("EControllerSpeaker");
    // The numbers come from the C++ enum, so script and engine agree on the bits; a new speaker
    // needs a row here before scripts can name it.
    const struct {
        const char* name;
        EControllerSpeaker value;
    } speakers[] = {
        {"eControllerSpeaker_None", eControllerSpeaker_None},
        {"eControllerSpeaker_1", eControllerSpeaker_1},
        {"eControllerSpeaker_2", eControllerSpeaker_2},
        {"eControllerSpeaker_3", eControllerSpeaker_3},
        {"eControllerSpeaker_4", eControllerSpeaker_4},
        {"eControllerSpeaker_Only", eControllerSpeaker_Only},
    };
    for (const auto& s : speakers) VM::exportEnumValue("EControllerSpeaker", s.name, s.value);
    const SNativeFunction functions[] = {
        {"bool cacheSfx(string name)", SoundGlobals_cacheSfx_proxy},
        {"int startSfx(string name)", SoundGlobals_startSfx_proxy},
        {"int startSfxSpatialized(string name, vector pos)", SoundGlobals_startSfxSpatialized_proxy},
        {"int startSfxTracked(string name, @CVector pos, @void data)", SoundGlobals_startSfxTracked_proxy},
        {"int startSfxInfo(@SSfxInfo info)", SoundGlobals_startSfxInfo_proxy},
        {"void setSfxInfo(@SSfxInfo info, string name)", SoundGlobals_setSfxInfo_proxy},
        {"void setSfxSpatializedInfo(@SSfxInfo info, @CVector pos)",
         SoundGlobals_setSfxSpatializedInfo_proxy},
        {"void setSfxTrackedInfo(@SSfxInfo info, @CVector pos, @void data)",
         SoundGlobals_setSfxTrackedInfo_proxy},
        {"void addSfxControllerSpeakerInfo(@SSfxInfo info, EControllerSpeaker s)",
         SoundGlobals_addSfxControllerSpeakerInfo_proxy},
        {"void removeSfxControllerSpeakerInfo(@SSfxInfo info, EControllerSpeaker s)",
         SoundGlobals_removeSfxControllerSpeakerInfo_proxy},
        {"void killSfx(int handle)", SoundGlobals_killSfx_proxy},
        {"bool isSfxActive(int handle)", SoundGlobals_isSfxActive_proxy},
        {"bool setMusic(string name)", SoundGlobals_setTrack_proxy<&CSoundEngine::setMusic>},
        {"bool setAmbience(string name)", SoundGlobals_setTrack_proxy<&CSoundEngine::setAmbience>},
        {"int cacheSfxEventGroup(string name)", SoundGlobals_cacheSfxEventGroup_proxy},
    };
    // No class name is passed, which makes these global functions; their proxies accordingly read
    // no object before the arguments.
    for (const SNativeFunction& f : functions) VM::exportNativeFunction(nullptr, f.prototype, f.proxy);
}
