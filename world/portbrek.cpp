// Breakable pieces of the set and their debris.

#include "world/portbrek.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "collision/collide_main.h"
#include "collision/geomutil.h"
#include "core/field_reader.h"
#include "core/mathutil.h"
#include "core/run.h"
#include "core/strlist.h"
#include "entity/actor.h"
#include "entity/gamesys.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "physics/collision_kernel.h"
#include "physics/collision_std.h"
#include "physics/mass.h"
#include "physics/physics.h"
#include "physics/velocity.h"
#include "sdk/os.h"
#include "world/portal.h"

// Hooks that may be left unset: cache, getHurt and CChunkable::process each test the pointer they
// need and carry on without the effect or the model when it is null.
SBreakerServices gBreakerServices;

namespace {

constexpr float kTwoPi = 2.0f * kPi;
// One draw of the shared generator as a fraction of its range.
constexpr float kRandScale = 1.0f / 2147483648.0f;
// Damage levels are counted in floats: beyond this they would not be exact.
constexpr int32_t kMaxDamageLevel = 1 << 24;

float unitRand() {
    return static_cast<float>(inlineRand()) * kRandScale;
}

// --- reading ---------------------------------------------------------------------------

// A zero-terminated string whose terminator and padding fill whole words.
bool readPaddedString(CFieldReader& r, DynamicString& out) {
    // The terminator counts towards the padding. A string of 5 characters takes 6 bytes, so 2 more
    // are skipped; one of 3 fills its word exactly, and the outer modulo turns the 4 into 0. A
    // null c_str counts as the empty string, followed by 3 bytes of padding.
    if (!r.string(out)) return false;
    const int64_t length = static_cast<int64_t>(std::strlen(out.c_str() ? out.c_str() : ""));
    return r.skip((4 - (length + 1) % 4) % 4);
}

// An event record: its version word (1), then the function's name as a padded string.
bool readEvent(CFieldReader& r, CEventCommand& event, bool& fatal) {
    // Here, as in the other readers of this file, fatal is raised for a wrong version and left
    // alone on any other failure, so the caller can tell the two apart.
    uint32_t version = 0;
    if (!r.u32(version)) return false;
    if (version != 1) {
        fatal = true;
        return r.fail("CEventBase::loadBinary - Bad version %d must be %d", static_cast<int>(version), 1);
    }
    DynamicString function;
    if (!readPaddedString(r, function)) return false;
    // Only the function's name is stored here. CPortalSet::setupEvents makes the separate setup
    // call for both events of a breaker and reports the ones that fail.
    event.setData(function.c_str());
    return true;
}

bool isFinite(float v) {
    return std::isfinite(v);
}

} // namespace

// --- the breaker ---------------------------------------------------------------------------

CBreaker::CBreaker() = default;

CBreaker::~CBreaker() {
    freeParts();
}

// Runs from the destructor and at the start of each load, so reading into a used breaker does not
// leak its old arrays. With the pointers null and the counts zero, a second call is harmless and
// loops over the parts do nothing.
void CBreaker::freeParts() {
    delete[] logicalParts;
    delete[] partRefs;
    logicalParts = nullptr;
    partRefs = nullptr;
    logicalPartCount = partRefCount = 0;
}

// The buffer has one byte more than the stored field, so the result is terminated even if the name
// fills the field completely.
void CBreaker::getName(char (&out)[kNameSize + 1]) const {
    std::memcpy(out, name, kNameSize);
    out[kNameSize] = 0;
}

// The breaker's name must have been read before this, because the messages below print it. The two
// sounds are cached as soon as their names are known; the break effect waits for cache().
bool CBreaker::readProperties(CFieldReader& r, bool& fatal) {
    CBreakerProperties& p = properties;
    uint32_t version = 0;
    if (!r.u32(version)) return false;
    if (version != CBreakerProperties::kVersion) {
        fatal = true;
        return r.fail("CBreakerProperties::loadBinary - Bad version %d must be %d", static_cast<int>(version),
                      static_cast<int>(CBreakerProperties::kVersion));
    }
    // Zero hit points pass the check that follows, and getHealthPct has its own case for them. A
    // threshold that is not a number would make the comparison in getHurt false, so even the
    // weakest hit would get through.
    if (!r.f32(p.maxHitPoints) || !r.f32(p.damageThreshold) || !r.f32(p.weightInLbs)) return false;
    // Damage is divided by the hit points and compared with the threshold.
    if (!isFinite(p.maxHitPoints) || !isFinite(p.damageThreshold) || !isFinite(p.weightInLbs))
        return r.fail("Breaker %.*s has hit points, threshold or weight that are not numbers", kNameSize,
                      name);
    if (!readEvent(r, p.onGetHurt, fatal) || !readEvent(r, p.onBroken, fatal) ||
        !readPaddedString(r, p.breakSoundName) || !readPaddedString(r, p.breakEffectName) ||
        !readPaddedString(r, p.chunkSoundName) || !r.u32(p.spare))
        return false;
    p.breakSound.cache(p.breakSoundName.c_str(), true);
    p.chunkSound.cache(p.chunkSoundName.c_str(), true);
    return true;
}

