// The damage model of the breakable physics object: contacts become damage,
// damage spreads over the components nearest the hit, spent components change
// stage, break off as chunk objects or burst into debris gibs, and pieces cut
// off from the rest fall away. The components' marks in the shared definition
// are scratch state of the main thread: each pass sets them before reading.

#include <cmath>
#include <cstdio>

#include "collision/collide_main.h"
#include "core/dirmat.h"
#include "core/mathutil.h"
#include "entity/game_base.h"
#include "entity/gamesys.h"
#include "physics/physics.h"
#include "physics/physics_object_base.h"
#include "physics/velocity.h"
#include "render/model.h"

namespace {

constexpr float kRandScale = 1.0f / 2147483648.0f; // a draw of inlineRand to [0, 1)
// Compared with a squared length, so a contact counts as fast from a relative speed of 5 upwards.
constexpr float kFastSpeedSq = 25.0f;
constexpr float kSlideCross = 0.95f;
constexpr float kSlideSpin = 5.0f;
constexpr int kRandomGibCount = 20;
constexpr float kGibCone = 2.0943952f;

float drawUnit() {
    return static_cast<float>(inlineRand()) * kRandScale;
}

CVector toVector(const float* v) {
    return {v[0], v[1], v[2]};
}

struct SWorkEntry {
    // Index of a component in the definition. The squared distance beside it runs from the hit to
    // the centre of that component's bounds, both in body space, and decides which entry is taken
    // next.
    int index;
    float distanceSq;
};

} // namespace

// --- receiving damage -------------------------------------------------------------------------

bool CPhysicsObjectBase::getHurt(SDamageInfo& damage) {
    // A refused attack loses only its strength; continuousStrength stays, and the call still goes
    // on to CActor::getHurt, which may end it.
    if (gGameBase && !gGameBase->actorDamagedByAttack(this, damage.attackId)) damage.strength = 0.0f;
    if (!CActor::getHurt(damage)) return false;
    const CPhysicsObjectProperties* props = definition ? definition->props() : nullptr;
    const float gibChance = props ? props->gibChance : 0.0f;
    bool changed = false;
    if (hitPoints > 0.0f && definition) {
        // The order matters. damageComponents alters the component records, and updatePartStatus
        // then sums them into hitPoints, which the tests below read. The update runs even when
        // nothing broke off, because a type 1 component can lose hit points while staying
        // attached.
        changed = damageComponents(damage);
        updatePartStatus();
        if (changed) onDamageChangedGeometry(&damage);
        sendUpdate(changed);
        // A gibChance of zero bursts the object here, on the hit that spends its last hit points.
        // A nonzero one is handled further down, where the object also dies.
        if (hitPoints <= 0.0f && gibChance == 0.0f) gibObject(definition, &damage);
    }
    // The geom is looked up again after the part update, so that the push below works with the
    // current geom of the struck part. The index is checked against both arrays because their
    // counts can differ.
    const int part = damage.collision.context.part;
    if (definition && part >= 0 && part < definition->collisionParts.count && part < childGeoms.count)
        damage.collision.context.geom = childGeoms[part].geom;
    if (hitPoints <= 0.0f && gibChance != 0.0f) {
        if (isEnabled()) {
            gibObject(definition, &damage);
            die();
        }
        return true;
    }
    // Only a hit that broke nothing pushes this object as a whole. When pieces came off,
    // onChunkCreated has already passed the push to the chunks.
    if (!changed && isEnabled()) convertDamageToCollision(damage);
    return true;
}

// --- spreading damage -------------------------------------------------------------------------

