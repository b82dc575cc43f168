// Characters: hit points and damage, dying and death, spawning, the per-frame
// countdowns, the rag-doll soft body and the cloth of clothes and hair.

#include <cstdio>

#include "animation/bonesim.h"
#include "animation/character_info.h"
#include "animation/skeleton_model.h"
#include "characters/ai_controller_base.h"
#include "characters/character.h"
#include "core/run.h"
#include "core/strlist.h"
#include "entity/game_base.h"
#include "entity/gamesys.h"
#include "physics/collision_kernel.h"
#include "physics/joint.h"
#include "physics/softbody.h"
#include "physics/velocity.h"

namespace {

bool isHeroCharacter(const CCharacter* c) {
    return gGameBase && gGameBase->isHero(c);
}

// Damage that hits an invulnerable character comes back marked as refused.
constexpr int32_t kDamageTypeRefused = 107;
// Damage that takes a character out of the game.
constexpr int32_t kDamageTypeDisable = 106;

} // namespace

// --- hit points and damage ---------------------------------------------------------------

bool CCharacter::getHurt(SDamageInfo& damage) {
    // An invulnerable character leaves before CActor::getHurt runs. The record itself carries the
    // answer back: both strengths are 0 and the type says refused, so a caller that reads the
    // record after the call sees the changed values.
    if (invulnerableFlag) {
        damage.strength = 0.0f;
        damage.continuousStrength = 0.0f;
        damage.damageType = kDamageTypeRefused;
        return false;
    }
    // One attack hurts a character once: a repeat arrives with no strength.
    if (gGameBase && !gGameBase->actorDamagedByAttack(this, damage.attackId)) damage.strength = 0.0f;
    // A repeated attack still goes through here with strength 0, because only strength was cleared
    // above; continuousStrength keeps its value. When the base class returns false, neither the
    // animation nor the enabled state is touched.
    if (!CActor::getHurt(damage)) return false;
    // Damage that was accepted breaks up a synchronized animation. Both branches give script
    // animation -1 to the host of the pair: syncHost if this character is the guest, otherwise
    // this character. The guest is the one told to stop syncing.
    if (syncHost) {
        syncHost->setScriptAnimation(-1, 0);
        stopSyncingAnimation();
    } else if (syncGuest) {
        syncGuest->stopSyncingAnimation();
        setScriptAnimation(-1, 0);
    }
    if (damage.damageType == kDamageTypeDisable) {
        if (gGameBase) gGameBase->enableActor(this, false);
        damage.reserved = 0; // the record's flag word
    }
    return true;
}

void CCharacter::setHitPoints(float value) {
    // There is a floor of 0 but no cap here, so a value above maxHitPoints is stored as it is.
    hitPoints = value < 0.0f ? 0.0f : value;
}

int CCharacter::getDeadState() {
    // A disabled character reports 2, the same as a dead one, whatever the deadState field holds.
    // Code that needs the stored value, such as shouldIDieNow, reads the field directly.
    return isEnabled() ? deadState : 2;
}

// Returns true just on the call that takes the character from state 0 to 2. State 1 is a delayed
// death: it waits here until updateTimers has run deathDelay down, then becomes 2 and returns
// false.
bool CCharacter::shouldIDieNow() {
    if (deadState == 2 || hitPoints > 0.0f) return false;
    if (deadState == 0) {
        dieNow();
        if (isHeroCharacter(this)) deathDelay = 0.5f;
        setDeadState(2);
        return true;
    }
    if (deadState == 1 && deathDelay <= 0.0f) setDeadState(2);
    return false;
}

void CCharacter::dieNow() {
    dropEverything();
    hitPoints = 0.0f;
    callEventCommandPassingThis(deathEvent);
}

// State 2 is set before dieNow, so whatever the death event starts already finds the character
// dead. It also makes a later shouldIDieNow return at its first test, so dieNow does not run a
// second time from there.
void CCharacter::instantDeath() {
    hitPoints = 0.0f;
    setDeadState(2);
    dieNow();
}

// The answer is 1 for the actor this character's AI has as its victim, and 2 for everyone else,
// including a null actor and the case without a controller.
int CCharacter::getAlliance(CActor* other) {
    return aiController && other && aiController->victim.victim == other ? 1 : 2;
}

// --- spawning ------------------------------------------------------------------------------

bool CCharacter::canSpawn() {
    return spawnType != 0 && !isHeroCharacter(this);
}