// The record is read strictly in order: version, name, properties, placement, the two counts,
// logical parts, part references. On failure the arrays may be only partly filled, but their
// counts match the allocations, so the destructor or the next load can release them. The derived
// levels are worked out only once every check has passed.
bool CBreaker::loadBinaryChecked(CInStream& in, String& error, bool& fatal) {
    freeParts();
    CFieldReader r(in, error);
    uint32_t version = 0;
    if (!r.u32(version)) return false;
    if (version != kVersion) {
        fatal = true;
        return r.fail("CBreaker::loadBinary - Bad version %d must be %d", static_cast<int>(version),
                      static_cast<int>(kVersion));
    }
    // The name goes through a local buffer and is copied only when a terminator has been found in
    // it, which is what lets the later messages print it with a plain %s.
    char field[kNameSize];
    if (!r.bytes(field, kNameSize)) return false;
    if (!std::memchr(field, 0, kNameSize))
        return r.fail("Breaker name %.*s is not terminated", kNameSize, field);
    std::memcpy(name, field, kNameSize);
    if (!readProperties(r, fatal)) return false;
    int32_t logical = 0, refs = 0;
    // The three angles are read in one go through the address of pitch, so pitch, heading and bank
    // must stay adjacent floats in that order.
    if (!r.floats(&orientation.pitch, 3) || !r.i32(reserved) || !r.box(box) ||
        !r.count(logical, 0x7FFFFFFF, kLogicalPartBytes, "breaker logical parts") ||
        !r.count(refs, 0x7FFFFFFF, kPartRefBytes, "breaker part references"))
        return false;
    // Each count was tested by itself above, but both arrays must also fit in the input together.
    // The products are taken in 64 bits, since a count near 0x7FFFFFFF times a record size would
    // overflow 32, and the test comes before the allocations so that a bad count cannot ask for
    // huge arrays.
    if (!r.fits(int64_t{logical} * kLogicalPartBytes + int64_t{refs} * kPartRefBytes, 1))
        return r.truncated();
    logicalParts = logical > 0 ? new SBreakerLogicalPart[logical] : nullptr;
    logicalPartCount = logical;
    partRefs = refs > 0 ? new SBreakerPartRef[refs] : nullptr;
    partRefCount = refs;
    for (int i = 0; i < logical; ++i) {
        SBreakerLogicalPart& part = logicalParts[i];
        if (!r.i32(part.kind) || !r.i32(part.damageLevel) || !r.floats(&part.orientation.pitch, 3) ||
            !r.vec(part.position) || !r.vec(part.size))
            return false;
        // Only level parts are checked, as slamDamageLevelStuff overwrites the level of whole and
        // destroyed parts, and setPartStatus does not look at it for the remaining kinds.
        if (part.kind == SBreakerLogicalPart::kLevel &&
            (part.damageLevel < -1 || part.damageLevel > kMaxDamageLevel))
            return r.fail("Breaker %s: part %d has damage level %d (at most %d)", name, i, part.damageLevel,
                          kMaxDamageLevel);
    }
    // References are checked against the rooms of the global set, so the rooms and their part
    // counts must be in place before the breakers are read.
    const CPortalSet& set = *gPortalSet;
    for (int i = 0; i < refs; ++i) {
        SBreakerPartRef& ref = partRefs[i];
        if (!r.i16(ref.logicalPart) || !r.i16(ref.room) || !r.i16(ref.part)) return false;
        if (ref.logicalPart < 0 || ref.logicalPart >= logical)
            return r.fail("Breaker %s: part reference %d names logical part %d of %d", name, i,
                          ref.logicalPart, logical);
        if (ref.room < 0 || ref.room >= set.rooms.count)
            return r.fail("Breaker %s: part reference %d names room %d of %d", name, i, ref.room,
                          set.rooms.count);
        const CRoom& room = set.rooms[ref.room];
        const int parts = ref.isCollision() ? room.numCollisionParts : room.numRenderParts;
        if (ref.partIndex() >= parts)
            return r.fail("Breaker %s: part reference %d names %s part %d of %d in room %s", name, i,
                          ref.isCollision() ? "collision" : "render", ref.partIndex(), parts, room.name);
    }
    slamDamageLevelStuff();
    return true;
}

// For callers that cannot handle a failure: any error ends in GTFO, whether or not it was marked
// fatal.
void CBreaker::loadBinary(CInStream& in) {
    DynamicString error;
    bool fatal = false;
    if (!loadBinaryChecked(in, error, fatal)) GTFO("%s", error.c_str());
}

void CBreaker::raiseLoadError(const String& error) {
    GTFO("%s", error.c_str());
}

// Derives the level numbering from the level parts. With parts at levels 1 and 3 the highest is 3,
// so damageLevelCount is 4 and destroyed parts get level 5. Without level parts the count is 0 and
// destroyed parts get level 1. The second loop needs the final count and therefore cannot be
// merged into the first.
void CBreaker::slamDamageLevelStuff() {
    int32_t highest = -1;
    bool any = false;
    hasWholePart = false;
    for (int i = 0; i < logicalPartCount; ++i) {
        const SBreakerLogicalPart& p = logicalParts[i];
        if (p.kind == SBreakerLogicalPart::kWhole) hasWholePart = true;
        if (p.kind != SBreakerLogicalPart::kLevel) continue;
        if (!any || p.damageLevel > highest) highest = p.damageLevel;
        any = true;
    }
    damageLevelCount = any ? highest + 1 : 0;
    for (int i = 0; i < logicalPartCount; ++i) {
        SBreakerLogicalPart& p = logicalParts[i];
        if (p.kind == SBreakerLogicalPart::kWhole) p.damageLevel = 0;
        if (p.kind == SBreakerLogicalPart::kDestroyed) p.damageLevel = damageLevelCount + 1;
    }
}

// Clamps the damage to 0 up to the hit points and turns it into a level. With 4 levels and 100 hit
// points, damage 25 gives level 1, 26 gives 2, 99 gives 4 and 100 gives 5, one past the last
// level, which setPartStatus takes as destroyed. It must run after each change of currentDamage
// and before setPartStatus.
void CBreaker::computeDamageLevel() {
    const float maxHitPoints = properties.maxHitPoints;
    if (currentDamage <= 0.0f) {
        currentDamage = 0.0f;
        currentDamageLevel = 0;
    } else if (currentDamage >= maxHitPoints) {
        currentDamage = maxHitPoints;
        currentDamageLevel = damageLevelCount + 1;
    } else if (damageLevelCount < 1) {
        // With no levels in between, a damaged breaker stays at level 0, so its whole part remains
        // on show until the hit points are used up.
        currentDamageLevel = 0;
    } else {
        // Damage between 0 and the hit points gives 1 to damageLevelCount; a
        // value that is not a number (set by a script) gives no level.
        const float level = std::ceil(static_cast<float>(damageLevelCount) * currentDamage / maxHitPoints);
        currentDamageLevel =
            level >= 0.0f && level <= static_cast<float>(damageLevelCount) ? static_cast<int32_t>(level) : 0;
    }
}

