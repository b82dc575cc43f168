// Breakable glass.

#include "actors/glass.h"

#include <cmath>
#include <cstring>

#include "characters/character.h"
#include "collision/collide_main.h"
#include "core/box3d.h"
#include "core/mathutil.h"
#include "core/reader_writer.h"
#include "core/run.h"
#include "core/strlist.h"
#include "core/strutil.h"
#include "entity/game_base.h"
#include "entity/gamesys.h"
#include "particles/particle_fx.h"
#include "physics/collision_kernel.h"
#include "physics/collision_std.h"
#include "physics/physics.h"
#include "render/display_list.h"
#include "render/mini3d_scopes.h"
#include "world/portal.h"

namespace {

// The pane's thickness is fixed: setup overwrites the depth in glassSize with this.
constexpr float kDepth = 0.1f;
// Added to each full side of the physics box, so it stands out by half of this on either side.
constexpr float kGeomMargin = 0.01f;
constexpr int kGeomMaterial = 8;
constexpr unsigned kGeomCategory = 8;
constexpr unsigned kGeomCollide = 0x10DF;
// Rays for the floor start this far in front of and behind the pane and
// reach this far down; no hit counts as this height.
constexpr float kFloorProbeOffset = 2.0f;
constexpr float kFloorProbeLength = 10.0f;
constexpr float kNoFloor = -999.9f;
// The crack front stops growing once it has reached this distance.
constexpr float kMaxCrackClock = 1000.0f;
constexpr float kSmashFxDuration = 0.1f;
// Starting value for a search for the lowest corner, higher than any height expected.
constexpr float kLowestStart = 99999.9f;
// Query kinds with their own answers.
constexpr int kQueryLineOfSight = 1;
constexpr int kQueryCamera = 4;
constexpr int kQueryObstacle = 12;
constexpr float kDegree = kPi / 180.0f;

// The crossing of the edge a-b with a coordinate line.
CVector crossingX(const CVector& a, const CVector& b, float x) {
    // The division needs a.x and b.x to differ. They do, because the clipper asks for a crossing
    // only when the ends lie on opposite sides. From (0,0) to (4,2) with x = 1, t is 0.25 and y is
    // 0.5.
    const float t = (x - a.x) / (b.x - a.x);
    return CVector(x, a.y + (b.y - a.y) * t, 0.0f);
}
CVector crossingY(const CVector& a, const CVector& b, float y) {
    const float t = (y - a.y) / (b.y - a.y);
    return CVector(a.x + (b.x - a.x) * t, y, 0.0f);
}

// One clip: inside(p) says which side stays, cross(a, b) gives the crossing.
template <class Inside, class Cross>
void clipAgainst(SClipPolygon& out, const SClipPolygon& src, Inside inside, Cross cross) {
    // The output is rebuilt from empty, so it must not be the same polygon as the source. A
    // polygon wholly outside ends with no points.
    out.count = 0;
    out.framed = src.framed;
    for (int i = 0; i < src.count; ++i) {
        const CVector& a = src.points[i];
        // The last point pairs with the first, closing the outline.
        const CVector& b = src.points[(i + 1) % src.count];
        const bool ina = inside(a), inb = inside(b);
        if (ina) out.points[out.count++] = a;
        // An edge that changes sides adds the crossing, after its start point if that was kept, so
        // the points stay in order round the outline.
        if (ina != inb) {
            out.points[out.count++] = cross(a, b);
            // A cut edge lies on the pane's border, which marks the shard as held by the frame.
            // The mark survives later clips through the copy above.
            out.framed = 1;
        }
    }
}

// The pane's render states, restored when the drawing ends.
struct SGlassStates {
    // Each member saves one state when built and puts it back when destroyed, so the callback
    // needs no restoring code of its own.
    CSaveARGB colour;
    CSaveBlendEnable blend;
    CSaveDestBlend destBlend;
    CSaveMultiTextureBlend multiTexture;
    CSaveCullMode cull;
    CSaveLightEnable light;
    CSaveOpacity opacity;
};

} // namespace

int CGlass::fileVersion = 23;
CEntityClassType CGlass::registryEntry("CGlass", &CGlass::CreateFunc, &CGlass::fileVersion, 23,
                                       &CActor::registryEntry, sizeof(CGlass));

