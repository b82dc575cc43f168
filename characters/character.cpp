// Characters: construction, registration with the class registry and the
// script VM, set-up, save state and carrying.

#include "characters/character.h"

#include <cstdio>
#include <cstring>

#include "animation/character_info.h"
#include "animation/skeleton.h"
#include "animation/skeleton_model.h"
#include "characters/ai_controller_base.h"
#include "core/dosio.h"
#include "core/reader_writer.h"
#include "core/strutil.h"
#include "core/run.h"
#include "core/strlist.h"
#include "entity/textdb.h"
#include "entity/game_base.h"
#include "entity/gamesys.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "game/gameview.h"
#include "particles/particle_fx.h"
#include "physics/physics.h"
#include "physics/softbody.h"
#include "physics/velocity.h"

// Builds a character, reads and writes its level text, sets it up for play, saves heroes and
// manages what its hands hold. Level text only records which actor belongs in which hand; setup()
// later loads the variant's model, makes those pickups for real and resets the per-life state
// through init(). The hands are one array, sized by allocCarryHandList() and shared by the text,
// set-up and carrying code, so it must exist before any of them can use a hand. Held objects are
// placed from tags on the character's model.
int CCharacter::fileVersion = 1;
// Stays -1 until initProperties() stores the index of the net data row here.
int CCharacter::CNetVar_modelNetData::propertyIndex = -1;
CEntityClassType CCharacter::registryEntry("CCharacter", nullptr, &CCharacter::fileVersion, 1,
                                           &CActor::registryEntry, sizeof(CCharacter));

// --- construction and per-life state -------------------------------------------------

CCharacter::CCharacter()
    : deathEvent("void <actor>_onDeath(@CCharacter character)", 4),
      reachedRallyPointEvent("void <actor>_reachedRallyPoint(@CCharacter character, String destName)", 8),
      reachedRallyPointPointEvent("void <actor>_reachedRallyPoint(@CCharacter character, @CPathPoint point)",
                                  8),
      completedAttackEvent("void <actor>_completedAttack(@CCharacter character)", 4),
      requestDialogEvent("void <actor>_requestDialogEvent(@CCharacter converser, @CCharacter conversee)", 8) {
    // setup() reads this word, like an empty name, as no particular variant and asks the info file
    // for variant -1.
    charInfoVariantName = "Random";
    // -1 stands in each range until setup() has a model loaded and calls findAniRanges().
    for (int32_t& r : aniRanges) r = -1;
    init();
    platformVelocity = CVector(0.0f, 0.0f, 0.0f);
    physicsMode = ePhysicsModeMotors;
    bodyLocked = false;
    softBodyRequest = false;
    physicsCollisionEnabled = true;
    trackedEffectsAnimation = -1;
}

void CCharacter::initPartInfo() {
    for (SPartInfo& p : partInfos) {
        p.nubPart = -1;
        p.bleedType = eBleedTypeNone;
        p.timer = 0.0f;
        p.int1 = p.int2 = -1;
        p.fxType = ePartFxTypeNone;
        p.effectGiven = -1;
        p.effectName.empty();
    }
}

// Resets only the nub part of the slots the model really has, bounded by both the part count and
// the array size; the other fields of a slot keep their values.
void CCharacter::setupPartInfo() {
    CDeformableModelInstance* model = getDFMInstancePtr();
    CDeformableModel* m = model ? model->getModelPtr() : nullptr;
    if (!m) return;
    const int parts = model->getPartCount();
    for (int i = 0; i < parts && i < kMaxPartInfos; ++i) partInfos[i].nubPart = -1;
}

int CCharacter::boneForPart(int part) {
    CDeformableModelInstance* model = getDFMInstancePtr();
    CDeformableModel* m = model ? model->getModelPtr() : nullptr;
    if (!m || part < 0 || part >= model->getPartCount()) return -1;
    return m->part(part).bone;
}