// Works in two passes: the first gives each logical part a state from the damage level, the second
// carries those states over to the render and collision parts of the rooms. A change to a state,
// the damage level or the master switch has no effect on the set until this has run.
void CBreaker::setPartStatus() {
    const bool undamaged = currentDamage <= 0.0f;
    for (int i = 0; i < logicalPartCount; ++i) {
        SBreakerLogicalPart& p = logicalParts[i];
        using L = SBreakerLogicalPart;
        // Where there is a whole part, it stands for the intact object and the loose pieces start
        // hidden. Otherwise the pieces themselves make up the object and start shown.
        const int shownUnlessWhole = hasWholePart ? L::kHidden : L::kShown;
        switch (p.kind) {
        case L::kWhole:
            p.state = currentDamageLevel == 0 ? L::kShown : L::kHidden;
            break;
        case L::kLevel:
            p.state = currentDamageLevel == p.damageLevel ? L::kShown : L::kHidden;
            break;
        case L::kDestroyed:
            p.state = currentDamageLevel > damageLevelCount ? L::kShown : L::kHidden;
            break;
        // Once there is damage, the state carries history and is not recomputed: a piece that is
        // debris stays debris. Only a piece still in place is hidden, and only when the breaker is
        // past its last level.
        case L::kChunk:
            if (undamaged)
                p.state = shownUnlessWhole;
            else if (p.state == L::kShown && currentDamageLevel > damageLevelCount)
                p.state = L::kHidden;
            break;
        // After the first damage this kind keeps whatever state getHurt, createChunkFromBreaker or
        // turnOffPart gave it; only an undamaged breaker puts it back.
        case L::kFlyOnBreak:
            if (undamaged) p.state = shownUnlessWhole;
            break;
        case L::kAlways:
            p.state = L::kShown;
            break;
        default:
            p.state = L::kHidden;
            break;
        }
    }
    CPortalSet& set = *gPortalSet;
    bool collisionChanged = false;
    for (int i = 0; i < partRefCount; ++i) {
        const SBreakerPartRef& ref = partRefs[i];
        // A set reset after another set was read may leave a stale reference: skip it.
        if (ref.room < 0 || ref.room >= set.rooms.count) continue;
        CRoom& room = set.rooms[ref.room];
        SBreakerLogicalPart& part = logicalParts[ref.logicalPart];
        // Collision is on only for parts standing in place. Debris counts as off here, since a
        // flying piece is still drawn but must no longer block the spot it left.
        if (ref.isCollision()) {
            if (ref.partIndex() >= room.numCollisionParts) continue;
            uint32_t& flags = room.collisionParts[ref.partIndex()].flags;
            const uint32_t before = flags;
            if (masterEnableSwitch && part.state == SBreakerLogicalPart::kShown)
                flags &= ~CCollisionPart::kSwitchedOff;
            else
                flags |= CCollisionPart::kSwitchedOff;
            collisionChanged |= flags != before;
            continue;
        }
        if (ref.partIndex() >= room.numRenderParts) continue;
        CRenderPart& render = room.renderParts[ref.partIndex()];
        // The master switch wins over every state, debris included, and leaves the states
        // themselves untouched, so switching back on restores the same picture.
        if (!masterEnableSwitch || part.state == SBreakerLogicalPart::kHidden) {
            render.flags |= CRenderPart::kSwitchedOff;
            render.instanceTransform = nullptr;
        } else if (part.state == SBreakerLogicalPart::kDebris) {
            render.flags &= ~CRenderPart::kSwitchedOff;
            // The render part keeps a pointer into logicalParts, so the moving chunk only has to
            // write currentTransform for the piece to be drawn elsewhere. The array must therefore
            // not be freed while a room still points at it.
            render.instanceTransform = &part.currentTransform;
        } else {
            render.flags &= ~CRenderPart::kSwitchedOff;
            render.instanceTransform = nullptr;
        }
    }
    // The cache is dropped only if some flag really changed, so repeated calls with the same
    // states do not cost a rebuild.
    if (collisionChanged) invalidateCollisionCache();
}

// The damage has to be zero before setPartStatus runs, because only an undamaged breaker gets its
// chunks and fly-off pieces back from debris or hidden.
void CBreaker::resetState() {
    currentDamage = 0.0f;
    currentDamageLevel = 0;
    broken = false;
    masterEnableSwitch = true;
    setPartStatus();
}

// Gives a fraction rather than a percentage: 25 damage out of 100 hit points returns 0.75. Zero
// hit points return 0 instead of dividing by zero.
float CBreaker::getHealthPct() const {
    if (properties.maxHitPoints == 0.0f) return 0.0f;
    return (properties.maxHitPoints - currentDamage) / properties.maxHitPoints;
}

float CBreaker::getDistanceFromActor(CActor* actor) const {
    return box.center().distanceTo(actor->pos.get());
}

// Counts with fixed sizes instead of sizeof: 2 logical parts and 3 references give 188 + 232 + 18
// = 438. The result is added to *bytes, so one total can be carried across many breakers; a null
// pointer is allowed.
int CBreaker::getMemoryUsage(int* bytes) const {
    const int used = 188 + 116 * logicalPartCount + 6 * partRefCount;
    if (bytes) *bytes += used;
    return used;
}

// Having no effect name or no cacheEffect hook counts as success. A failure adds one line to
// errors, the breaker's name and the reason separated by a tab.
bool CBreaker::cache(CStrList& errors, CStrList& warnings) {
    const char* effect = properties.breakEffectName.c_str();
    if (!effect || !effect[0] || !gBreakerServices.cacheEffect) return true;
    DynamicString error;
    if (gBreakerServices.cacheEffect(effect, error, warnings)) return true;
    char text[kNameSize + 1];
    getName(text);
    errors.addf("%s\t%s", text, error.c_str());
    return false;
}

void CBreaker::playSound(HSound& sound) {
    if (sound) sound.start(box.center(), this, nullptr, 0, 0);
}

// Lets go of just enough chunks for the number left to match the remaining health. Called from
// getHurt only while the damage is below the hit points; as the damage has been clamped to at
// least 0, the hit points are then positive and the division is sound.
void CBreaker::knockOffPieces(SDamageInfo& info) {
    int n = 0, m = 0;
    for (int i = 0; i < logicalPartCount; ++i) {
        if (logicalParts[i].kind != SBreakerLogicalPart::kChunk) continue;
        ++n;
        m += logicalParts[i].state == SBreakerLogicalPart::kShown;
    }
    // The share of chunks to keep, rounded to the nearest whole. Of 10 chunks at 33 damage out of
    // 100, 6.7 should remain, so 7 are kept and a breaker still showing all 10 loses 3.
    const int keep = static_cast<int>(
        std::floor(static_cast<float>(n) * (1.0f - currentDamage / properties.maxHitPoints) + 0.5f));
    const CVector hit = info.collision.point;
    CPortalSet& set = *gPortalSet;
    bool first = true;
    int knocked = 0;
    // Each pass releases the shown chunk closest to the hit. createChunkFromBreaker turns its
    // state to debris, so the next pass cannot pick it again and the damage spreads outwards from
    // the point of impact.
    while (m > keep) {
        int nearest = -1;
        float best = 1e30f;
        for (int i = 0; i < partRefCount; ++i) {
            const SBreakerPartRef& ref = partRefs[i];
            const SBreakerLogicalPart& part = logicalParts[ref.logicalPart];
            // Distance is measured to the box of a render part, so collision references are passed
            // over.
            if (ref.isCollision() || part.kind != SBreakerLogicalPart::kChunk ||
                part.state != SBreakerLogicalPart::kShown)
                continue;
            if (ref.room >= set.rooms.count || ref.partIndex() >= set.rooms[ref.room].numRenderParts)
                continue;
            const CRenderPart& render = set.rooms[ref.room].renderParts[ref.partIndex()];
            const float d = render.worldBox.center().distanceSqTo(hit);
            if (d < best) {
                best = d;
                nearest = ref.logicalPart;
            }
        }
        // Shown chunks may remain that have no usable render part. They can never be chosen, and
        // without this exit the loop would not end.
        if (nearest < 0) break;
        set.createChunkFromBreaker(this, nearest, info);
        --m;
        // One hit makes one sound, however many pieces it knocks off.
        if (first) playSound(properties.chunkSound);
        first = false;
        ++knocked;
    }
    if (knocked > 0)
        OSReport("Breaker %.*s: %d pieces knocked off, chunk sound '%s', %d chunks flying\n", kNameSize, name,
                 knocked, properties.chunkSoundName.c_str() ? properties.chunkSoundName.c_str() : "",
                 set.activeChunkCount);
}