// One pool serves all panes. nextPiece goes round it, and a slot still in use is taken from its
// owner when its turn comes again.
SPiece CGlass::pieceList[kPoolSize];
int CGlass::nextPiece = 0;
CVector CGlass::spiderVertex[kRings][kSpokes];
int CGlass::partEffectArray[kFloorSmashSlots];
HSoundInstance CGlass::soundEffectArray[kFloorSmashSlots];

// --- shards -------------------------------------------------------------------------------

void SPiece::clipLeft(SClipPolygon& out, const SClipPolygon& src, float limit) {
    clipAgainst(
        out, src, [limit](const CVector& p) { return p.x >= limit; },
        [limit](const CVector& a, const CVector& b) { return crossingX(a, b, limit); });
}

void SPiece::clipRight(SClipPolygon& out, const SClipPolygon& src, float limit) {
    clipAgainst(
        out, src, [limit](const CVector& p) { return p.x <= limit; },
        [limit](const CVector& a, const CVector& b) { return crossingX(a, b, limit); });
}

void SPiece::clipTop(SClipPolygon& out, const SClipPolygon& src, float limit) {
    clipAgainst(
        out, src, [limit](const CVector& p) { return p.y <= limit; },
        [limit](const CVector& a, const CVector& b) { return crossingY(a, b, limit); });
}

void SPiece::clipBot(SClipPolygon& out, const SClipPolygon& src, float limit) {
    clipAgainst(
        out, src, [limit](const CVector& p) { return p.y >= limit; },
        [limit](const CVector& a, const CVector& b) { return crossingY(a, b, limit); });
}

// Clips against the four sides in turn, passing the result back and forth between a local polygon
// and out, so that the fourth clip ends in out. The pane runs from -halfWidth to halfWidth across
// and from 0 to height upward.
bool SPiece::clipToPane(SClipPolygon& out, const SClipPolygon& cell, float halfWidth, float height) {
    SClipPolygon a;
    clipRight(a, cell, halfWidth);
    clipTop(out, a, height);
    clipLeft(a, out, -halfWidth);
    clipBot(out, a, 0.0f);
    // Fewer than three points is no surface, and more than the maximum would not fit a shard's
    // arrays.
    return out.count >= 3 && out.count <= kMaxPoints;
}

// Takes over the clipped outline and places the shard at the mean of its corners. The count must
// not be zero, which clipToPane's test guarantees.
void SPiece::push(const SClipPolygon& src) {
    count = src.count;
    framed = src.framed;
    CVector sum(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < count; ++i) {
        polygon[i] = src.points[i];
        sum += src.points[i];
    }
    startPos = position = sum * (1.0f / static_cast<float>(count));
    orientation = CEulerAngles(0.0f, 0.0f, 0.0f);
    velocity = CVector(0.0f, 0.0f, 0.0f);
    angularVelocity = CEulerAngles(0.0f, 0.0f, 0.0f);
    acceleration = CVector(0.0f, 0.0f, 0.0f);
}

// Must follow push, before the shard moves: corners are stored relative to position, so that the
// shard can turn about its own centre.
void SPiece::computeVertexList(const CVector& size) {
    CVector normal = (polygon[1] - polygon[0]).crossProduct(polygon[2] - polygon[1]);
    normal.normalize();
    for (int i = 0; i < count; ++i) {
        const CVector p = polygon[i] - position;
        // Texture coordinates come from the place in the whole pane, so the unmoved shards show
        // the same picture as the unbroken quad. With a width of 4, x = -1 gives u = 0.25; with a
        // height of 2, y = 1.5 gives v = 0.25.
        const float u = (polygon[i].x + size.x * 0.5f) / size.x;
        const float v = 1.0f - polygon[i].y / size.y;
        SVertexBasis& front = vertices[i];
        // Front corners fill the first count entries and back corners the next count; render
        // builds its indices on that layout.
        SVertexBasis& back = vertices[count + i];
        front = SVertexBasis{};
        front.x = p.x, front.y = p.y, front.z = p.z;
        front.nx = normal.x, front.ny = normal.y, front.nz = normal.z;
        front.u = u, front.v = v;
        front.s[0] = 1.0f, front.t[1] = 1.0f;
        back = front;
        back.nx = -normal.x, back.ny = -normal.y, back.nz = -normal.z;
        back.s[0] = -1.0f, back.t[1] = -1.0f;
    }
}