// Runs from the constructor and again near the end of setup(). It leaves the carry hands, the info
// file pointers and the hit points alone, which is why setup() can pick objects up before calling
// it and must fill the hit points itself.
void CCharacter::init() {
    initPartInfo();
    floorHeight = kInvalidFloorHeight;
    deltaHeading = platformYawRate = 0.0f;
    displacement = platformVelocity = CVector(0.0f, 0.0f, 0.0f);
    keepStillFlag = 0;
    previousPos = CVector(0.0f, 0.0f, 0.0f);
    previousOrient = CEulerAngles(0.0f, 0.0f, 0.0f);
    impactSpeedThreshold = 4.0f;
    characterCollisionDisabled = false;
    ignoredCharacterCount = 0;
    contactCount = 0;
    softBodyRequest = false;
    for (CVector& v : softBodyRequestVectors) v = CVector(0.0f, 0.0f, 0.0f);
    softBodyDamageType = 100;
    impactFlag = false;
    impactCooldown = 0.0f;
    deadState = 0;
    deathCountdown = 0.0f;
    resetScriptWalkQueue();
    lookAtYaw = lookAtPitch = lookAtAmount = lookAtTimer = 0.0f;
    lookAtAxisMask = 7;
    lookAtTarget = nullptr;
    deathDelay = 0.5f;
    localPlayerIndex = -1;
    controls = velocity = externalOffset = CVector(0.0f, 0.0f, 0.0f);
    aiNode = nullptr;
    aiNodeState = 0;
    aiNodeTimer = 0.0f;
    talkTime = 0.0f;
    screenRelativeFlag = 0;
    aimDirection = kUnitVectorZ;
    animationSpeed = 1.0f;
    setPhysicsMode(ePhysicsModeMotors);
}

// The hero list and the game view are detached first, so neither still refers to this character
// while its body, effects and sounds are being taken down.
CCharacter::~CCharacter() {
    for (int i = 0; i < 2; ++i)
        if (gHeroList[i] == this) gHeroList[i] = nullptr;
    if (gameView) {
        gameView->reset(nullptr);
        gameView = nullptr;
    }
    delete[] carryHands;
    carryHands = nullptr;
    carryHandCount = 0;
    killBodyAndGeom();
    killTrackedAnimationEffects();
    aiController = nullptr;
    voiceInstance.stop(true);
    animationSound.stop(true);
}

// The old array is deleted without telling any actor held in it, so the hands should be empty when
// this is called. A count of zero or less leaves a null array and a count of 0, and the loops over
// the hands then do nothing.
void CCharacter::allocCarryHandList(int count) {
    delete[] carryHands;
    carryHands = count > 0 ? new SCarryHand[count] : nullptr;
    carryHandCount = count > 0 ? count : 0;
}

// The fixed size of the model instance is taken off and the figure the model reports for itself is
// added instead.
int CCharacter::getMemorySizeInBytes() const {
    int size = CEntity::getMemorySizeInBytes() + carryHandCount * static_cast<int>(sizeof(SCarryHand)) -
               static_cast<int>(sizeof(CDeformableModelInstance));
    CDeformableModelInstance* model = const_cast<CCharacter*>(this)->getDFMInstancePtr();
    if (model) size += model->getMemoryUsage();
    return size;
}

// --- registration ----------------------------------------------------------------------

void CCharacter::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    initProperties();
    VeskaVirtualMachine::exportClass("CCharacter", "CActor", -1);
    // The script types its methods take come with the class.
    initCharacterScriptTypes();
    initClass_IMPL();
}