// Returns 1 if the hit counted and 0 if it was ignored. A hit is ignored when it has the same
// attack id as the last one that counted, so one blow reported several times does damage once,
// when the breaker is already broken, or when it is weaker than the threshold.
int CBreaker::getHurt(SDamageInfo& info) {
    CBreakerProperties& p = properties;
    if (info.attackId == lastAttackId || broken || info.strength < p.damageThreshold) return 0;
    // The event runs before the damage is added, so the script still sees the health from before
    // this hit. Its argument block is two 32-bit addresses, the breaker and the damage record,
    // hence 8 bytes.
    if (!p.onGetHurt.isEmpty()) {
        uint32_t block[2] = {toAddr32(this), toAddr32(&info)};
        p.onGetHurt.call(block, 8, nullptr);
    }
    lastAttackId = info.attackId;
    currentDamage += info.strength;
    computeDamageLevel();
    CPortalSet& set = *gPortalSet;
    // computeDamageLevel has already cut the damage down to the hit points, so a lethal hit
    // compares as equal here.
    if (currentDamage >= p.maxHitPoints) {
        broken = true;
        int sent = 0;
        for (int i = 0; i < logicalPartCount; ++i) {
            SBreakerLogicalPart& part = logicalParts[i];
            // Pieces knocked off by earlier hits are already debris and must not be launched a
            // second time.
            if (part.state == SBreakerLogicalPart::kDebris) continue;
            // Chunks are sent off even when hidden, because beside a whole part they stay hidden
            // until this moment. Fly-off pieces of such a breaker go with even odds, and those
            // that stay are shown as remains in place of the whole part.
            bool send = part.kind == SBreakerLogicalPart::kChunk;
            if (hasWholePart && part.kind == SBreakerLogicalPart::kFlyOnBreak) {
                send = unitRand() < 0.5f;
                if (!send) part.state = SBreakerLogicalPart::kShown;
            }
            if (!send) continue;
            set.createChunkFromBreaker(this, i, info);
            ++sent;
        }
        OSReport("Breaker %.*s broken: %d pieces sent off, %d chunks flying\n", kNameSize, name, sent,
                 set.activeChunkCount);
        if (!p.onBroken.isEmpty()) {
            uint32_t block = toAddr32(this);
            p.onBroken.call(&block, 4, nullptr);
        }
        playSound(p.breakSound);
        const char* effect = p.breakEffectName.c_str();
        if (effect && effect[0] && gBreakerServices.startEffect)
            gBreakerServices.startEffect(effect, box.center(), orientation);
        // Half the diagonal is the radius of the sphere around the box: a box of 3 by 4 by 12 has
        // diagonal 13 and radius 6.5.
        set.notifyActorsGeometryChanged(box.center(), 0.5f * box.size().length());
    } else if (!hasWholePart) {
        knockOffPieces(info);
    }
    // Has to come last: the chunks made above only set their part's state to debris, and this call
    // switches off the collision and connects the moving transform for drawing.
    setPartStatus();
    return 1;
}

// The larger of threshold and hit points passes the threshold test and uses up all health in one
// blow: threshold 50 with 20 hit points gives strength 50. Since it goes through getHurt, events,
// sound and debris follow as for a normal hit, and a broken breaker ignores it.
void CBreaker::die() {
    SDamageInfo info;
    info.reset();
    const CBreakerProperties& p = properties;
    info.strength = p.damageThreshold > p.maxHitPoints ? p.damageThreshold : p.maxHitPoints;
    getHurt(info);
}

// --- the script class ----------------------------------------------------------------------

namespace {

// Raises the script exception itself but still returns null, so each proxy has to test the result.
// The proxies take from the block in a fixed order: the result slot if there is one, then the
// object, then the arguments.
CBreaker* breakerOf(VeskaArgs& args, const char* method) {
    CBreaker* breaker = args.object<CBreaker>();
    if (!breaker) veskaNullObjectException("CBreaker", method);
    return breaker;
}

void CBreaker_getCurrentDamage_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CBreaker* breaker = breakerOf(args, "getCurrentDamage");
    VeskaArgs::setFloat(result, breaker ? breaker->currentDamage : 0.0f);
}

// Sets the damage without going through getHurt: the looks follow the new value, but no event,
// sound or debris comes of it and the broken flag is left alone.
void CBreaker_setCurrentDamage_proxy(void* block) {
    VeskaArgs args(block);
    CBreaker* breaker = breakerOf(args, "setCurrentDamage");
    const float amount = args.getFloat();
    if (!breaker) return;
    breaker->currentDamage = amount;
    breaker->computeDamageLevel();
    breaker->setPartStatus();
}

void CBreaker_fixIt_proxy(void* block) {
    VeskaArgs args(block);
    if (CBreaker* breaker = breakerOf(args, "resetState")) breaker->resetState();
}

void CBreaker_isEnabled_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CBreaker* breaker = breakerOf(args, "getMasterEnableSwitch");
    VeskaArgs::setBool(result, breaker && breaker->masterEnableSwitch);
}

void CBreaker_enable_proxy(void* block) {
    VeskaArgs args(block);
    CBreaker* breaker = breakerOf(args, "setMasterEnableSwitch");
    const bool flag = args.getBool();
    if (!breaker) return;
    breaker->masterEnableSwitch = flag;
    breaker->setPartStatus();
}

// A null breaker has already been reported by breakerOf, so only a null actor raises an exception
// here. The result is written in every case, as 0 when there is no distance to give.
void CBreaker_getDistanceFromActor_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CBreaker* breaker = breakerOf(args, "getDistanceFromActor");
    CActor* actor = args.getReference<CActor>();
    float distance = 0.0f;
    if (breaker && !actor)
        VeskaVirtualMachine::nativeFunctionException(
            "CBreaker::getDistanceFromActor() called with NULL pointer", eProcessTickNativeException);
    else if (breaker)
        distance = breaker->getDistanceFromActor(actor);
    VeskaArgs::setFloat(result, distance);
}

void CBreaker_getPosAtCenter_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result(12);
    CBreaker* breaker = breakerOf(args, "getPosAtCenter");
    VeskaArgs::setVector(result, breaker ? breaker->box.center() : CVector(0, 0, 0));
}

void CBreaker_getName_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CBreaker* breaker = breakerOf(args, "getName");
    char name[CBreaker::kNameSize + 1] = {};
    if (breaker) breaker->getName(name);
    VeskaArgs::setString(result, name);
}

void CBreaker_die_proxy(void* block) {
    VeskaArgs args(block);
    if (CBreaker* breaker = breakerOf(args, "die")) breaker->die();
}

void CBreaker_veska_getHurt_proxy(void* block) {
    VeskaArgs args(block);
    CBreaker* breaker = breakerOf(args, "veska_getHurt");
    SDamageInfo* info = args.getReference<SDamageInfo>();
    if (!breaker) return;
    if (!info) {
        VeskaVirtualMachine::nativeFunctionException("CBreaker::getHurt() called with NULL pointer",
                                                     eProcessTickNativeException);
        return;
    }
    breaker->getHurt(*info);
}