// Moves one shard by a step in the pane's space. A false return tells the pane to unlink it, which
// happens one call after its life ran out.
bool SPiece::process(float dt, float crackClock) {
    // The crack hasn't reached this shard yet: it stays put and doesn't age.
    if (startDistance > crackClock) return true;
    if (life <= 0.0f) return false;
    // A life of 1 lasts one second for a shard cut by the frame and two for one from the middle.
    life -= framed ? dt : dt * 0.5f;
    velocity += acceleration * dt;
    position += velocity * dt;
    orientation += angularVelocity * dt;
    CMatrix turn;
    turn.genMatrix(orientation);
    float lowest = kLowestStart;
    // The floor test uses the lowest turned corner, not the centre, so a shard lands on its tip.
    for (int i = 0; i < count; ++i) {
        const CVector v = turn.xformB2I(CVector(vertices[i].x, vertices[i].y, vertices[i].z));
        lowest = ::min(lowest, v.y + position.y);
    }
    if (lowest >= owner->floorOffset) return true;
    // Lifts the shard until that corner just touches. With the floor at -1 and the lowest corner
    // at -1.2, it rises by 0.2.
    position.y += owner->floorOffset - lowest;
    // A shard that has fallen far enough from its starting height smashes; one with a short drop
    // bounces.
    if (startPos.y - position.y > CGlass::kSmashDrop) {
        if (owner->shardFxName.c_str() && owner->shardFxName.c_str()[0]) {
            for (int& handle : CGlass::partEffectArray) {
                // Looks for a slot whose effect has finished. When all slots are busy, the shard
                // smashes without effect or sound, which limits how many play at once over all
                // panes.
                if (handle > 0 && gFx->isEffectActive(handle)) continue;
                handle = gFx->startEffect(owner->shardFxName.c_str(), 0);
                if (handle > 0) {
                    gFx->setEffectPositionAndOrientation(handle, owner->b2w(position), owner->orient.get());
                    gFx->setEffectDuration(handle, kSmashFxDuration);
                }
                for (HSoundInstance& sound : CGlass::soundEffectArray) {
                    // The sound has its own slots and is left out if none is free.
                    if (sound && sound.isActive()) continue;
                    sound = owner->floorSmashSound.start(owner->pos.get(), nullptr);
                    break;
                }
                break;
            }
        }
        // The shard is kept for this frame with no life left, hence fully transparent, and is
        // dropped on the next call.
        life = 0.0f;
    } else {
        // Reverses the motion on all axes, not just the vertical: a velocity of (2, -8, 0) becomes
        // (-1, 4, 0).
        velocity *= -0.5f;
        angularVelocity *= -0.75f;
    }
    return true;
}

void SPiece::render(float opacityScale) const {
    if (count < 3 || count > kMaxPoints) GTFO("CPiece::render - Can't render %d sides", count);
    // Life falls from 1 to 0, so it doubles as the fade.
    CMini3D::setOpacity(opacityScale * life);
    CMini3D::instance(orientation, position);
    // A fan over n corners has n - 2 triangles, and both faces together 2n - 4, so the array fits
    // the largest shard allowed.
    uint16_t indices[3 * (2 * kMaxPoints - 4)];
    int n = 0;
    for (int i = 1; i + 1 < count; ++i) {
        indices[n++] = 0;
        indices[n++] = static_cast<uint16_t>(i);
        indices[n++] = static_cast<uint16_t>(i + 1);
    }
    for (int i = 1; i + 1 < count; ++i) {
        // The back fan swaps its last two corners, which turns its winding round to face the other
        // way.
        indices[n++] = static_cast<uint16_t>(count);
        indices[n++] = static_cast<uint16_t>(count + i + 1);
        indices[n++] = static_cast<uint16_t>(count + i);
    }
    CMini3D::polyList(vertices, 2 * count, indices, 2 * count - 4);
    CMini3D::instanceRestore();
}