void CCharacter::spawn(const CVector& position, const CEulerAngles& orientation) {
    // Placed here for every character; a subclass may place it again.
    warpToEulerAngles(position, orientation);
    // The character is warped first and then attached again, so attachActor works from the spawn
    // position.
    if (attachParent) attachParent->attachActor(this);
    init();
    // Actors already in the hands at spawn time are told who carries them. One that names a
    // different carrier is reported as an error, since two characters would then claim the same
    // object.
    for (int hand = 0; hand < carryHandCount; ++hand) {
        CActor* carried = carryHands[hand].carriedActor;
        if (!carried) continue;
        CActor* carrier = carried->whoIsCarryingMe();
        if (!carrier) {
            carried->startBeingCarried(this);
        } else if (carrier != this) {
            GTFO("%s is carrying %s, but %s thinks it is being carried by %s", getName(), carried->getName(),
                 carried->getName(), carrier->getName());
        }
    }
    CStrList warnings;
    verifyCapsuleSetup(warnings);
    setBox();
    invulnerableFlag = 0;
    aliveFlag = true;
    // The pair of calls rebuilds the ignore list. Switching off empties it and sets the flag;
    // switching on then really changes the state and collects the characters that overlap the
    // spawn place. A lone call with false would return at once if collision was already on.
    disableCharacterCollision(true);
    disableCharacterCollision(false);
    spawnType = 1;
    if (softBody) softBody->stopSBS();
    // This comes after init, so a maxHitPoints that init changes is the one used.
    hitPoints = maxHitPoints;
    CDeformableModelInstance* model = getDFMInstancePtr();
    // A character without a skeleton has nothing to play.
    if (model && model->hasSkeleton()) setAnimation(getAni(0), 0.0f, -1.0f, 0);
    if (charInfo && charInfoVariant && model) {
        DynamicString error;
        charInfo->setupVariantModelInstance(charInfoVariant, model, error);
    }
}

void CCharacter::unspawn() {
    if (gGameBase) gGameBase->enableActor(this, false);
}

// --- timers --------------------------------------------------------------------------------

void CCharacter::updateTimers(float dt) {
    decrementTimer(navigationHoldTime, dt);
    decrementTimer(countdown, dt);
    // Two of these countdowns are conditional: aiNodeTimer runs only in node state 2, and a
    // scriptWalkTimer of -1 or less is left alone.
    if (aiNodeState == 2) decrementTimer(aiNodeTimer, dt);
    if (scriptWalkTimer > -1.0f) decrementTimer(scriptWalkTimer, dt);
    decrementTimer(impactCooldown, dt);
    // The death delay starts counting once the rag-doll has come to rest, so a body that is still
    // tumbling stays in state 1. Without a soft body it counts from the start.
    if (deadState == 1 && (!softBody || softBody->isSBSAtRest())) decrementTimer(deathDelay, dt);
}

// --- soft body -------------------------------------------------------------------------------

bool CCharacter::isSoftBodyActive() const {
    return softBody && softBody->isSBSActive();
}

bool CCharacter::startSoftBodySim(CVector* impulse, CVector* point, int) {
    // The pool of rag-dolls holds none in this game, and asking it for one is
    // fatal: a character that was given no soft body starts none and stays in
    // its pose.
    if (!softBody) {
        // The request is dropped here too, so a character without a soft body does not try again
        // in the next frame.
        softBodyRequest = false;
        return false;
    }
    clearPendingAction();
    const CVector at = pos.get();
    softBody->startSBS(this, getDFMInstancePtr(), &at, &dirMat, impulse, point, 0);
    // Bone 0 is skipped. A piece that already has a fixed joint is passed over, so starting the
    // simulation again does not create a second joint for it.
    for (int i = 1; i < softBody->boneCount; ++i) {
        CSoftBodyBone* piece = softBody->bones[i];
        if (!piece || piece->fixedJoint || !piece->parent) continue;
        if (!allPartsOnBoneHidden(piece->boneIndex)) continue;
        if (piece->geom) GeomDisable(piece->geom);
        // A piece whose parts are all hidden is welded to its parent, once.
        piece->fixedJoint = JointCreateFixed(softBody->world, nullptr);
        JointAttach(piece->fixedJoint, piece->body, piece->parent->body);
        JointSetFixed(piece->fixedJoint, -1.0f, -1.0f);
    }
    // startSBS can leave an offset between the soft body and the character. It is turned from body
    // to world axes and added to the position before the zero-time process call below, which is
    // given the new position.
    const CVector moved = pos.get() + b2i(softBody->getDelta());
    setPos(&moved, nullptr);
    // One attack id serves this whole simulation. The collision callback stamps it on its damage
    // records, so getHurt can recognise later contacts as repeats of the same attack.
    softBodyDamageAttackId = SDamageInfo::getNextAttackId();
    softBodyDamageAmount = 99999.9f;
    softBodyDamageType = 1;
    CVector extra(0.0f, 0.0f, 0.0f);
    const CVector now = pos.get();
    softBody->process(0.0f, getDFMInstancePtr(), &extra, &now, &dirMat, 0, 0);
    softBodyRequest = false;
    if (CDeformableModelInstance* model = getDFMInstancePtr()) model->clearChannels();
    onSoftBodySimStart();
    return true;
}

// Nub parts do not count, and a bone that carries no other part counts as hidden, because nothing
// in the loop says otherwise. Without a model the answer is false, so no piece gets welded.
bool CCharacter::allPartsOnBoneHidden(int bone) {
    CDeformableModelInstance* model = getDFMInstancePtr();
    CDeformableModel* m = model ? model->getModelPtr() : nullptr;
    if (!m) return false;
    const int parts = model->getPartCount();
    for (int part = 0; part < parts; ++part) {
        if (m->part(part).bone != bone || isNubPart(part)) continue;
        if (model->getPartStatus(part)) return false;
    }
    return true;
}