void CCharacter::initProperties() {
    CEntityClassType& t = registryEntry;
    using P = CEntityProperty;
    t.add(P::eDataTypeString, "Character info file", "charInfoFilename",
          ENTITY_MEMBER_OFFSET(CCharacter, charInfoFilename), true, sizeof(DynamicString));
    t.add(P::eDataTypeFloat, "Hit-points", "hitPoints", ENTITY_MEMBER_OFFSET(CCharacter, hitPoints), true, 4);
    t.add(P::eDataTypeFloat, "Max hit-points", "maxHitPoints", ENTITY_MEMBER_OFFSET(CCharacter, maxHitPoints),
          true, 4);
    t.add(P::eDataTypeInt, "Is invulnerable ?", "invulnerableFlag",
          ENTITY_MEMBER_OFFSET(CCharacter, invulnerableFlag), true, 4);
    t.add(P::eDataTypeEventCommand, "On Death Event", "deathEvent",
          ENTITY_MEMBER_OFFSET(CCharacter, deathEvent), true, sizeof(CEventCommand));
    t.add(P::eDataTypeEventCommand, "Request Dialog event", "requestDialogEvent",
          ENTITY_MEMBER_OFFSET(CCharacter, requestDialogEvent), true, sizeof(CEventCommand));
    t.add(P::eDataTypeInt, "Spawn Type", "spawnType", ENTITY_MEMBER_OFFSET(CCharacter, spawnType), true, 4);
    // The row gets a history buffer beside the current value and is marked transient. Its index is
    // kept in the net variable's static member, so the row can be found again without a search by
    // name.
    CEntityProperty* row =
        t.add(P::eDataTypeNetBlob, "Model net data", "modelNetData",
              ENTITY_MEMBER_OFFSET(CCharacter, modelNetData), true, CNetVar_modelNetData::kSize);
    row->addNetworkData(ENTITY_MEMBER_OFFSET(CCharacter, modelNetDataHistory));
    row->setFlag(P::eFlagTransient, true);
    CNetVar_modelNetData::propertyIndex = row->index;
}

// --- level text ----------------------------------------------------------------------

namespace {

// The hand of a "carried_actor_%d" tag, or -1 when the tag is another.
int carriedActorHand(const char* tag) {
    // The array size includes the closing zero, so sizeof minus 1 compares the 14 visible
    // characters, ignoring case. The tag "carried_actor_12" leaves "12", read as 1 and then 1 * 10
    // + 2 = 12; a tag with no digits, or with anything else after them, gives -1.
    static const char kPrefix[] = "carried_actor_";
    if (!tag || __qel_strnicmp(tag, kPrefix, sizeof kPrefix - 1) != 0) return -1;
    const char* digits = tag + sizeof kPrefix - 1;
    if (!digits[0]) return -1;
    int hand = 0;
    for (const char* p = digits; *p; ++p) {
        // The limit is tested before the multiplication, so the largest value reachable is 1000 *
        // 10 + 9 = 10009 and a long run of digits cannot overflow the int.
        if (*p < '0' || *p > '9' || hand > 1000) return -1;
        hand = hand * 10 + (*p - '0');
    }
    return hand;
}

} // namespace

bool CCharacter::readPropertyText(const char* tag, CInStream& value, String& error) {
    const int hand = carriedActorHand(tag);
    // A hand the character does not have goes on like any unknown tag.
    if (hand >= 0 && hand < carryHandCount) {
        // Only the pointer is stored here; the carried actor is not told yet. setup() finds it in
        // the hand and performs the real pickup.
        CEntityHandle<CActor> handle;
        if (!CRWBase::readText_HActor(value, &handle, error)) return false;
        carryHands[hand].carriedActor = handle.ptr();
        return true;
    }
    // The variant name has no row in the property table, so it is read here and written by hand in
    // writeText().
    if (tag && __qel_stricmp(tag, "charInfoVariantName") == 0)
        return CRWBase::readText_String(value, &charInfoVariantName, error);
    return CActor::readPropertyText(tag, value, error);
}

bool CCharacter::writeText(CWriter& writer, String& error) {
    if (!CActor::writeText(writer, error)) return false;
    // An empty hand is written too, as a null handle. The tags must keep the form that
    // carriedActorHand() parses.
    for (int hand = 0; hand < carryHandCount; ++hand) {
        // Enough for the 14 characters of the prefix, the longest int with its sign (11) and the
        // closing zero, 26 in all.
        char tag[32];
        std::snprintf(tag, sizeof tag, "carried_actor_%d", hand);
        const CEntityHandle<CActor> handle(carryHands[hand].carriedActor);
        if (!writer.write_HActor(tag, &handle, error)) return false;
    }
    return writer.write_String("charInfoVariantName", &charInfoVariantName, error);
}