// --- the pane ------------------------------------------------------------------------------

CGlass::CGlass() {
    glassTexture.setName("REDSPARK.tga");
    reflectionMap.setName("reflect.tga");
    breakableCondition.setData("true");
}

CGlass::~CGlass() {
    // Runs before the object goes, while the owner pointers in the shared pool can still be
    // matched against it.
    disownPieces();
    freeMemory();
}

void CGlass::disownPieces() {
    // Shards in the pool stay there after this pane is gone: they must not
    // lead a later taker back to it.
    for (SPiece& piece : pieceList)
        if (piece.owner == this) piece.owner = nullptr;
    // The lists are simply emptied, with no unlinking one by one, because no shard names this pane
    // as owner any more.
    fallingList = framedList = nullptr;
}

void CGlass::freeMemory() {
    if (geom) GeomDestroy(geom);
    // Clearing the pointer lets setup and the destructor both call this, in any order and more
    // than once.
    geom = nullptr;
}

bool CGlass::readPropertyText(const char* tag, CInStream& value, String& error) {
    // The size isn't left to the base class: it is read here and written by writeText under the
    // same tag.
    if (tag && __qel_stricmp(tag, "glassSize") == 0)
        return CRWBase::readText_CVector(value, &glassSize, error);
    return CActor::readPropertyText(tag, value, error);
}

bool CGlass::writeText(CWriter& writer, String& error) {
    return CActor::writeText(writer, error) && writer.write_CVector("glassSize", &glassSize, error);
}

// The actor's position is the middle of the pane's bottom edge, so the box starts at y = 0 and not
// at half the height below.
CBoundingBox3D CGlass::paneBox() const {
    CBoundingBox3D box;
    box.min = CVector(-glassSize.x * 0.5f, 0.0f, -kDepth * 0.5f);
    box.max = CVector(glassSize.x * 0.5f, glassSize.y, kDepth * 0.5f);
    return box;
}

bool CGlass::setup(String& error, CStrList& warnings) {
    // Comes first, since the box, the physics shape and the crack radius are all worked out from
    // the size.
    glassSize.z = kDepth;
    if (!CActorBase::setup(error, warnings)) return false;
    setBoundingBox(paneBox());

    // Restart the ring. A shard another pane still lists leaves its list
    // first, so that pane never draws a cleared slot.
    nextPiece = 0;
    for (SPiece& piece : pieceList) {
        if (piece.owner) piece.owner->removePiece(&piece);
        std::memset(static_cast<void*>(&piece), 0, sizeof piece);
    }
    fallingList = framedList = nullptr;

    if (shardFxName.c_str() && shardFxName.c_str()[0] &&
        !gFx->cacheEffect(shardFxName.c_str(), error, warnings))
        return false;
    // These slots are shared too, so setting up one pane forgets the floor-smash effects and
    // sounds of all of them.
    for (int i = 0; i < kFloorSmashSlots; ++i) {
        partEffectArray[i] = 0;
        soundEffectArray[i] = HSoundInstance();
    }
    timeFactor.reset();
    timeFactor.setObjType(static_cast<ETimeFactorObjectType>(5));
    freeMemory();

    geom = CreateBox(gPhysics ? gPhysics->space : nullptr, glassSize.x + kGeomMargin,
                     glassSize.y + kGeomMargin, glassSize.z + kGeomMargin);
    GeomSetMaterial(geom, static_cast<EGeomMaterial>(kGeomMaterial));
    GeomSetCategoryBits(geom, kGeomCategory);
    GeomSetCollideBits(geom, kGeomCollide);
    GeomSetGroundType(geom, kGroundType);
    GeomEnable(geom);
    // The physics box is placed by its centre, which lies half the height up the pane's own y axis
    // from the actor's position.
    const CVector centre = pos.get() + dirMat.xformYB2I(glassSize.y * 0.5f);
    GeomSetPosition(geom, centre.x, centre.y, centre.z);
    // The nine matrix values are laid out as three rows of four, each padded with a zero.
    const float rotation[12] = {dirMat.m0, dirMat.m1, dirMat.m2, 0.0f,      dirMat.m3, dirMat.m4,
                                dirMat.m5, 0.0f,      dirMat.m6, dirMat.m7, dirMat.m8, 0.0f};
    GeomSetRotation(geom, rotation);
    GeomSetActor(geom, this);

    if (!breakableCondition.setup(error) || !eventToRaiseWhenBroken.setup(error)) return false;
    if (breakWavName.c_str() && breakWavName.c_str()[0]) breakSound.cache(breakWavName.c_str(), warnings);
    floorSmashSound.cache(kBreakSoundName, warnings);
    error = "";
    if (__qel_stricmp(glassTexture.name, "HEADLITE.RAW") == 0) glassTexture.setName("REDSPARK.tga");
    if (!CMini3D::cacheTexture(&glassTexture, error, warnings) ||
        !CMini3D::cacheTexture(&reflectionMap, error, warnings))
        return false;
    // An unbroken pane has nothing to update; shatter sets the flag again.
    actorFlags &= ~eFlagProcessable;
    actorFlags |= eFlagDrawn | kActorCollisionFlag;
    return true;
}