void CBreaker_getHealth_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CBreaker* breaker = breakerOf(args, "getHealth");
    VeskaArgs::setFloat(result, breaker ? breaker->getHealth() : 0.0f);
}

void CBreaker_getHealthPct_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CBreaker* breaker = breakerOf(args, "getHealthPct");
    VeskaArgs::setFloat(result, breaker ? breaker->getHealthPct() : 0.0f);
}

// The angles travel to the script as a vector, with pitch in x, heading in y and bank in z.
void CBreaker_getOrient_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result(12);
    CBreaker* breaker = breakerOf(args, "getOrient");
    const CEulerAngles o = breaker ? breaker->getOrient() : CEulerAngles(0, 0, 0);
    VeskaArgs::setVector(result, CVector(o.pitch, o.heading, o.bank));
}

} // namespace

// A breaker is made by the set, never by a script: scripts hold it by reference.
void CBreaker::initClass() {
    VeskaVirtualMachine::exportClass("CBreaker", nullptr, -1);
    // The prototype of veska_getHurt names this class, so it is declared before the methods are
    // exported.
    VeskaVirtualMachine::forwardDeclareClass("SDamageInfo");
    initClass_IMPL();
}

// Pairs each script prototype with its proxy. The types in the prototype must agree with what the
// proxy pulls from its block, as nothing here compares the two.
void CBreaker::initClass_IMPL() {
    static const struct {
        const char* prototype;
        void (*proxy)(void*);
    } methods[] = {
        {"float getCurrentDamage()", CBreaker_getCurrentDamage_proxy},
        {"void setCurrentDamage(float amount)", CBreaker_setCurrentDamage_proxy},
        {"void fixIt()", CBreaker_fixIt_proxy},
        {"bool isEnabled()", CBreaker_isEnabled_proxy},
        {"void enable(bool flag)", CBreaker_enable_proxy},
        {"float getDistanceFromActor(@CActor a)", CBreaker_getDistanceFromActor_proxy},
        {"vector getPosAtCenter()", CBreaker_getPosAtCenter_proxy},
        {"string getName()", CBreaker_getName_proxy},
        {"void die()", CBreaker_die_proxy},
        {"void veska_getHurt(@SDamageInfo info)", CBreaker_veska_getHurt_proxy},
        {"float getHealth()", CBreaker_getHealth_proxy},
        {"float getHealthPct()", CBreaker_getHealthPct_proxy},
        {"vector getOrient()", CBreaker_getOrient_proxy},
    };
    for (const auto& m : methods) VeskaVirtualMachine::exportNativeFunction("CBreaker", m.prototype, m.proxy);
    using VM = VeskaVirtualMachine;
    // Scripts reach these three values directly by byte offset, with no proxy in between, so the
    // offsets must follow any change to the layout of CBreaker or its properties.
    VM::exportMemberVariable("CBreaker", "float maxHitPoints", kMaxHitPointsOffset);
    VM::exportMemberVariable("CBreaker", "float damageThreshold", kDamageThresholdOffset);
    VM::exportMemberVariable("CBreaker", "float weightInLbs", kWeightInLbsOffset);
}

// --- the set's breakers ----------------------------------------------------------------------

bool CPortalSet::readBreakers(CFieldReader& r, bool& fatal) {
    uint32_t count = 0;
    if (!r.u32(count)) return false;
    // A record holds at least its version, name and properties.
    constexpr int kMinBreakerBytes = 4 + CBreaker::kNameSize + 4 * 4 + 2 * 8 + 3 * 4 + 4 + 12 + 4 + 24 + 8;
    // The smallest record is 100 bytes plus the name: an empty string still takes a full word, so
    // each of the two events needs 8 bytes and each of the three names 4. Checking the count
    // against the input before sizing the array keeps a bad count from allocating, and the limit
    // keeps the cast to int from going negative.
    if (count > 0x7FFFFFFFu || !r.fits(count, kMinBreakerBytes)) return r.truncated();
    breakers.n(static_cast<int>(count));
    for (int i = 0; i < breakers.count; ++i) {
        DynamicString why;
        // The text is passed through "%s" so that a percent sign in it is not taken as a format.
        if (!breakers[i].loadBinaryChecked(r.in, why, fatal)) return r.fail("%s", why.c_str());
    }
    return true;
}

// Writes into each collision part the index of the breaker that owns it. All are first set to -1,
// so links from an earlier run do not survive; if two breakers name the same part, the later one
// gets it. The indices hold only as long as the breakers array keeps its order.
void CPortalSet::pointCollisionPartsToBreakers() {
    for (int i = 0; i < rooms.count; ++i)
        for (int k = 0; k < rooms[i].numCollisionParts; ++k) rooms[i].collisionParts[k].breaker = -1;
    for (int b = 0; b < breakers.count; ++b) {
        const CBreaker& breaker = breakers[b];
        for (int i = 0; i < breaker.partRefCount; ++i) {
            const SBreakerPartRef& ref = breaker.partRefs[i];
            if (!ref.isCollision() || ref.room < 0 || ref.room >= rooms.count) continue;
            CRoom& room = rooms[ref.room];
            if (ref.partIndex() < room.numCollisionParts) room.collisionParts[ref.partIndex()].breaker = b;
        }
    }
}

// resetChunks stops the flying pieces without calling turnOffPart, so it does not hide again the
// parts that resetState has just put back.
void CPortalSet::resetBreakers() {
    for (int i = 0; i < breakers.count; ++i) breakers[i].resetState();
    resetChunks();
}

// Goes on after a failure, so that one run lists every event that could not be set up, under its
// breaker's name.
bool CPortalSet::setupEvents(CStrList& warnings) {
    bool ok = true;
    for (int i = 0; i < breakers.count; ++i) {
        CBreaker& breaker = breakers[i];
        char name[CBreaker::kNameSize + 1];
        breaker.getName(name);
        for (CEventCommand* event : {&breaker.properties.onGetHurt, &breaker.properties.onBroken}) {
            DynamicString error;
            if (event->setup(error)) continue;
            warnings.addf("%s\t%s", name, error.c_str());
            ok = false;
        }
    }
    return ok;
}

bool CPortalSet::cacheBreakers(CStrList& errors, CStrList& warnings) {
    bool ok = true;
    // The call stands to the left of && so that it is made for every breaker, even after one has
    // failed.
    for (int i = 0; i < breakers.count; ++i) ok = breakers[i].cache(errors, warnings) && ok;
    return ok;
}

// --- debris ----------------------------------------------------------------------------------

