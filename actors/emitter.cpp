// Particle emitter actors.

#include "actors/emitter.h"

#include "collision/collide_main.h"
#include "core/mathutil.h"
#include "core/reader_writer.h"
#include "core/strlist.h"
#include "core/strutil.h"
#include "entity/entity_replication.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "particles/particle_fx.h"
#include "render/display_list.h"
#include "render/light_info.h"
#include "sdk/os.h"

namespace {

// Display-list test flags of the emitter's box, and the scene bits that count
// as seen.
constexpr int kVisibilityFlags = 0x42;
// One bit in common with the box test's result is enough for the emitter to count as seen this
// frame.
constexpr int kSeenBits = 0x807;

// A string may hold a null pointer. Mapping it to "" lets callers test the first character for "no
// name given" and hand the result to %s.
const char* text(const String& s) {
    return s.c_str() ? s.c_str() : "";
}

// A script call on a null reference raises a script exception and returns before anything is
// touched; the two proxies below follow the same pattern.
void CEmitter_start_proxy(void* block) {
    VeskaArgs args(block);
    CEmitter* emitter = args.object<CEmitter>();
    if (!emitter) return veskaNullObjectException("CEmitter", "start");
    emitter->activate(true);
}

void CEmitter_kill_proxy(void* block) {
    VeskaArgs args(block);
    CEmitter* emitter = args.object<CEmitter>();
    if (!emitter) return veskaNullObjectException("CEmitter", "kill");
    emitter->activate(false);
}

// Unlike kill, which cuts a repeating effect off at once, release lets the live particles die out.
void CEmitter_release_proxy(void* block) {
    VeskaArgs args(block);
    CEmitter* emitter = args.object<CEmitter>();
    if (!emitter) return veskaNullObjectException("CEmitter", "release");
    emitter->releaseEffects();
}

} // namespace

int CEmitter::fileVersion = 32;
CEntityClassType CEmitter::registryEntry("CEmitter", &CEmitter::create, &CEmitter::fileVersion, 32,
                                         &CActor::registryEntry, sizeof(CEmitter));

CEmitter::CEmitter() = default;

CEmitter::~CEmitter() {
    // An effect started without a time limit would go on running with nobody left to end it, so it
    // is killed before the handle is lost.
    killEffect();
    // A sound following the emitter's position must not outlive it.
    stopSound();
    // The instance is dropped before the cached sound it was started from is released.
    soundInstance = HSoundInstance();
    sound.release();
}