bool CCharacter::isNubPart(int part) const {
    for (const SPartInfo& info : partInfos)
        if (info.nubPart == part) return true;
    return false;
}

void CCharacter::processDeferredSoftBodyStart() {
    if (!softBodyRequest) return;
    softBodyRequest = false;
    CVector* v = softBodyRequestVectors;
    // One request can start the simulation twice: first with vector 0 as an impulse without a
    // point, if it is not zero, and then with vector 1 applied at vector 2.
    if (v[0].x != 0.0f || v[0].y != 0.0f || v[0].z != 0.0f) startSoftBodySim(&v[0], nullptr, -1);
    startSoftBodySim(&v[1], &v[2], -1);
}

void CCharacter::processSoftBodyCollisionCallBack(const dxJointContactGroup* group) {
    // processAutonomy turns impactFlag into a 0.25 cooldown, and until that has run out further
    // contacts are ignored here.
    if (!group || !isSoftBodyActive() || impactCooldown > 0.0f) return;
    dxGeom* g1 = group->geom1;
    dxGeom* g2 = group->geom2;
    CActor* a1 = GeomGetActor(g1);
    CActor* a2 = GeomGetActor(g2);
    if (a1 != this && a2 != this) return;
    const bool mineFirst = a1 == this;
    dxGeom* mine = mineFirst ? g1 : g2;
    dxGeom* other = mineFirst ? g2 : g1;
    if (a1 != a2) {
        dxBody* myBody = GeomGetBody(mine);
        for (int i = 0; i < group->count; ++i) {
            const Contact& c = group->contact(i)->contact;
            CVector n(c.geom.normal[0], c.geom.normal[1], c.geom.normal[2]);
            // The normal is turned to suit this character when its geom is the second of the pair,
            // so the sign test below means the same in both orders.
            if (!mineFirst) n = -n;
            float v[3] = {0.0f, 0.0f, 0.0f};
            if (myBody) BodyGetPointVel(myBody, c.geom.pos[0], c.geom.pos[1], c.geom.pos[2], v);
            const CVector velocityHere(v[0], v[1], v[2]);
            // A contact point moving along the normal is separating and is skipped. Of the
            // remaining contacts the last one wins, because each overwrites the impact fields.
            if (n.dotProduct(velocityHere) > 0.0f) continue;
            impactFlag = true;
            impactContact = i;
            impactPos = CVector(c.geom.pos[0], c.geom.pos[1], c.geom.pos[2]);
            impactNormal = n;
            impactVelocity = velocityHere;
        }
    }
    // A geom without a body (the world) does not move.
    dxBody* otherBody = GeomGetBody(other);
    CVector otherVelocity(0.0f, 0.0f, 0.0f);
    if (otherBody) {
        const float* lv = BodyGetLinearVel(otherBody);
        otherVelocity = CVector(lv[0], lv[1], lv[2]);
    }
    const float threshold = impactSpeedThreshold * impactSpeedThreshold;
    for (int i = 0; i < group->count; ++i) {
        // Both sides are squared, which saves a square root. With impactSpeedThreshold at 30 the
        // other body has to move faster than 5, since 5 * 6 = 30. A geom without a body has
        // velocity 0 and does no damage here.
        if ((otherVelocity * 6.0f).lengthSq() <= threshold) continue;
        const Contact& c = group->contact(i)->contact;
        SDamageInfo damage;
        damage.reset();
        damage.attackId = softBodyDamageAttackId;
        damage.strength = softBodyDamageAmount;
        damage.damageType = softBodyDamageType;
        damage.reserved = softBodyDamageFlags;
        damage.wSourceOfDamage = CVector(c.geom.pos[0], c.geom.pos[1], c.geom.pos[2]);
        getHurt(damage);
    }
}

// --- cloth ------------------------------------------------------------------------------------

void CCharacter::processClothSim(float dt) {
    const int fidelity = getClothFidelity();
    if (fidelity == 0 || !cloth) return;
    cloth->pump();
    // previousPos is the position before this frame's move, set by process, so this is the
    // distance covered, in the character's own axes. warpTo sets both positions equal, which keeps
    // a teleport from dragging the cloth.
    CVector moved = i2b(pos.get() - previousPos);
    const CVector at = pos.get();
    CDeformableModelInstance* model = getDFMInstancePtr();
    switch (fidelity) {
    case 1:
        cloth->process(dt, model, &moved, &at, &dirMat, 1);
        break;
    case 2:
        // Two half steps replace one long one: a frame of 0.04 is simulated as 0.02 twice.
        cloth->process(0.5f * dt, model, &moved, &at, &dirMat, 1);
        cloth->process(0.5f * dt, model, &moved, &at, &dirMat, 1);
        break;
    case 3:
        cloth->process(dt, 2, model, &moved, &at, &dirMat, 1);
        break;
    default:
        GTFO("CCharacter::processClothSim - Don't know how to handle cloth sim");
    }
}