bool CPhysicsObjectBase::damageComponents(const SDamageInfo& damage) {
    const CPhysicsObjectDefinition& def = *definition;
    const CPhysicsObjectProperties* props = def.props();
    // The smaller count bounds the loops, so an index below n is valid in both the status array
    // and the definition.
    const int n = componentStatus.count < def.components.count ? componentStatus.count : def.components.count;
    const uint32_t behaviour = props ? props->behaviourFlags : 0u;

    // These objects ignore where they were hit. Damage gathers in damagePool until it reaches
    // hitPoints, then the attached type 2 and 3 components leave together. With 100 hit points,
    // hits of 60 and 30 do nothing, and a further 20 brings the pool to 110 and breaks it.
    if (behaviour &
        (CPhysicsObjectPropertiesBase::kExplosive | CPhysicsObjectPropertiesBase::kSimplifiedDamage)) {
        damagePool += damage.strength + damage.continuousStrength;
        if (damagePool < hitPoints) return false;
        bool tossed = false;
        for (int i = 0; i < n; ++i) {
            SComponentStatus& s = componentStatus[i];
            if (!s.attached) continue;
            const int type = def.components[i].type;
            if (type == 2 || type == 3) {
                tossComponent(i, &damage);
                s.attached = 0;
                tossed = true;
            } else if (type == 1) {
                // Type 1 components stay attached with no hit points, so updatePartStatus moves
                // them to their last stage. They don't count as a change in the return value.
                s.hitPoints = 0.0f;
            }
        }
        return tossed;
    }

    // The component bounds are in body space, so the hit point is brought there before distances
    // are compared.
    const CVector hit = w2b(damage.collision.point);
    const float amount = damage.strength + 2.0f * damage.continuousStrength;
    // This is the smaller of amount and hitPoints: with 100 hit points a hit of 30 gives 30, and a
    // hit of 150 gives 100.
    float budget = hitPoints - (hitPoints - amount > 0.0f ? hitPoints - amount : 0.0f);
    int count = 0;
    for (int i = 0; i < n; ++i)
        if (componentStatus[i].attached && (def.components[i].type == 2 || def.components[i].type == 3))
            ++count;
    // Silent damage starts as if the sound had been played, which suppresses it. For other damage
    // the flag limits the sound to one per call, however many passes follow.
    bool soundPlayed = damage.damageType == kDamageSilent;
    bool broke = false;
    SWorkEntry work[kWorkListSize];

    // Each pass starts from the usable component nearest the hit, spreads through neighbours,
    // tosses what it marked and takes the cost off the budget. Another pass follows only if this
    // one tossed or gibbed something and budget remains.
    while (budget > 0.0f) {
        int nearest = -1;
        float nearestSq = 0.0f;
        for (int i = 0; i < n; ++i) {
            const CPhysicsObjectComponent& c = def.components[i];
            // Detached and spent components can neither start a pass nor be reached by one, since
            // spreading accepts only unvisited marks.
            if (!componentStatus[i].attached || componentStatus[i].hitPoints <= 0.0f) {
                c.mark = kMarkSkipped;
                continue;
            }
            c.mark = kMarkUnvisited;
            const float d = c.bounds.center().distanceSqTo(hit);
            if (nearest < 0 || d < nearestSq) {
                nearest = i;
                nearestSq = d;
            }
        }
        if (nearest < 0) break;
        int listCount = 1;
        work[0] = {nearest, nearestSq};
        def.components[nearest].mark = kMarkPending;
        // A pass stops spreading once it has marked half of the attached type 2 and 3 components,
        // rounded down. With 7 of them the limit is 3; with 1 it is 0, so that pass takes no
        // neighbours.
        const int limit = count / 2;
        float applied = 0.0f;
        int tossed = 0, gibbed = 0;
        while (applied < budget && listCount > 0) {
            // The list is unsorted. A scan finds the nearest entry, and the last entry then fills
            // its slot; the index must be copied out before that overwrite.
            int best = 0;
            for (int k = 1; k < listCount; ++k)
                if (work[k].distanceSq < work[best].distanceSq) best = k;
            const int i = work[best].index;
            work[best] = work[--listCount];
            const CPhysicsObjectComponent& c = def.components[i];
            SComponentStatus& s = componentStatus[i];
            if (c.type != 1) {
                // A piece breaks if its hit points are at most twice the pool plus the unspent
                // budget. With a pool of 10 and a budget of 30, a piece of 80 breaks and one of 90
                // doesn't. The failed hit of 30 raises the pool to 40, so the next such hit can
                // break up to 140.
                if (s.hitPoints > 2.0f * (damagePool + budget - applied)) {
                    // Too strong to break yet: the damage is kept for later hits.
                    damagePool += amount;
                    // The budget never exceeds amount, so charging the full amount uses it up and
                    // ends the outer loop as well. Pieces already marked in this pass are still
                    // tossed.
                    applied += amount;
                    break;
                }
                // Only the mark is set here. The piece stays attached until tossMarkedComponents
                // runs, so that pieces broken in one pass can leave as a single chunk.
                c.mark = kMarkToss;
                ++tossed;
                applied += s.hitPoints;
                damagePool = damagePool - s.hitPoints > 0.0f ? damagePool - s.hitPoints : 0.0f;
            } else {
                // The charge must be taken before the next statement lowers the hit points it
                // reads.
                applied += s.hitPoints;
                s.hitPoints = s.hitPoints - amount > 0.0f ? s.hitPoints - amount : 0.0f;
                if (s.hitPoints <= 0.0f) {
                    const CPhysicsObjectProperties* cp = def.componentProps(i);
                    // Without properties the chance is zero and the draw can't succeed. A piece
                    // that fails the draw stays attached with no hit points, and later passes skip
                    // it.
                    if (drawUnit() < (cp ? cp->gibChance : 0.0f)) {
                        gibComponent(&def, i, &damage);
                        s.attached = 0;
                        ++gibbed;
                    }
                }
            }
            // A hit as strong as the whole object doesn't spread either: each pass then takes just
            // its nearest component. Once the toss limit is reached, entries already in the list
            // are still worked off, but no neighbours join them.
            if (amount >= hitPoints || tossed >= limit) continue;
            for (int k = 0; k < c.neighbourCount && k < CPhysicsObjectComponent::kMaxNeighbours; ++k) {
                const int m = c.neighbours[k];
                if (m < 0 || m >= n || def.components[m].mark != kMarkUnvisited) continue;
                // Neighbours that don't fit keep their unvisited mark and are left for a later
                // pass.
                if (listCount >= kWorkListSize) break;
                def.components[m].mark = kMarkPending;
                work[listCount++] = {m, def.components[m].bounds.center().distanceSqTo(hit)};
            }
        }
        // Without this exit a pass that only wore down a type 1 component, or only fed the pool,
        // could go on to another pass for the same hit.
        if (tossed == 0 && gibbed == 0) break;
        tossMarkedComponents(&damage);
        budget -= applied;
        count -= tossed;
        broke = true;
        if (!soundPlayed) {
            soundPlayed = true;
            playBreakSound(damage.collision.point);
        }
    }
    // Removing pieces can cut others off from the rest. The check still uses the anchored value
    // from before this hit, because getHurt calls updatePartStatus only afterwards.
    if (broke) isolationCheck();
    return broke;
}