namespace {

// An angle put back into [0, 2 pi) by one turn either way.
float wrapAngle(float a) {
    if (a < 0.0f) return a + kTwoPi;
    if (a >= kTwoPi) return a - kTwoPi;
    return a;
}

// Treats the angular velocity as separate rates for pitch, heading and bank and advances each by
// itself. wrapAngle corrects a single turn, so the step must stay below a full one.
CEulerAngles turn(const CEulerAngles& o, const CVector& w, float t) {
    return {wrapAngle(o.pitch + w.x * t), wrapAngle(o.heading + w.y * t), wrapAngle(o.bank + w.z * t)};
}

// The piece's three local axes in the world: the columns of its matrix.
void localAxes(const CEulerAngles& o, CVector (&axes)[3]) {
    CMatrix m;
    m.genMatrix(o);
    axes[0] = m.getBodyXAxisInInertialSpace();
    axes[1] = m.getBodyYAxisInInertialSpace();
    axes[2] = m.getBodyZAxisInInertialSpace();
}

// The index of the smallest component, ties to the lower axis.
int thinnestAxis(const CVector& v) {
    int axis = 0;
    if ((&v.x)[1] < (&v.x)[axis]) axis = 1;
    if ((&v.x)[2] < (&v.x)[axis]) axis = 2;
    return axis;
}

float component(const CVector& v, int i) {
    return (&v.x)[i];
}

// R' diag(weights) R v and R' diag(1 / weights) R v, R's rows the local axes.
CVector applyInertia(const CVector (&axes)[3], const CVector& weights, const CVector& v, bool inverse) {
    // Splits the vector along the three local axes, scales each share and adds them up again. The
    // inverse divides by the weights, which setupChunk keeps above zero: they are all 1 or at
    // least 2.
    CVector out(0, 0, 0);
    for (int i = 0; i < 3; ++i) {
        const float w = component(weights, i);
        out += axes[i] * ((axes[i] * v) * (inverse ? 1.0f / w : w));
    }
    return out;
}

} // namespace

void CChunkable::reset() {
    stop();
    localTimeFactor.resetStartTime();
    localTimeFactor.setObjType(static_cast<ETimeFactorObjectType>(1));
    breaker = nullptr;
    partIndex = -1;
    modelChunk = nullptr;
}

// May be called repeatedly, as destroyed handles are set to null. The breaker's part is left
// alone, so settled debris keeps its state and stays drawn where it last lay.
void CChunkable::stop() {
    if (body) BodyDestroy(body);
    if (geom) GeomDestroy(geom);
    body = nullptr;
    geom = nullptr;
    life = 0.0f;
    onFloor = false;
}

// Hides the piece in the set for good, until its breaker is reset. Chunks made from a model have
// no breaker and are passed over.
void CChunkable::turnOffPart() {
    if (!breaker || partIndex < 0 || partIndex >= breaker->logicalPartCount) return;
    breaker->logicalParts[partIndex].state = SBreakerLogicalPart::kHidden;
    breaker->setPartStatus();
}

// Traces the whole remaining flight once, as a single point on its parabola, and stores when and
// on what plane it ends. Later steps only count impactTime down, so this must be called again
// whenever position or velocity changes other than by free flight. Breakables are ignored, so
// debris does not bounce off them.
void CChunkable::predictCollision() {
    CScratchQuery query;
    query->setupParticle(position, velocity, acceleration, life);
    query->ignoreCount = -1; // every actor
    query->ignoreBreakables = true;
    if (gPortalSet->collisionDetection(*query)) {
        const SCollisionResult* hit = query->getResult();
        impactTime = query->tHit;
        impactNormal = hit->normal;
        // The plane is kept as the distance n * V0, so n * position - impactPlane is the signed
        // height of a point above it.
        impactPlane = impactNormal * hit->triCopy.tri.V0;
    } else {
        impactTime = kNoImpact;
    }
}

// Encloses the eight turned corners in an upright box and gives it to all room parts of this
// piece, so that their bounds follow it. It needs a breaker; process checks that first.
void CChunkable::updatePartBoxes() {
    CBoundingBox3D bounds;
    bounds.empty();
    const CBoundingBox3D local{boxMin, boxMax};
    for (int k = 0; k < 8; ++k) bounds.add(local.corner(k) * currentTransform);
    CPortalSet& set = *gPortalSet;
    for (int i = 0; i < breaker->partRefCount; ++i) {
        const SBreakerPartRef& ref = breaker->partRefs[i];
        if (ref.logicalPart != partIndex || ref.room < 0 || ref.room >= set.rooms.count) continue;
        CRoom& room = set.rooms[ref.room];
        if (ref.isCollision()) {
            if (ref.partIndex() < room.numCollisionParts) room.collisionParts[ref.partIndex()].box = bounds;
        } else if (ref.partIndex() < room.numRenderParts) {
            room.renderParts[ref.partIndex()].worldBox = bounds;
        }
    }
}

// Copies the simulated body into the transform. Returns true only when it has dropped the body and
// the caller must continue with processBallistic in the same step. A body that the simulation has
// disabled counts as finished.
bool CChunkable::processBody(bool& finished, bool& gone) {
    BodySetTimeFactor(body, localTimeFactor.getTimeFactor());
    const float* p = BodyGetPosition(body);
    const CVector bodyPosition(p[0], p[1], p[2]);
    // A body more than about 31,600 units from the origin has left the set for good, so it is
    // hidden and released.
    if (bodyPosition.lengthSq() > 1e9f) {
        turnOffPart();
        stop();
        gone = true;
        return false;
    }
    const CMatrix rotation = odeRotationToMatrix(BodyGetRotation(body));
    currentTransform.setupLocalToParent(bodyPosition, rotation);
    finished = !BodyIsEnabled(body);
    if (BodyIsAutoDisableCandidate(body) && GeomGetClass(geom) == kBoxClass) {
        float sides[3];
        GeomBoxGetLengths(geom, sides);
        // A piece lying flat has its thinnest axis close to vertical. An upward component under
        // 0.1 means that axis is within about 6 degrees of horizontal, so the piece is standing on
        // its edge.
        const int thin = thinnestAxis(CVector(sides[0], sides[1], sides[2]));
        const CVector axis = thin == 0   ? rotation.getBodyXAxisInInertialSpace()
                             : thin == 1 ? rotation.getBodyYAxisInInertialSpace()
                                         : rotation.getBodyZAxisInInertialSpace();
        // A thin piece standing on its edge never settles as a body: it
        // finishes its fall ballistically and lies down flat.
        if (sides[thin] < 0.75f && std::fabs(axis.y) < 0.1f) {
            position = bodyPosition;
            orientation = rotation.extractPBH();
            const float* v = BodyGetLinearVel(body);
            const float* w = BodyGetAngularVel(body);
            velocity = CVector(v[0], v[1], v[2]);
            angularVelocity = CVector(w[0], w[1], w[2]);
            // Needs the position and velocity just copied from the body. If no impact is
            // predicted, the body is kept and goes on simulating.
            predictCollision();
            if (impactTime < 999.0f) {
                BodyDestroy(body);
                GeomDestroy(geom);
                body = nullptr;
                geom = nullptr;
                position.y += 0.01f;
                onFloor = std::fabs(impactNormal.y) > 0.8f;
                // Life is extended where needed, so that the piece does not vanish before it has
                // reached the ground.
                if (impactTime > life) life = impactTime;
                finished = false;
                return true;
            }
        }
    }
    // partOffset takes the part from its rest place in the set to the piece's own space, and
    // currentTransform takes it from there to where the piece is now. At the moment of launch the
    // two cancel out.
    if (breaker) breaker->logicalParts[partIndex].currentTransform = partOffset * currentTransform;
    return false;
}