// Turns the solid pane into shards, once only. It finds the floor, takes the pane out of
// collision, builds the shards round the hit point and tells resting actors that their support has
// gone. The hit point is in world space.
void CGlass::shatter(const CVector* worldHitPos) {
    if (shattered) return;
    callEventCommandPassingThis(eventToRaiseWhenBroken);
    float floor[2] = {kNoFloor, kNoFloor};
    for (int side = 0; side < 2; ++side) {
        const CVector start = b2w(CVector(0.0f, 0.0f, side ? -kFloorProbeOffset : kFloorProbeOffset));
        CCollisionInfo q;
        q.setupRay(start, start - CVector(0.0f, kFloorProbeLength, 0.0f));
        // tHit is the fraction of the ray covered: starting at height 5 with a hit at 0.3, the
        // floor is at 2.
        if (gPortalSet && gPortalSet->collisionDetection(q))
            floor[side] = start.y - kFloorProbeLength * q.tHit;
    }
    // The lower side wins, so if either ray misses, the shards have no floor within reach and fade
    // out as they fall. The result is relative to the pane, as shard heights are.
    floorOffset = ::min(floor[0], floor[1]) - pos.get().y;

    shattered = 1;
    if (geom) {
        GeomSetCollideBits(geom, 0);
        GeomDisable(geom);
    }
    actorFlags &= ~kActorCollisionFlag;
    // From here on process must run, to move the shards.
    actorFlags |= eFlagProcessable;
    obsType = 0;
    spider(dirMat.xformI2B(*worldHitPos - pos.get()));
    breakSoundInstance = breakSound.start(pos.get(), nullptr);
    releaseTimer = kReleaseDelay;

    SRestingOnActorNotify notify{};
    notify.type = 1;
    notify.moverOldPos = notify.newPos = pos.get();
    notify.moverOldOrient = notify.newOrient = dirMat;
    for (CActor* a = firstResting; a;) {
        // The next actor is read first, because the notified one may leave the list during the
        // call.
        CActor* next = a->nextResting;
        a->restingOnActorNotify(notify);
        a = next;
    }
}