void CEmitter::initClass(CEntityClassTypeRegistry* registry) {
    using P = CEntityProperty;
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    auto member = [&](P::EDataType kind, const char* label, const char* tag, unsigned offset, int size) {
        t.add(kind, label, tag, offset, true, size);
    };
    // The network warp is inactive; the row is kept for the class's table.
    member(P::eDataTypeRPC, "None", "CEmitter_CRPC_warpTo", ENTITY_MEMBER_OFFSET(CEmitter, emitterWarpToRPC),
           CRPC_warpTo::kPayloadSize);
    // The tag is the name a property is stored under and the offset says where its value lands, so
    // renaming a tag cuts off data that uses the old one.
    member(P::eDataTypeString, "Effect", "fxName", ENTITY_MEMBER_OFFSET(CEmitter, fxName),
           sizeof(DynamicString));
    member(P::eDataTypeInt, "Type", "emitterActiveType", ENTITY_MEMBER_OFFSET(CEmitter, emitterActiveType),
           4);
    member(P::eDataTypeInt, "Current State", "emitterState", ENTITY_MEMBER_OFFSET(CEmitter, emitterState), 4);
    member(P::eDataTypeInt, "Active (Master on/off)", "emitterActive",
           ENTITY_MEMBER_OFFSET(CEmitter, emitterActive), 4);
    member(P::eDataTypeFloat, "Min emit time", "minEmitTime", ENTITY_MEMBER_OFFSET(CEmitter, minEmitTime), 4);
    member(P::eDataTypeFloat, "Max emit time", "maxEmitTime", ENTITY_MEMBER_OFFSET(CEmitter, maxEmitTime), 4);
    member(P::eDataTypeFloat, "Min wait time", "minWaitTime", ENTITY_MEMBER_OFFSET(CEmitter, minWaitTime), 4);
    member(P::eDataTypeFloat, "Max wait time", "maxWaitTime", ENTITY_MEMBER_OFFSET(CEmitter, maxWaitTime), 4);
    member(P::eDataTypeInt, "Add Glow ?", "addGlow", ENTITY_MEMBER_OFFSET(CEmitter, addGlow), 4);
    member(P::eDataTypeFloat, "Glow radius", "glowRadius", ENTITY_MEMBER_OFFSET(CEmitter, glowRadius), 4);
    member(P::eDataTypeInt, "Should Flicker ?", "shouldFlicker",
           ENTITY_MEMBER_OFFSET(CEmitter, shouldFlicker), 4);
    member(P::eDataTypeInt, "Range to flicker", "flickerAmount",
           ENTITY_MEMBER_OFFSET(CEmitter, flickerAmount), 4);
    member(P::eDataTypeUnsigned, "Start color", "startColor", ENTITY_MEMBER_OFFSET(CEmitter, startColor), 4);
    member(P::eDataTypeUnsigned, "End color", "endColor", ENTITY_MEMBER_OFFSET(CEmitter, endColor), 4);
    member(P::eDataTypeUnsigned, "Current color", "currentColor",
           ENTITY_MEMBER_OFFSET(CEmitter, currentColor), 4);
    member(P::eDataTypeString, "Sound", "soundName", ENTITY_MEMBER_OFFSET(CEmitter, soundName),
           sizeof(DynamicString));

    using VM = VeskaVirtualMachine;
    VM::exportClass("CEmitter", "CActor", -1);
    VM::exportNativeFunction("CEmitter", "void start()", CEmitter_start_proxy);
    VM::exportNativeFunction("CEmitter", "void kill()", CEmitter_kill_proxy);
    VM::exportNativeFunction("CEmitter", "void release()", CEmitter_release_proxy);
}

// Data written under the old tag lands in the same field as "soundName". The match ignores case,
// and a null tag goes straight to the base class.
bool CEmitter::readPropertyText(const char* tag, CInStream& value, String& error) {
    // The older name of the sound.
    if (tag && __qel_stricmp(tag, "wavName") == 0) return CRWBase::readText_String(value, &soundName, error);
    return CActor::readPropertyText(tag, value, error);
}

bool CEmitter::setup(String& error, CStrList& warnings) {
    if (!CActor::setup(error, warnings)) return false;
    // The first burst lasts the full maximum, not a random time, because the state starts at 1
    // without a call to activate.
    emitTimer = maxEmitTime;
    // An empty name means no effect and is no error, but a named effect that can't be cached fails
    // the set-up.
    if (text(fxName)[0] && !gFx->cacheEffect(text(fxName), error, warnings)) return false;
    CBoundingBox3D box;
    box.min = CVector(-kHalfSize, -kHalfSize, -kHalfSize);
    box.max = CVector(kHalfSize, kHalfSize, kHalfSize);
    setBoundingBox(box);
    // Set-up may run on an emitter that is already playing, so whatever it left running is ended
    // first.
    killEffect();
    stopSound();
    soundInstance = HSoundInstance();
    setProcessRadius(kProcessRadius);
    // Caching the sound can only add warnings; its outcome doesn't fail the set-up.
    if (text(soundName)[0]) sound.cache(text(soundName), warnings);
    error = "";
    OSReport("Emitter %s: type %d, effect '%s', sound '%s'\n", getName(), emitterActiveType, text(fxName),
             text(soundName));
    return true;
}

// --- effects and sound -------------------------------------------------------------------------