// Moves the piece to the moment of impact, changes its velocity and spin there and predicts the
// next impact. The time used is taken off rest, and the caller flies the remainder.
void CChunkable::bounce(float& rest, bool& finished) {
    const float t = impactTime;
    position += velocity * t + acceleration * (0.5f * t * t);
    orientation = turn(orientation, angularVelocity, t);
    velocity += acceleration * t;
    const CVector n = impactNormal;
    CVector axes[3];
    localAxes(orientation, axes);
    CVector r(0, 0, 0);
    for (int i = 0; i < 3; ++i)
        r += axes[i] * (axes[i] * n >= 0.0f ? component(boxMax, i) : -component(boxMax, i));
    const CVector rn = r.crossProduct(n);
    const float J =
        -1.6f * (velocity * n) / (1.0f + n * applyInertia(axes, inertiaWeights, rn, true).crossProduct(r));
    // The factor 1.6 stops the motion along the normal and gives back 0.6 of it; a quarter of all
    // speed is then lost. Struck centrally at 10 units per second, J is 16, the piece leaves at 6
    // and the damping makes it 4.5.
    velocity = (velocity + n * J) * 0.75f;
    angularVelocity = applyInertia(axes, inertiaWeights,
                                   applyInertia(axes, inertiaWeights, angularVelocity, false) + rn * J, true);
    rest -= t;
    // onFloor was set before this impact, so the surface now reached is the one the piece was
    // meant to come to rest on, and the flight ends.
    if (onFloor) {
        if (std::fabs(n.y) < 0.8f) turnOffPart();
        finished = true;
    }
    // A point that ended up behind the plane is put back on it before the next prediction starts
    // from there: at height -0.2 it moves 0.2 along the normal.
    const float h = n * position - impactPlane;
    if (h < 0.0f) position -= n * h;
    // Below about 8.7 units per second the piece is ready to settle. If the next surface is within
    // about 37 degrees of level, onFloor makes the rest of the flight turn it flat instead of
    // tumbling.
    if (velocity.lengthSq() < 75.0f) {
        if (onFloor)
            finished = true;
        else
            predictCollision();
        onFloor = std::fabs(impactNormal.y) > 0.8f;
    } else {
        predictCollision();
    }
}

// Turns the thinnest side towards the surface normal while the piece falls. As impactTime shrinks
// the share grows: with steps of 0.1, 0.4 left gives a quarter of the remaining turn, 0.2 gives
// half, and the last step does all of it. For a finished piece the time is set to the step, which
// completes the turn at once.
void CChunkable::layFlat(float d, bool finished) {
    if (finished) impactTime = d;
    CVector axes[3];
    localAxes(orientation, axes);
    CVector axis = axes[thinnestAxis(boxMax)];
    // The axis and its opposite describe the same flat pose; taking the one that points up avoids
    // turning the piece right over.
    if (axis.y < 0.0f) axis = -axis;
    const CQuat q = euler2quat_L2P(orientation);
    const CQuat r = quatRotVectorIntoVector(axis, impactNormal);
    // The turn is spread over the time to the impact; at or past it the piece lies flat.
    const float fraction = impactTime > d ? d / impactTime : 1.0f;
    orientation = quat2euler_L2P(slerp(q, q * r, fraction));
}

// Flies one step without the physics engine. If the impact falls within the step, bounce handles
// it and shortens d to what is left; otherwise the time to impact just runs down.
void CChunkable::processBallistic(float d, bool& finished) {
    if (d > impactTime)
        bounce(d, finished);
    else
        impactTime -= d;
    position += velocity * d + acceleration * (0.5f * d * d);
    if (onFloor)
        layFlat(d, finished);
    else
        orientation = turn(orientation, angularVelocity, d);
    // Comes after the position, which is worked out from the velocity at the start of the step.
    // From rest, 0.1 seconds at -32 drops the piece 0.16 and leaves it at -3.2.
    velocity += acceleration * d;
    if (finished && breaker) {
        const float h = impactNormal * position - impactPlane;
        const float m = component(boxMax, thinnestAxis(boxMax));
        if (-h < m) position += impactNormal * (m + h);
    }
    currentTransform.setupLocalToParent(position, orientation);
    if (breaker) breaker->logicalParts[partIndex].currentTransform = partOffset * currentTransform;
}

// Advances the chunk by one frame and returns false once it is over and stopped. Motion uses the
// piece's own time factor, while life runs on plain dt, so a slowed piece does not last longer.
bool CChunkable::process(float dt) {
    const float step = dt * localTimeFactor.getTimeFactor();
    bool finished = false;
    if (body) {
        bool gone = false;
        const bool handedOver = processBody(finished, gone);
        if (gone) return false;
        if (handedOver) processBallistic(step, finished);
    } else {
        processBallistic(step, finished);
    }
    if (breaker) updatePartBoxes();
    const CPortalSet& set = *gPortalSet;
    // Without water the bottom of the set's bounds serves as the level; a piece more than 10 units
    // below it is done.
    const float waterLevel = set.waterEnabled ? set.waterHeight : set.bounds.min.y;
    const CVector now = currentTransform.extractTrans();
    if (now.y < waterLevel - 10.0f) finished = true;
    // While a body drives the piece, orientation is not kept up to date, so the angles are taken
    // from the transform instead.
    if (modelChunk && gBreakerServices.placeModelChunk)
        gBreakerServices.placeModelChunk(modelChunk, now,
                                         body ? currentTransform.extractPBH_L2P() : orientation);
    life -= dt;
    if (life <= 0.0f || finished) {
        stop();
        return false;
    }
    return true;
}

// Hands out the slots in a ring, so the one reused is the one given out longest ago. turnOffPart
// must come before the fields are cleared, as it needs the old breaker and index. An old body is
// released later, by the stop in setupChunk.
CChunkable* CPortalSet::getNextChunk() {
    CChunkable* chunk = &chunkList[nextChunk];
    nextChunk = (nextChunk + 1) % kMaxChunks;
    // A piece still in flight gives way to the new one and disappears.
    if (chunk->isAlive()) chunk->turnOffPart();
    chunk->breaker = nullptr;
    chunk->partIndex = -1;
    chunk->modelChunk = nullptr;
    return chunk;
}

void CPortalSet::createChunkFromBreaker(CBreaker* breaker, int part, SDamageInfo& info) {
    SBreakerLogicalPart& piece = breaker->logicalParts[part];
    // State and transform are set before a slot is taken, since getNextChunk may refresh this same
    // breaker while hiding an older piece. The identity leaves the part drawn at its rest place
    // until the first step.
    piece.state = SBreakerLogicalPart::kDebris;
    piece.currentTransform.identity();
    CChunkable* chunk = getNextChunk();
    chunk->partOffset.setupParentToLocal(piece.position, piece.orientation);
    chunk->breaker = breaker;
    chunk->partIndex = part;
    // The piece takes on the sideways speed of whatever struck it, give or take 5 on each axis.
    // The upward speed is replaced, not added to: it is a fresh value from 10 to 20, so every
    // piece hops up first.
    CVector launch = info.collision.otherPointVelocity;
    launch.x += 10.0f * unitRand() - 5.0f;
    launch.z += 10.0f * unitRand() - 5.0f;
    launch.y = 10.0f + 10.0f * unitRand();
    setupChunk(chunk, piece.size, piece.position, piece.orientation, launch);
}