void CPhysicsObjectBase::playBreakSound(const CVector& at) const {
    const CPhysicsObjectProperties* props = definition ? definition->props() : nullptr;
    if (props && props->breakSound) props->breakSound.start(at, nullptr);
}

// --- part state -------------------------------------------------------------------------------

void CPhysicsObjectBase::updatePartStatus() {
    // Rebuilds hitPoints, stages, part flags and anchored from the component records. Call it
    // after those records change; the bounding box and geoms are refreshed last, when the new
    // values are complete.
    if (!definition) return;
    const CPhysicsObjectDefinition& def = *definition;
    const int n = componentStatus.count < def.components.count ? componentStatus.count : def.components.count;
    const float before = hitPoints;
    anchored = 0;
    float total = 0.0f;
    for (int i = 0; i < n; ++i) {
        SComponentStatus& s = componentStatus[i];
        if (!s.attached) continue;
        const CPhysicsObjectComponent& c = def.components[i];
        total += s.hitPoints;
        // The stage rises as hit points fall. With 3 stages and 100 full hit points, 100 gives
        // stage 0, 60 gives 3 - ceil(1.8) = 1, 20 gives 2 and 0 gives 3. A component defined
        // without hit points goes straight to the last stage, which also avoids dividing by zero.
        if (s.hitPoints <= 0.0f || !(c.hitPoints > 0.0f))
            s.stage = static_cast<int16_t>(c.damageStages);
        else
            s.stage = static_cast<int16_t>(
                c.damageStages - static_cast<int>(std::ceil(c.damageStages * s.hitPoints / c.hitPoints)));
    }
    hitPoints = total > 0.0f ? total : 0.0f;
    // Comparing with the earlier total fires the event only on the update that crosses to zero,
    // not on later updates of a spent object.
    if (before > 0.0f && hitPoints <= 0.0f) callEventCommandPassingThis(breakEvent);
    const bool whole = hitPoints >= def.fullHitPoints;

    for (int i = 0; i < partStatus.count && i < def.logicalParts.count; ++i) {
        const CPhysicsObjectLogicalPart& part = def.logicalParts[i];
        const int ci = part.componentIndex;
        const bool hasComponent = ci >= 0 && ci < n;
        uint32_t& flags = partStatus[i];
        // A gone part stays gone. Types other than 5 also need an attached component, so the cases
        // below can index componentStatus[ci] without another check.
        if ((flags & kPartGone) || (part.type != 5 && (!hasComponent || !componentStatus[ci].attached))) {
            flags = kPartGone;
            continue;
        }
        switch (part.type) {
        // Such a part is active only while its component is at exactly the part's stage, so parts
        // for different stages replace one another.
        case 3:
        case 4:
            flags = part.stage == componentStatus[ci].stage ? part.flags : kPartInactive;
            break;
        case 2:
            // A type 2 part is dropped at the first damage stage; before that it follows the type
            // 1 rule.
            if (componentStatus[ci].stage != 0) {
                flags = 0;
                break;
            }
            [[fallthrough]];
        case 1:
            // While the object is whole, a component with a wholeLink has its parts inactive; type
            // 5 parts carry their flags during that same time. The first loss of hit points below
            // the full total swaps the two.
            flags = whole && def.components[ci].wholeLink >= 0 ? kPartInactive : part.flags;
            break;
        case 5:
            flags = whole ? part.flags : 0;
            break;
        default:
            flags = 0;
            break;
        }
    }
    for (int i = 0; i < n; ++i) {
        if (!componentStatus[i].attached) continue;
        // Mode 1 anchors while its component is attached, mode 2 also needs hit points left in the
        // object, and mode 3 needs the object whole. One match is enough.
        const int mode = def.components[i].anchorMode;
        if (mode == 1 || (mode == 2 && hitPoints > 0.0f) || (mode == 3 && whole)) {
            anchored = 1;
            break;
        }
    }
    computeBoundingBox();
    enableBodyAndGeoms();
}