bool CEmitter::isEffectAlive() const {
    // A handle that isn't zero proves nothing by itself, since the effect may have run out on its
    // own; the particle system has to be asked too.
    return effectHandle != 0 && gFx->isEffectActive(effectHandle);
}

// Zero stands for "no effect", so calling this again does nothing.
void CEmitter::killEffect() {
    if (effectHandle != 0) gFx->killEffect(effectHandle);
    effectHandle = 0;
}

void CEmitter::stopSound() {
    if (soundInstance.isActive()) soundInstance.stop(true);
}

// Called every frame by continuous emitters: a sound that has ended is started again, while one
// still playing is left alone.
void CEmitter::startSoundHere() {
    if (sound && !soundInstance.isActive()) soundInstance = sound.start(pos.get(), this);
}

void CEmitter::startMyEffect() {
    effectHandle = gFx->startEffect(text(fxName), 0);
    gFx->setEffectPositionAndOrientation(effectHandle, pos.get(), orient.get());
}

// A duration of 0 sets no end, so the effect runs until killEffect or releaseEffects ends it.
void CEmitter::startMyEffectForever() {
    startMyEffect();
    gFx->setEffectDuration(effectHandle, 0.0f);
}

// Both script calls and process come through here, the latter at the ends of bursts and waits.
// Switching on draws a new emit time but keeps a sound or effect that is still playing.
void CEmitter::activate(bool on) {
    if (!on) {
        emitTimer = 0.0f;
        emitterState = 0;
        emitterActive = 0;
        // A one-shot keeps its sound and effect. Clearing its handle below only lets go of the
        // effect, which from then on can't be moved or killed from here.
        if (emitterActiveType != eTypeOneShot) {
            stopSound();
            killEffect();
        }
        // A one-shot effect plays out on its own.
        effectHandle = 0;
        return;
    }
    emitterActive = 1;
    emitTimer = fRand(minEmitTime, maxEmitTime);
    emitterState = 1;
    if (sound && !soundInstance.isActive()) {
        if (emitterActiveType == eTypeOneShot) {
            // Passing the address lets the sound follow the emitter. It is needed because
            // emitterActive is cleared next, so process no longer updates the sound's position.
            soundInstance = sound.start(&pos.get(), this);
            // Starting either the sound or the effect uses up the one shot. With neither, as for a
            // lone glow, emitterActive stays 1 and process times the burst.
            emitterActive = 0;
        } else {
            soundInstance = sound.start(pos.get(), this);
        }
    }
    if (text(fxName)[0] && !isEffectAlive()) {
        if (emitterActiveType == eTypeOneShot) {
            startMyEffect();
            emitterActive = 0;
        } else {
            startMyEffectForever();
        }
    }
}

void CEmitter::releaseEffects() {
    emitTimer = 0.0f;
    emitterState = 0;
    emitterActive = 0;
    if (emitterActiveType != eTypeOneShot) {
        stopSound();
        if (effectHandle != 0) gFx->releaseEffect(effectHandle);
    }
    // The handle must be cleared here: the next process call finds the emitter off and calls
    // killEffect, which would otherwise cut the dying effect short.
    effectHandle = 0;
}

// Each channel takes a random step from its current value, not from the start colour, and is then
// held between the two bounds. With low 0x40, high 0x80, current 0x7F and a step of +50, the
// result is 0x80. Equal start and end colours therefore give a steady glow. Alpha is always full.
void CEmitter::flicker() {
    uint32_t colour = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int low = static_cast<int>((startColor >> shift) & 0xFF);
        const int high = static_cast<int>((endColor >> shift) & 0xFF);
        int v = static_cast<int>((currentColor >> shift) & 0xFF) + iRand(-flickerAmount, flickerAmount);
        // The low bound first, then the high one: crossed bounds keep the
        // start bound for values below it and the end bound otherwise.
        if (v < low)
            v = low;
        else if (v > high)
            v = high;
        colour |= static_cast<uint32_t>(v & 0xFF) << shift;
    }
    currentColor = colour;
}