// --- set-up ------------------------------------------------------------------------------

bool CCharacter::setup(String& error, CStrList& warnings) {
    CDeformableModelInstance* model = getDFMInstancePtr();
    // Cleared first, so a repeated set-up with a blank file name or a failed load leaves no
    // pointers from the previous run.
    charInfo = nullptr;
    charInfoVariant = nullptr;
    if (charInfoFilename.c_str() && charInfoFilename.c_str()[0]) {
        charInfo =
            theCharacterInfoManager.getCharacterInfo(charInfoFilename.c_str(), nullptr, 0, error, warnings);
        if (!charInfo) return false;
        const char* variantName = charInfoVariantName.c_str() ? charInfoVariantName.c_str() : "";
        // A variant asked for by name must exist, or set-up fails; it does not fall back to
        // another one.
        if (variantName[0] && __qel_stricmp(variantName, "Random") != 0) {
            charInfoVariant = charInfo->getVariant(variantName);
            if (!charInfoVariant) {
                FastStringf text("Error finding variant '%s' in cit file '%s'", variantName,
                                 charInfoFilename.c_str());
                error += text.c_str();
                return false;
            }
        } else {
            charInfoVariant = charInfo->getVariant(-1);
            if (!charInfoVariant) {
                FastStringf text("Error finding valid variant in cit file '%s'", charInfoFilename.c_str());
                error += text.c_str();
                return false;
            }
        }
        // Has to come before the cache() call below, which loads the model by this name.
        if (model) model->setModelName(charInfoVariant->getModelName());
    }

    if (!CActorBase::setup(error, warnings)) return false;

    if (model && model->getModelName() && model->getModelName()[0]) {
        // The skeleton lookups, the variant's set-up of the instance and the animation ranges
        // below all work on the loaded model, so a failed load ends set-up here.
        if (!model->cache(error, warnings, true)) return false;
        if (CSkeleton* skeleton = model->getSkeletonPtr()) {
            // The bone search needs a buffer to write to; nothing reads it afterwards.
            char ignored[256];
            lookAtHeadBone = skeleton->findBoneByName("bip01 head", ignored);
            if (charInfoVariant) {
                if (!charInfo->setupVariantModelInstance(charInfoVariant, model, error)) return false;
                voiceBone = skeleton->findBoneByName(charInfoVariant->getVoiceBone(), ignored);
            }
        }
        findAniRanges();
    }

    // May raise the collision height, so it runs before the box is set.
    verifyCapsuleSetup(warnings);
    setBox();
    if (model && model->hasSkeleton()) model->poseToAnimation();
    actorFlags |= 1 | 4;
    killBodyAndGeom();

    for (int hand = 0; hand < carryHandCount; ++hand) {
        CActor* carried = carryHands[hand].carriedActor;
        if (!carried) continue;
        // An actor that names another character as its carrier is a contradiction in the level,
        // and set-up stops with a message naming all three.
        CActor* carrier = carried->whoIsCarryingMe();
        if (carrier && carrier != this)
            GTFO("%s is carrying %s, but %s thinks it is being carried by %s", getName(), carried->getName(),
                 carried->getName(), carrier->getName());
        // Emptied first because pickupObjectNow() begins by dropping whatever the hand holds;
        // otherwise it would tell this very object that it is no longer carried.
        carryHands[hand].carriedActor = nullptr;
        pickupObjectNow(hand, carried, nullptr);
    }

    if (aiController) {
        aiController->setup();
        aiController->slamToIdleGoal();
    }

    CEventCommand* events[] = {&reachedRallyPointEvent, &reachedRallyPointPointEvent, &completedAttackEvent,
                               &requestDialogEvent, &deathEvent};
    for (CEventCommand* e : events)
        if (!e->setup(error)) return false;

    // Comes after the pickups and event set-up, so whatever those steps did to the per-life fields
    // is overwritten with fresh values.
    init();
    hitPoints = maxHitPoints;
    if (model) model->setPoser(this);

    FastStringf cue("character/%s/%s", getVoiceBaseName(), "unknownSituation");
    voice.cache(cue.c_str(), warnings);
    return true;
}