// Cuts the pane into a web of rings and spokes round the hit point, clips each cell to the pane
// and makes a shard of whatever remains. All of it is worked out in the pane's space.
void CGlass::spider(const CVector& hitIn) {
    const CVector hit(hitIn.x, hitIn.y, 0.0f);
    // The length of the size vector is at least the pane's diagonal, so the outer ring reaches
    // about as far as the corner farthest from any hit on the pane.
    const float r = glassSize.length();
    for (int ring = 0; ring < kRings; ++ring)
        for (int k = 0; k < kSpokes; ++k) {
            // At most 7.5 degrees either way, half the 15 between spokes, so neighbours in a ring
            // can't change places.
            const float angleJitter = fRand(-kPi / 24.0f, kPi / 24.0f);
            const float radiusJitter = fRand(-r / 128.0f, r / 128.0f);
            // Each ring is turned one degree further than the last, which keeps the spokes from
            // running straight.
            const float angle =
                static_cast<float>(ring) * kDegree + static_cast<float>(k) * 15.0f * kDegree + angleJitter;
            const float radius = r * static_cast<float>(ring + 1) / kRings + radiusJitter;
            spiderVertex[ring][k] =
                CVector(hit.x + std::cos(angle) * radius, hit.y + std::sin(angle) * radius, 0.0f);
        }
    const float hw = glassSize.x * 0.5f, h = glassSize.y;
    for (int ring = 0; ring < kRings; ++ring)
        for (int k = 0; k < kSpokes; ++k) {
            // The last spoke joins the first, closing the ring.
            const int k1 = (k + 1) % kSpokes;
            SClipPolygon cut;
            // The innermost cells meet at the hit point and are triangles; the others lie between
            // two rings and have four corners.
            if (ring == 0) {
                cut.count = 3;
                cut.points[0] = hit;
                cut.points[1] = spiderVertex[0][k];
                cut.points[2] = spiderVertex[0][k1];
            } else {
                cut.count = 4;
                cut.points[0] = spiderVertex[ring - 1][k];
                cut.points[1] = spiderVertex[ring][k];
                cut.points[2] = spiderVertex[ring][k1];
                cut.points[3] = spiderVertex[ring - 1][k1];
            }
            SClipPolygon b;
            // Cells that fall outside the pane are dropped here, before a pool slot is spent on
            // them.
            if (!SPiece::clipToPane(b, cut, hw, h)) continue;
            SPiece piece{};
            piece.push(b);
            piece.computeVertexList(glassSize);
            // The distance from the hit sets the moment the shard comes loose, when the crack
            // front gets that far.
            piece.startDistance = (hit - piece.position).length();
            piece.angularVelocity = delta2Orient(hit - piece.position) * fRand(2.0f, 4.0f);
            CVector away = piece.position - hit;
            // Gives every shard a push along +z and keeps the vector from being zero when the
            // centre sits on the hit. Near shards fly mostly outward, far ones mostly sideways: an
            // offset of (3, 0) becomes (3, 0, 1) before scaling.
            away.z = 1.0f;
            away.normalize();
            piece.velocity = away * fRand(4.0f, 8.0f);
            piece.life = 1.0f;
            // Roughly gravity in feet per second squared, slightly different for each shard. It is
            // turned into the pane's space because the shards move there.
            piece.acceleration = dirMat.xformI2B(CVector(0.0f, -fRand(31.0f, 33.0f), 0.0f));
            SPiece* slot = getFreePiece();
            *slot = piece;
            // Set after the copy, which would otherwise overwrite it with null. An owner always
            // means the shard is in one of that pane's lists.
            slot->owner = this;
            // Shards cut by the border wait in the frame until process releases them; the rest
            // fall as soon as the crack arrives.
            SPiece*& head = slot->framed ? framedList : fallingList;
            slot->next = head;
            head = slot;
        }
}

// Hands out slots in ring order, so the slot reused is the one handed out longest ago, even if its
// shard is still flying.
SPiece* CGlass::getFreePiece() {
    SPiece* slot = &pieceList[nextPiece];
    nextPiece = (nextPiece + 1) % kPoolSize;
    // Unlinked before the clearing, since wiping the next pointer first would cut off the rest of
    // the owner's list.
    if (slot->owner) slot->owner->removePiece(slot);
    std::memset(static_cast<void*>(slot), 0, sizeof *slot);
    return slot;
}

// Walks both lists through the address of each link, so the head needs no special case. The caller
// must know that the shard belongs to this pane.
void CGlass::removePiece(SPiece* piece) {
    for (SPiece** link : {&fallingList, &framedList})
        for (; *link; link = &(*link)->next)
            if (*link == piece) {
                *link = piece->next;
                piece->next = nullptr;
                return;
            }
    GTFO("CGlass::removePiece - Can't find it and shouldn't get here");
}

