// Sound cues owned by actors, driven through the sound engine.

#include "game/SfxData.h"
#include "core/strutil.h"
#include "entity/actor.h"

// Holds one cue and the instance started last: Set picks the name, Start caches the cue when none
// is held and plays it unless the last instance is still active, and the destructor stops what
// still plays.
SFxData::~SFxData() {
    if (instance) instance.stop(false);
}

void SFxData::Set(const char* name) {
    if (!name || __qel_stricmp(name, soundName.c_str()) == 0) return;
    if (instance) instance.stop(false);
    // Start caches only when no cue is held, so the old one has to go here or it would keep
    // playing under the new name.
    sound.release();
    soundName = name;
}

bool SFxData::Cache() {
    return sound.cache(soundName.c_str(), true);
}

bool SFxData::Cache(CStrList& warnings) {
    return sound.cache(soundName.c_str(), warnings);
}

void SFxData::Start(CActor* owner, float volume, float) {
    if (!sound && !Cache()) return;
    if (instance.isActive()) return;
    instance = sound.start(owner->pos.get(), nullptr, nullptr, 0, 0);
    if (!instance) return;
    instance.setVolume(volume);
    instance.setVelocity(owner->getInertialVelocity());
    CMatrix m;
    m.genMatrix(owner->orient.get());
    instance.setOrientation(m);
}

void SFxData::Start(const CVector& position) {
    if (!sound && !Cache()) return;
    if (instance.isActive()) return;
    instance = sound.start(position, nullptr, nullptr, 0, 0);
}

void SFxData::Kill() {
    if (instance) instance.stop(false);
}

bool SFxData::IsActive() const {
    return instance.isActive();
}

void SFxData::SetPosition(const CVector& position) {
    instance.setPosition(position);
}