// A capsule needs room for its two round ends, so the height must be at least twice the radius
// plus a small margin. With radius 0.5 the minimum is 1.05: a height of 0.8 becomes the model's
// box height, say 1.9, or 1.05 when there is no model or its box is lower still. A correction adds
// a warning but never fails set-up, and the centre of gravity is recomputed either way.
bool CCharacter::verifyCapsuleSetup(CStrList& warnings) {
    const float minimum = 2.0f * collisionRadius + 0.05f;
    if (collisionHeight < minimum) {
        CDeformableModelInstance* model = getDFMInstancePtr();
        if (model && model->getModelName() && model->getModelName()[0] && model->hasSkeleton()) {
            const CBoundingBox3D& box = model->getGoodBoundingBox();
            collisionHeight = box.max.y - box.min.y;
        }
        if (collisionHeight < minimum) collisionHeight = minimum;
        FastStringf text("%s has invalid capusle dimensions - changed to minimum valid dimensions",
                         getName());
        warnings.add(text.c_str());
    }
    computeCog();
    return true;
}

// --- save state, enabling, processing ---------------------------------------------------

namespace {
bool isHero(const CCharacter* c) {
    return c && (gHeroList[0] == c || gHeroList[1] == c);
}
} // namespace

// Must agree with saveState() and loadState(): heroes take the actor's bytes plus 4 for the hit
// points, and everyone else takes none. The character must have the same hero standing on saving
// and loading, or the stream would be read out of step.
int CCharacter::getSaveStateSize() {
    return isHero(this) ? CActor::getSaveStateSize() + 4 : 0;
}

bool CCharacter::saveState(COutStream& out) {
    if (!isHero(this)) return true;
    if (!CActor::saveState(out)) return false;
    return out.write(&hitPoints, 4) == 4;
}

bool CCharacter::loadState(CInStream& in, String& error) {
    if (!isHero(this)) return true;
    if (!CActor::loadState(in, error)) return false;
    // Read into a local, so a short read leaves the hit points as they were, although the actor's
    // part has already been loaded by then.
    float value = 0.0f;
    if (in.read(&value, 4) != 4) {
        error = "CCharacter::loadState - error reading hitPoints";
        return false;
    }
    hitPoints = value;
    return true;
}

// Hands are emptied before the base class handles the change, while the character still counts as
// the carrier.
void CCharacter::onEnabled(bool enabled) {
    if (!enabled)
        for (int hand = 0; hand < carryHandCount; ++hand)
            if (carryHands[hand].carriedActor) dropAndDisableWeapon(hand);
    CActor::onEnabled(enabled);
    updateGeom();
}

void CCharacter::startProcessing() {
    CActor::startProcessing();
}

void CCharacter::stopProcessing(EStopProcessingReason reason) {
    CActor::stopProcessing(reason);
    if (softBody) softBody->stopSBS();
    shutUpNow();
}

// --- carrying ---------------------------------------------------------------------------