// --- breaking off -----------------------------------------------------------------------------

void CPhysicsObjectBase::tossMarkedComponents(const SDamageInfo* damage) {
    if (!multiplayer_tossMarkedComponents || !definition) return;
    const CPhysicsObjectDefinition& def = *definition;
    const int n = componentStatus.count < def.components.count ? componentStatus.count : def.components.count;
    bool allLoose = true;
    int first = -1, marked = 0;
    for (int i = 0; i < n; ++i) {
        const CPhysicsObjectComponent& c = def.components[i];
        if (c.type != 3) allLoose = false;
        if (c.mark == kMarkToss) {
            componentStatus[i].attached = 0;
            if (marked++ == 0) first = i;
        } else if (c.mark == kMarkUnvisited || c.mark == kMarkPending || c.mark == kMarkKept) {
            c.mark = kMarkKept;
        }
    }
    if (marked == 0) return;
    // A lone piece uses its own chunk definition. Several pieces leave as one object built from
    // this object's definition.
    if (marked == 1) {
        tossComponent(first, damage);
        return;
    }
    // The parent is set only around this creation, which hands it on to the object factory. It
    // must be cleared before the null check, or a failed creation would leave it set for the next,
    // unrelated chunk.
    setTransferGeomsFromParentDuringSetup(this);
    CPhysicsObjectBase* chunk = createTransient(definition, pos.get(), dirMat, getClassType()->name);
    setTransferGeomsFromParentDuringSetup(nullptr);
    if (!chunk) return;
    chunk->updatePartStatus();
    chunk->computeMassDistribution();
    if (allLoose) {
        chunk->lifetime = kChunkLifetime;
        chunk->actorFlags |= eFlagProcessable;
    }
    wakeUp();
    onChunkCreated(static_cast<CPhysicsObject*>(chunk), damage);
}