void CPortalSet::createChunkFromModel(CModelChunk* model, const CVector& position,
                                      const CEulerAngles& orientation, const CVector& velocity,
                                      const CVector& size) {
    // No breaker is set, so the steps that touch room parts are skipped and the model is moved
    // only through placeModelChunk.
    CChunkable* chunk = getNextChunk();
    chunk->modelChunk = model;
    setupChunk(chunk, size, position, orientation, velocity);
}

void CPortalSet::setupChunk(CChunkable* chunk, const CVector& size, const CVector& position,
                            const CEulerAngles& orientation, const CVector& velocity) {
    CChunkable& c = *chunk;
    // Frees the body of the slot's previous use, which would otherwise leak when the new one is
    // created. The breaker or model set by the caller is kept.
    c.stop();
    c.localTimeFactor.resetStartTime();
    c.localTimeFactor.setObjType(static_cast<ETimeFactorObjectType>(2));
    c.velocity = velocity;
    // Set for pieces with a body as well, because processBody may hand them over to ballistic
    // flight, which relies on it.
    c.acceleration = CVector(0, -32.0f, 0);
    CVector spin;
    spin.x = kTwoPi * unitRand() - kPi;
    spin.y = kTwoPi * unitRand() - kPi;
    spin.z = kTwoPi * unitRand() - kPi;
    spin.setLength(0.5f * kPi + 0.5f * kPi * unitRand());
    // The random direction gets a length between a quarter and a half turn per second, but each
    // component is then held to an eighth of a turn, so the final spin is at most about 1.36
    // radians per second.
    for (int i = 0; i < 3; ++i) (&spin.x)[i] = limit(-0.25f * kPi, (&spin.x)[i], 0.25f * kPi);
    c.angularVelocity = spin;
    c.inertiaWeights = CVector(1, 1, 1);
    CVector sides = size;
    c.boxMin = sides * -0.5f;
    c.boxMax = sides * 0.5f;
    c.position = position;
    c.orientation = orientation;
    c.currentTransform.setupLocalToParent(position, orientation);
    c.life = CChunkable::kLife;
    // Only pieces with a diagonal over 2 units get a rigid body, and only if there is a chunk
    // world. A cube of side 1 has a squared diagonal of 3 and flies ballistically; 2 by 1 by 1 has
    // 6 and is simulated.
    if (sides.lengthSq() > 4.0f && gPhysics && gPhysics->chunkWorld) {
        // Sides under 0.5 are thickened for the simulation only, not for drawing. The box is then
        // taken again from the new sides, so that the bounds match the physics shape.
        for (int i = 0; i < 3; ++i)
            if ((&sides.x)[i] < 0.5f) (&sides.x)[i] = 0.5f + 0.1f * unitRand();
        c.boxMin = sides * -0.5f;
        c.boxMax = sides * 0.5f;
        c.body = BodyCreate(gPhysics->chunkWorld);
        c.geom = CreateBox(gPhysics->chunkSpace, sides.x, sides.y, sides.z);
        // Pieces carry category 8 and collide with category 1, so two pieces do not ask for
        // contact with each other.
        GeomSetCategoryBits(c.geom, 8);
        GeomSetCollideBits(c.geom, 1);
        // A thin piece gets the inertia of a thicker one, so that it tumbles
        // rather than spins on edge.
        const float smallest = std::fmin(sides.x, std::fmin(sides.y, sides.z));
        const float largest = std::fmax(sides.x, std::fmax(sides.y, sides.z));
        // Sides of 4, 2 and 0.5 give a least side of 2, so the mass is that of a 4 by 2 by 2 box
        // with total mass 1, while the collision box keeps its real sides.
        const float least = std::fmax(smallest, 0.5f * largest);
        Mass mass;
        MassSetBoxTotal(&mass, 1.0f, std::fmax(sides.x, least), std::fmax(sides.y, least),
                        std::fmax(sides.z, least));
        BodySetMass(c.body, &mass);
        GeomSetBody(c.geom, c.body);
        BodyEnable(c.body);
        GeomEnable(c.geom);
        CMatrix rotation;
        rotation.genMatrix(orientation);
        float r[12];
        matrixToOdeRotation(rotation, r);
        BodySetPosition(c.body, position.x, position.y, position.z);
        BodySetRotation(c.body, r);
        BodySetLinearVel(c.body, velocity.x, velocity.y, velocity.z);
        BodySetAngularVel(c.body, spin.x, spin.y, spin.z);
        BodySetFidelity(c.body, eSimFidelityLow);
    } else {
        const CVector s = c.boxMin;
        // The sums of squares stand for the inertia about z, x and y in turn; they are scaled so
        // that the smallest becomes 2. Half sides of 0.5, 0.5 and 0.1 give 0.5, 0.26 and 0.26,
        // hence weights of 2, 2 and about 3.85.
        const float a = s.x * s.x + s.y * s.y;
        const float b = s.y * s.y + s.z * s.z;
        const float cc = s.x * s.x + s.z * s.z;
        const float least = std::fmin(b, std::fmin(cc, a));
        // A piece without extent on two axes keeps even weights.
        if (least > 0.0f) {
            const float k = 2.0f / least;
            c.inertiaWeights = CVector(b * k, cc * k, a * k);
        }
        // Reads position, velocity, acceleration and life, so it can only come after all of them
        // are set.
        c.predictCollision();
    }
    // A slot taken over in mid-flight is already on the active list. Adding it again would move it
    // twice a frame and could overrun the list.
    for (int i = 0; i < activeChunkCount; ++i)
        if (activeChunkList[i] == chunk) return;
    activeChunkList[activeChunkCount++] = chunk;
}

void CPortalSet::processChunks(float dt) {
    const bool flying = activeChunkCount > 0;
    for (int i = 0; i < activeChunkCount;) {
        CChunkable* chunk = activeChunkList[i];
        if (chunk->process(dt)) {
            ++i;
            continue;
        }
        chunk->stop();
        // The last chunk fills the gap and the index stays put, so the moved chunk still gets its
        // step in this frame. The order of the list therefore carries no meaning.
        activeChunkList[i] = activeChunkList[--activeChunkCount];
    }
    if (flying && activeChunkCount == 0) OSReport("Debris settled\n");
}

void CPortalSet::resetChunks() {
    for (int i = 0; i < activeChunkCount; ++i) activeChunkList[i]->stop();
    activeChunkCount = 0;
    nextChunk = 0;
}