// --- the frame ---------------------------------------------------------------------------------

void CEmitter::process(float dt) {
    // The switch only decides whether the emitter is on this frame and moves its timers; the block
    // after it brings glow, effect and sound into line with that answer.
    bool on = false;
    if (emitterActive != 1) {
        emitterState = 0;
    } else {
        emitTimer -= dt;
        switch (emitterActiveType) {
        case eTypeOneShot:
            // With no maximum time the emitter is on for one single frame: the state is read and
            // then cleared.
            if (maxEmitTime == 0.0f) {
                on = emitterState == 1;
                emitterState = 0;
            } else if (emitTimer > 0.0f) {
                emitterState = 1;
                on = true;
            } else {
                activate(false);
            }
            break;
        case eTypeIntermittent:
            if (emitterState == 1) {
                if (emitTimer > 0.0f) {
                    on = true;
                } else {
                    activate(false);
                    // activate(false) has just cleared the master switch. Without setting it again
                    // the wait would never be counted down and no further burst would come.
                    emitterActive = 1;
                    waitTimer = fRand(minWaitTime, maxWaitTime);
                }
            } else {
                waitTimer -= dt;
                if (waitTimer <= 0.0f) {
                    // This draws the next emit time. With emit times fixed at 2 seconds and waits
                    // at 3, the emitter runs 2 on, 3 off, over and over.
                    activate(true);
                    on = true;
                }
            }
            break;
        case eTypeContinuous:
            startSoundHere();
            emitterState = 1;
            on = true;
            break;
        default:
            break;
        }
    }

    if (on) {
        if (addGlow) {
            if (shouldFlicker) flicker();
            const CVector here = pos.get();
            // A glow is queued for one frame only, so it is added again on every frame the emitter
            // is on.
            if (gDynamicLightQueue)
                gDynamicLightQueue->addGlowNextFrame(&here, glowRadius, currentColor, 0, 0, 1);
        }
        if (text(fxName)[0] && !isEffectAlive()) {
            if (emitterActiveType == eTypeOneShot)
                startMyEffect();
            else
                startMyEffectForever();
        }
        // Repeating sounds were started at a fixed point, so they are carried along here.
        soundInstance.setPosition(pos.get());
    } else if (emitterActiveType != eTypeOneShot) {
        // Also reached when the master switch is off. Once both are silent, these calls do
        // nothing.
        stopSound();
        killEffect();
    }
}

void CEmitter::stopProcessing(EStopProcessingReason reason) {
    CActor::stopProcessing(reason);
    // State and master switch are left as they are, so a continuous emitter starts its effect and
    // sound again when process next runs.
    killEffect();
    stopSound();
}

// A live effect keeps its own copy of the place, so it is moved along with the actor.
void CEmitter::setPos(const CVector* p, const CMatrix* m) {
    CActor::setPos(p, m);
    if (text(fxName)[0] && isEffectAlive())
        gFx->setEffectPositionAndOrientation(effectHandle, pos.get(), orient.get());
}

void CEmitter::warpTo(const CVector& p, const CMatrix& m) {
    {
        // The network call, which sends nothing while the network reports
        // one participant.
        CReplicationLock lock;
        emitterWarpToRPC.exec_remote(p, m);
    }
    // The lock's scope has ended, so the local move runs outside it.
    CActor::warpTo(p, m);
}

CDisplayListNode* CEmitter::addToDisplayList(CDisplayList& list) {
    instance(list);
    // The box test serves only to record that the emitter was in view; no node is added.
    if (list.checkBox(boundingBox, kVisibilityFlags) & kSeenBits) updateLastFrameNumberVisible();
    list.popInstance();
    return nullptr;
}

bool CEmitter::collideWithMe(CCollisionInfo& query) {
    // Other queries pass through the emitter as if it weren't there.
    if (query.purpose != kQueryBox) return false;
    return collideWithMyBoundingBox(query);
}