void CPhysicsObjectBase::tossComponent(int index, const SDamageInfo* damage) {
    // This doesn't clear the component's attached flag; both callers do that themselves.
    if (!definition || index < 0 || index >= definition->components.count) return;
    const CPhysicsObjectComponent& c = definition->components[index];
    const CPhysicsObjectDefinition* chunkDef = c.chunkDefinition;
    // A component stored without a chunk definition simply leaves.
    if (!chunkDef) return;
    // The draw decides between bursting into gibs at once and leaving as a chunk. The chance comes
    // from the chunk's own properties, not from this object's.
    if (chunkDef->gibSetIndex >= 0) {
        const CPhysicsObjectProperties* cp = chunkDef->props();
        if (drawUnit() < (cp ? cp->gibChance : 0.0f)) {
            gibObject(chunkDef, damage);
            return;
        }
    }
    CPhysicsObjectBase* chunk = createTransient(chunkDef, pos.get(), dirMat, getClassType()->name);
    if (!chunk) return;
    // Type 3 pieces get a limited lifetime and are made processable; type 2 pieces get neither
    // here.
    if (c.type == 3) {
        chunk->lifetime = kChunkLifetime;
        chunk->actorFlags |= eFlagProcessable;
    }
    wakeUp();
    onChunkCreated(static_cast<CPhysicsObject*>(chunk), damage);
}

CPhysicsObjectBase* CPhysicsObjectBase::createTransient(const CPhysicsObjectDefinition* def,
                                                        const CVector& at, const CMatrix& orient,
                                                        const char* className) {
    DynamicString error;
    CEntity* e = createActorOfType(className && className[0] ? className : "CPhysicsObject", error);
    if (!e) return nullptr;
    // The type must be checked before the cast below, since the class is chosen by name. An object
    // of another type is destroyed and the caller gets null.
    if (!e->getClassType()->isOfTypeHash(CPhysicsObject::registryEntry.hash)) {
        delete e;
        return nullptr;
    }
    CPhysicsObjectBase* chunk = static_cast<CPhysicsObject*>(e);
    chunk->definitionName = "";
    // The definition is assigned directly and has to be in place, like the position, before
    // setupUngracefully runs.
    chunk->definition = def;
    std::snprintf(chunk->name, sizeof(chunk->name), "TPO%d", nextTransientID++);
    if (gGameBase) gGameBase->addActorToList(chunk);
    chunk->setPos(&at, &orient);
    chunk->setupUngracefully();
    chunk->actorFlags |= eFlagNoCheckpoint;
    chunk->wakeUp();
    if (gObjectFactory)
        gObjectFactory->addPhysicsObject(static_cast<CPhysicsObject*>(chunk),
                                         transferGeomsFromParentDuringSetup);
    return chunk;
}

void CPhysicsObjectBase::onChunkCreated(CPhysicsObject* chunk, const SDamageInfo* damage) {
    // The chunk first takes over this object's linear velocity, so it moves on with it. Pieces
    // from isolationCheck come with no damage and get nothing more.
    if (body && chunk->body) {
        const float* v = BodyGetLinearVel(body);
        BodySetLinearVel(chunk->body, v[0], v[1], v[2]);
    }
    if (!damage) return;
    // The hit is changed on a copy, because the caller goes on using the original for further
    // pieces.
    SDamageInfo copy = *damage;
    // The other party is treated as three times as fast and three times as heavy: an inverse mass
    // of 0.3 becomes 0.1.
    copy.collision.otherPointVelocity *= 3.0f;
    copy.collision.otherInvMass /= 3.0f;
    const CPhysicsObjectProperties* props = definition ? definition->props() : nullptr;
    if (props && (props->behaviourFlags & CPhysicsObjectPropertiesBase::kExplosive)) {
        CVector push = chunk->getWTargetPos() - getWTargetPos();
        // The push points from this object's centre to the chunk's. Multiplying it by the mass
        // gives light and heavy chunks a similar change of speed.
        push.setLength(fRand(25.0f, 50.0f));
        chunk->receiveImpulseForce(push * chunk->getMass(), nullptr);
    }
    // The normal runs against the other party's motion, which keeps the convention that it points
    // out of the struck object.
    CVector normal = -copy.collision.otherPointVelocity;
    normal.normalize();
    copy.collision.normal = normal;
    copy.collision.context.geom = nullptr;
    copy.collision.other.actor = chunk;
    chunk->convertDamageToCollision(copy);
}