bool CCharacter::pickupObjectNow(int hand, CActor* object, const char* secondTag) {
    // A bad hand index is treated as a programming error and stops the game, whereas a null object
    // is an ordinary refusal that returns false and keeps what the hand holds.
    if (hand < 0 || hand >= carryHandCount) GTFO("CCharacter::pickupObjectNow - invalid hand index");
    if (!object) return false;
    // The old object goes before the new one is checked against the hand, so a refusal because of
    // a hidden part leaves the hand empty.
    dropObjectNow(hand, nullptr);
    SCarryHand& h = carryHands[hand];
    // A hand whose model part is hidden cannot hold anything.
    if (h.partIndex >= 0) {
        const CDeformableModelInstance* model = getDFMInstancePtr();
        if (model && !model->getPartStatus(h.partIndex)) return false;
    }
    // The object chooses the tag it hangs from for this hand. Names longer than the buffer are cut
    // short but still terminated, and a missing second tag becomes an empty string.
    std::snprintf(h.carryTagName, SCarryHand::kTagSize, "%s", object->getTagNameForCarryHand(hand));
    std::snprintf(h.secondTagName, SCarryHand::kTagSize, "%s", secondTag ? secondTag : "");
    object->startBeingCarried(this);
    h.carriedActor = object;
    // A disabled object is switched on only when its carrier is enabled, so a character still
    // waiting to appear does not reveal what it holds.
    if (isEnabled() && !object->isEnabled() && gGameBase) gGameBase->enableActor(object, true);
    positionObjectsIAmCarrying();
    placeAtCarryTag(hand); // once, even while a cast holds the others still
    return true;
}

// The velocity is given in the character's own axes and turned into world axes before the object
// gets it. A null velocity is passed on as null, and an empty or invalid hand is quietly ignored.
void CCharacter::dropObjectNow(int hand, CVector* velocity) {
    if (hand < 0 || hand >= carryHandCount || !carryHands[hand].carriedActor) return;
    stopFiring();
    CVector world;
    if (velocity) world = dirMat.xformB2I(*velocity);
    CActor* carried = carryHands[hand].carriedActor;
    // Cleared before the actor is told, so if that call comes back to this character it finds the
    // hand already empty and cannot drop the object twice.
    carryHands[hand].carriedActor = nullptr;
    carried->stopBeingCarried(velocity ? &world : nullptr);
}

// Finds the object by pointer rather than by hand. Unlike dropObjectNow() it does not stop firing
// and passes the velocity on unturned, so the caller must give it in the axes the item expects.
void CCharacter::stopCarryingItem(CActor* item, CVector* velocity) {
    for (int hand = 0; hand < carryHandCount; ++hand) {
        if (!item || carryHands[hand].carriedActor != item) continue;
        carryHands[hand].carriedActor = nullptr;
        item->stopBeingCarried(velocity);
    }
}

void CCharacter::positionObjectsIAmCarrying() {
    for (int hand = 0; hand < carryHandCount; ++hand) positionOneObjectIAmCarrying(hand);
}

void CCharacter::positionOneObjectIAmCarrying(int hand) {
    // While a cast mode holds the hands, the swing's own pose places them.
    if (castMode == 0) placeAtCarryTag(hand);
}

void CCharacter::placeAtCarryTag(int hand) {
    if (hand < 0 || hand >= carryHandCount) return;
    CActor* carried = carryHands[hand].carriedActor;
    CXForm tagToBody;
    // When the model lacks the tag, the object simply stays where it was.
    if (!carried || !getTagToBodyMatrix(carryHands[hand].carryTagName, &tagToBody)) return;
    // Scale in the tag's matrix would otherwise be passed on to the object and change its size.
    tagToBody.noScale();
    // Transforms apply left to right here: from the tag to the body, then from the body to the
    // world.
    carried->setPosObjectToWorld(tagToBody * getBodyToWorldMatrix());
}

void CCharacter::onSoftBodySimStart() {
    setPhysicsMode(ePhysicsModeKinematic);
}

// Always returns to motors, whatever mode was in force before the simulation started.
void CCharacter::onSoftBodySimStop() {
    setPhysicsMode(ePhysicsModeMotors);
}

namespace {

// Gives false and leaves the output untouched for a null actor or one that is not a character.
bool characterContactOfActor(const CActor* actor, SCharacterContact& out) {
    const auto* character = dynamic_cast<const CCharacter*>(actor);
    if (!character) return false;
    out.cog = character->cog;
    out.controls = character->controls;
    return true;
}

} // namespace

// Installs the function above in a hook, so code that holds only a CActor can ask for a
// character's centre of gravity and controls.
void registerCharacterContacts() {
    characterContactOf = characterContactOfActor;
}