void CGlass::process(float) {
    if (!shattered) return;
    // The step comes from the pane's own time factor, not from the argument.
    const float dt = timeFactor.getDt();
    // Despite its name this is a distance, the radius the crack has reached. If it grows by 0.5 a
    // frame from 0, a shard 3 away comes loose on the sixth.
    if (crackClock < kMaxCrackClock) crackClock += kCrackSpeed * dt;
    CBoundingBox3D box = paneBox();
    for (SPiece** link = &fallingList; *link;) {
        SPiece* piece = *link;
        // The box grows to take in the centres of the falling shards, so the pane isn't culled
        // while they are still in view outside it.
        box.add(piece->position);
        if (piece->process(dt, crackClock)) {
            link = &piece->next;
            continue;
        }
        *link = piece->next;
        // Link and owner are both cleared, so that getFreePiece later finds the slot free and
        // doesn't ask this pane to remove it.
        piece->next = nullptr;
        piece->owner = nullptr;
    }
    setBoundingBox(box);
    releaseTimer -= dt;
    // After the first delay, one framed shard drops every 0.1 to 0.25 seconds.
    if (releaseTimer < 0.0f) {
        releaseTimer = fRand(0.1f, 0.25f);
        if (SPiece* piece = framedList) {
            framedList = piece->next;
            // Only the push along z is kept, so the shard tips out of the frame and drops, with a
            // new spin about one axis.
            piece->velocity.x = piece->velocity.y = 0.0f;
            piece->angularVelocity = CEulerAngles(0.0f, 0.0f, 0.0f);
            piece->angularVelocity.bank = fRand(-2.0f * kPi, 2.0f * kPi);
            piece->next = fallingList;
            // It joins the list after the loop has run, so it starts to move on the next call.
            fallingList = piece;
        }
    }
    // When the last shard is gone, the actor is switched off.
    if (!fallingList && !framedList && gGameBase) gGameBase->enableActor(this, false);
}

bool CGlass::getHurt(SDamageInfo& info) {
    info.flag = true;
    // The condition is asked on every hit, so a script can keep the pane whole for now and let it
    // break later.
    if (callEventConditionPassingThis(breakableCondition) > 0) shatter(&info.wSourceOfDamage);
    return true;
}

bool CGlass::collideWithMe(CCollisionInfo& info) {
    // Sight lines pass through even an unbroken pane, and nothing hits a broken one.
    if (shattered || info.purpose == kQueryLineOfSight) return false;
    // The camera is stopped by the pane but never breaks it, as it leaves before the character
    // test.
    if (info.purpose == kQueryCamera) return collideWithMyBoundingBox(info);
    if (info.purpose == kQueryObstacle && obsType != 1) return false;
    // The ground type is set just for the box test and cleared afterwards, so it doesn't carry
    // over to whatever the query meets next.
    info.context.groundType = kGroundType;
    const bool hit = collideWithMyBoundingBox(info);
    info.context.groundType = 0;
    if (hit && breakOnCharCollision && info.resultCount > 0) {
        auto* character = dynamic_cast<CCharacter*>(info.sourceActor);
        // Characters other than the hero break the pane by touching it. The cast gives null for a
        // missing source or another kind of actor.
        if (character && !(gGameBase && gGameBase->isHero(character))) {
            const CVector at = info.results[info.resultCount - 1].point;
            shatter(&at);
        }
    }
    // The query that broke the pane still reports its hit; later ones go through.
    return hit;
}

CDisplayListNode* CGlass::addToDisplayList(CDisplayList& list) {
    if (shattered && !fallingList && !framedList) return nullptr;
    if (list.renderOptions.lightingMode == 3) return nullptr;
    SGlassRenderDataGen2 data{};
    data.position = pos.get();
    data.orientation = dirMat;
    data.decalIndex = 0;
    data.glassTexture = &glassTexture;
    data.reflectionMap = &reflectionMap;
    // These are the heads of the live lists, whose shards renderGlassPieces walks when the node is
    // drawn.
    data.fallingList = fallingList;
    data.framedList = framedList;
    data.size = glassSize;
    data.opacity = opacity;
    data.shattered = shattered != 0;
    instance(list);
    CDisplayListNode* node =
        list.addNode(boundingBox, &glassRenderCallbackGen2, kNodeFlags, static_cast<int>(sizeof data), &data);
    list.popInstance();
    // Without a node the pane isn't counted as seen.
    if (node) updateLastFrameNumberVisible();
    return node;
}

// --- drawing --------------------------------------------------------------------------------