// --- isolation --------------------------------------------------------------------------------

void CPhysicsObjectBase::isolationCheck() {
    if (!definition) return;
    const CPhysicsObjectDefinition& def = *definition;
    const int n = componentStatus.count < def.components.count ? componentStatus.count : def.components.count;
    // Each round marks the attached components pending, floods those that stay, and tosses one
    // group that was not reached. It repeats until none is left, since several groups can be cut
    // off at once. In an unanchored chain 0-1-2-3-4 that has lost 2, pieces 0 and 1 stay while 3
    // and 4 leave together.
    for (;;) {
        for (int i = 0; i < n; ++i)
            def.components[i].mark = componentStatus[i].attached ? kMarkPending : kMarkSkipped;
        if (anchored) {
            for (int i = 0; i < n; ++i)
                if (def.components[i].anchorMode != 0 && def.components[i].mark == kMarkPending)
                    floodfillEnabledComponents(i, kMarkKept);
        } else {
            // Without an anchor the group holding the lowest attached index stays, whatever its
            // size.
            for (int i = 0; i < n; ++i) {
                if (def.components[i].mark != kMarkPending) continue;
                floodfillEnabledComponents(i, kMarkKept);
                break;
            }
        }
        int cut = -1;
        for (int i = 0; i < n && cut < 0; ++i)
            if (def.components[i].mark == kMarkPending) cut = i;
        if (cut < 0) return;
        floodfillEnabledComponents(cut, kMarkToss);
        tossMarkedComponents(nullptr);
    }
}

void CPhysicsObjectBase::floodfillEnabledComponents(int index, int32_t mark) {
    const CPhysicsObjectDefinition& def = *definition;
    const int n = componentStatus.count < def.components.count ? componentStatus.count : def.components.count;
    // The caller must have marked the reachable components pending. The start itself is visited
    // whatever its mark.
    if (index < 0 || index >= n) return;
    // An explicit stack: a long chain of pieces must not exhaust the native one.
    // Each component is pushed at most once (it is marked as it goes on).
    Array<int32_t> stack{16, 0, 0x7FFFFFFF};
    // Marking on the way in, not on the way out, keeps a component with several neighbours from
    // being pushed again.
    auto visit = [&](int i) {
        const CPhysicsObjectComponent& c = def.components[i];
        if (mark == kMarkToss && c.type == 1) {
            // A structural piece cut off with the others vanishes with them.
            c.mark = kMarkSkipped;
            componentStatus[i].attached = 0;
        } else {
            c.mark = mark;
        }
        stack.n(stack.count + 1);
        stack[stack.count - 1] = i;
    };
    visit(index);
    while (stack.count > 0) {
        const int i = stack[stack.count - 1];
        stack.n(stack.count - 1);
        const CPhysicsObjectComponent& c = def.components[i];
        for (int k = 0; k < c.neighbourCount && k < CPhysicsObjectComponent::kMaxNeighbours; ++k) {
            const int m = c.neighbours[k];
            if (m >= 0 && m < n && def.components[m].mark == kMarkPending) visit(m);
        }
    }
}

// --- bursting ---------------------------------------------------------------------------------

void CPhysicsObjectBase::gibObject(const CPhysicsObjectDefinition* def, const SDamageInfo* damage) {
    if (!def) return;
    // The definition may be a chunk's and not this object's own, so the attached flags are not
    // consulted.
    for (int i = 0; i < def->components.count; ++i) gibComponent(def, i, damage);
}

void CPhysicsObjectBase::gibComponent(const CPhysicsObjectDefinition* def, int index,
                                      const SDamageInfo* damage) {
    if (!def || index < 0 || index >= def->components.count) return;
    const CPhysicsObjectComponent& c = def->components[index];
    const CPhysicsObjectProperties* cp = def->componentProps(index);
    // The effect and sound come before the gib set is checked, so a component without gibs still
    // has them.
    const CVector centre = b2w(c.bounds.center());
    if (cp && cp->gibEffectName.c_str() && cp->gibEffectName.c_str()[0] && gPhysicsObjectServices.startEffect)
        gPhysicsObjectServices.startEffect(cp->gibEffectName.c_str(), centre, dirMat);
    if (cp && cp->breakSound && damage && damage->damageType != kDamageSilent)
        cp->breakSound.start(centre, nullptr);
    if (c.gibSetIndex < 0 || !def->file || c.gibSetIndex >= def->file->gibSets.count) return;
    const CPhysicsObjectGibSet& set = def->file->gibSets[c.gibSetIndex];
    if (set.gibs.count == 0) return;
    const CVector diagonal = c.bounds.size();
    // Only random gibs use this budget. A component with a diagonal of 5 gets 2.5, and gibs with a
    // diagonal of 1 use it up at the third. Gibs with an empty box cost nothing, so the count of
    // 20 is what stops them.
    float budget = 0.5f * diagonal.length();
    const bool random = cp && (cp->behaviourFlags & CPhysicsObjectPropertiesBase::kRandomGibs);
    const int gibs = random ? kRandomGibCount : set.gibs.count;
    const CPhysicsObjectProperties* own = definition ? definition->props() : nullptr;
    const bool explosive = own && (own->behaviourFlags & CPhysicsObjectPropertiesBase::kExplosive);
    const CEulerAngles angles = dirMat.extractPBH();
    for (int k = 0; k < gibs; ++k) {
        const SPhysicsObjectGib& gib = set.gibs[random ? iRand(0, set.gibs.count - 1) : k];
        CVector point = random ? c.bounds.randomPoint() : CVector(0.0f, 0.0f, 0.0f);
        CPhysicsFile::Model* model = gib.modelIndex >= 0 && gib.modelIndex < def->file->models.count
                                         ? def->file->models[gib.modelIndex]
                                         : nullptr;
        CBoundingBox3D partBox;
        partBox.empty();
        if (model && model->model && gib.partIndex >= 0 && gib.partIndex < model->model->getRenderPartCount())
            partBox = model->model->getPartBoundingBox(gib.partIndex);
        // A fixed gib starts at the centre of its own render part, a random one at a random point
        // within the component's bounds.
        if (!random && !partBox.isEmpty()) point = partBox.center();
        const CVector at = pos.get() + b2i(point);
        CVector velocity = damage ? -damage->collision.otherPointVelocity : CVector(0.0f, 0.0f, 0.0f);
        // Explosive objects add a random velocity of 50 to 100 to the base. Otherwise the base
        // gives only a direction, which is tilted upwards, scattered and set to a speed of 5 to 15
        // before the other party's body velocity is added.
        if (explosive) {
            CVector v(fRand(-1.0f, 1.0f), fRand(-1.0f, 1.0f), fRand(-1.0f, 1.0f));
            v.setLength(fRand(50.0f, 100.0f));
            velocity += v;
        } else {
            CVector up = velocity;
            up.normalize();
            up += CVector(0.0f, 1.0f, 0.0f);
            up.normalize();
            up = perturbVector(up, kGibCone, nullptr);
            up.setLength(fRand(5.0f, 15.0f));
            velocity = up;
            CActor* other = damage ? damage->collision.other.actor.get() : nullptr;
            if (dxBody* b = other ? other->getODEBody(nullptr) : nullptr)
                velocity += toVector(BodyGetLinearVel(b));
        }
        if (model && model->chunkList && gPhysicsObjectServices.addChunk)
            gPhysicsObjectServices.addChunk(model->chunkList, gib.partIndex, at, angles, velocity,
                                            kChunkLifetime);
        if (random) {
            budget -= partBox.isEmpty() ? 0.0f : partBox.size().length();
            if (budget <= 0.0f) break;
        }
    }
}