void renderGlassPieces(SGlassRenderDataGen2* data, float opacity) {
    for (SPiece* piece = data->fallingList; piece; piece = piece->next) piece->render(opacity);
    for (SPiece* piece = data->framedList; piece; piece = piece->next) piece->render(opacity);
}

// Draws the glass in two passes, first the tinted texture and then the reflection on top, each
// using the whole quad or the shards.
void glassRenderCallbackGen2(SDisplayListCallbackInfo* info) {
    auto* data = static_cast<SGlassRenderDataGen2*>(info->node->userData);
    SGlassStates saved;
    CMini3D::instance(data->orientation, data->position);

    float ar = 0, ag = 0, ab = 0;
    CMini3D::getAmbientLight(&ar, &ag, &ab);
    for (int i = 0; i < 3; ++i) {
        if (!CMini3D::isLightActive(i)) continue;
        float r = 0, g = 0, b = 0;
        CMini3D::getLightColor(&r, &g, &b, i);
        // Taking the absolute value lights both faces alike. A light with z = -0.5 and red 0.8
        // adds 0.4 to the ambient red.
        const float facing = std::fabs(CMini3D::getLightVector(i).z);
        ar += r * facing, ag += g * facing, ab += b * facing;
        // Its share is now in the ambient light, so the light itself is blacked out and doesn't
        // count twice.
        CMini3D::setLightColor(0.0f, 0.0f, 0.0f, i);
    }
    CMini3D::setAmbientLight(::min(ar, 1.0f), ::min(ag, 1.0f), ::min(ab, 1.0f));
    for (int i = 0; i < 8; ++i) CMini3D::setLightVector(CVector(0.0f, 0.0f, 0.0f), i);

    CMini3D::setARGB(0xFFFFFFFFu);
    CMini3D::setTextureTransform(nullptr, -1);
    CMini3D::setCullMode(2);
    CMini3D::blendFlag = 1;
    CMini3D::setLightEnable(1);
    CMini3D::setDestBlend(0);
    CMini3D::setMultiTextureBlend(0);
    CMini3D::texture(data->glassTexture, 0);
    CMini3D::setTextureClamp(0, 0);

    const float hw = data->size.x * 0.5f, h = data->size.y;
    SVertex quad[4] = {{hw, h, 0, 0, 0, 1, 1, 0},
                       {-hw, h, 0, 0, 0, 1, 0, 0},
                       {-hw, 0, 0, 0, 0, 1, 0, 1},
                       {hw, 0, 0, 0, 0, 1, 1, 1}};
    // Two triangles sharing the diagonal from bottom left to top right.
    static const uint16_t kQuad[6] = {2, 1, 0, 2, 0, 3};
    if (!data->shattered) {
        CMini3D::setOpacity(data->opacity);
        CMini3D::polyList(quad, 4, kQuad, 2);
    } else {
        renderGlassPieces(data, data->opacity);
    }

    // The reflection: each corner's place on the screen picks its texel.
    CMatrix view;
    CMini3D::getViewOrientation(&view);
    const CVector eye = CMini3D::getViewPosition();
    for (SVertex& v : quad) {
        const CVector world = data->position + data->orientation.xformB2I(CVector(v.x, v.y, v.z));
        const CVector p = view.xformI2B(world - eye);
        // Keeps the division below from blowing up or changing sign for corners beside or behind
        // the eye.
        const float z = ::max(p.z, 1.0f);
        // Maps the view to texture space with 0.5 at its centre: a corner at x = 2, y = 2, z = 4
        // gets u = 0.75 and v = 0.25.
        v.u = 0.5f + p.x * 0.5f / z;
        v.v = 0.5f - p.y * 0.5f / z;
    }
    CMini3D::setLightEnable(0);
    CMini3D::setDestBlend(1);
    CMini3D::texture(data->reflectionMap, 0);
    CMini3D::setTextureClamp(3, 0);
    if (!data->shattered) {
        CMini3D::setOpacity(0.5f);
        CMini3D::polyList(quad, 4, kQuad, 2);
    } else {
        // Shards keep their own texture coordinates in this pass; the ones worked out above serve
        // the unbroken quad.
        renderGlassPieces(data, 0.5f);
    }
    CMini3D::instanceRestore();
}