// --- contacts to damage -----------------------------------------------------------------------

bool CPhysicsObjectBase::convertCollisionToDamage(int count, SCollisionNotify* notes) {
    const CPhysicsObjectProperties* props = definition ? definition->props() : nullptr;
    SDamageInfo damage;
    damage.reset();
    damage.strength = 0.0f;
    float ownInvMass = 0.0f;
    // Without a body one inverse mass serves all contacts, and a mass of zero counts as immovable.
    // With a body it is worked out for each contact in the loop.
    if (!body) {
        const float m = getMass();
        ownInvMass = m > 0.0f ? 1.0f / m : 0.0f;
    }
    const float spin = getAngularVelocity().length();
    bool fast = false, sliding = false, impact = false;
    int damaging = 0;
    CVector pointSum(0.0f, 0.0f, 0.0f), normalSum(0.0f, 0.0f, 0.0f);
    for (int k = 0; k < count; ++k) {
        SCollisionNotify& note = notes[k];
        contactState = 1;
        if (!note.causesDamage) continue;
        const CVector relative = note.pointVelocity - note.otherPointVelocity;
        if (relative.lengthSq() >= kFastSpeedSq) fast = true;
        CVector direction = note.pointVelocity;
        direction.normalize();
        // Motion nearly across the normal is sliding, unless the object spins at 5 or more. At 80
        // degrees the sine is 0.98 and the contact slides; at 60 it is 0.87 and it is an impact.
        // One call can find both.
        if (note.normal.crossProduct(direction).length() > kSlideCross && spin < kSlideSpin)
            sliding = true;
        else
            impact = true;
        const float own = body ? computeInvEffectiveMass(body, note) : ownInvMass;
        const float total = own + note.otherInvMass;
        // Two immovable parties have no inverse mass between them, and the division below would
        // fail.
        if (total <= 0.0f) continue;
        // A contact's normal points out of this object towards the other party
        // (as the contact notification and every other reader of it take it),
        // so the two close on each other when the relative velocity runs along
        // it: that component is the impact speed.
        const float speed = note.normal.lengthSq() == 0.0f ? relative.length() : relative * note.normal;
        // The inverse masses add up, so 0.1 and 0.4 give an effective mass of 1 / 0.5 = 2 before
        // conversion.
        const float momentum = speed * CPhysics::convertMassToLbs(1.0f / total);
        const float threshold = props ? props->impactThreshold : 1e30f;
        // Only the excess over the threshold hurts: a momentum of 140 against 100 with a scale of
        // 0.5 gives 20. Without properties the threshold is practically out of reach. The negated
        // test also rejects a NaN.
        if (!(momentum > threshold)) continue;
        const float part = (momentum - threshold) * (props ? props->impactScale : 0.0f);
        // The first damaging contact supplies the other party and the remaining details; its point
        // and normal are replaced by combined values after the loop.
        if (damaging == 0) {
            damage.collision = note;
            damage.whoFired = note.other.actor.get();
        }
        pointSum += note.point;
        normalSum += note.normal;
        damage.strength += part;
        ++damaging;
    }
    // Sounds depend on speed alone, so they come before the return for contacts that do no damage.
    // An impact sound starts only while none is held in impactSoundInstance.
    if (fast) {
        if (impact && props && props->impactSound && !impactSoundInstance)
            impactSoundInstance = props->impactSound.start(pos.get(), nullptr);
        if (sliding && props && props->slideSound) {
            contactState = 2;
            actorFlags |= eFlagProcessable;
        }
    }
    if (damaging == 0) return false;
    // The damaging contacts become a single hit at their average point, with their strengths
    // already summed, so getHurt runs once for the whole set.
    damage.collision.point = pointSum * (1.0f / static_cast<float>(damaging));
    damage.damageType = kDamageGeneric;
    damage.flag = false;
    normalSum.normalize();
    damage.collision.normal = normalSum;
    return getHurt(damage);
}
