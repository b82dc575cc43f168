// Bone simulation and cloth: the ".jug" reader and its one-slot cache, the
// set-up against a skinned model instance, and the per-frame step.

#include "animation/bonesim.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "animation/skeleton_model.h"
#include "animation/skeleton_modelinstance.h"
#include "core/dosio.h"
#include "core/qestream_base.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/run.h"
#include "core/strutil.h"

// Reads a cloth description, binds it to a model instance and swings the chosen bones frame by
// frame. load takes the text from the one-slot cache, parse fills arrays of simulated bones,
// collision shapes and links, and setup resolves them against the skeleton in its home pose.
// process then places the shapes and steps the bones in array order, writing the results back into
// the instance. The file version and the ground height pass between the classes through the
// globals here, so setup must follow the parse of its own file.
char jugCacheTag[64] = "";
char* jugCache = nullptr;
int32_t jugFileLength = 0;
int32_t jugFileCount = 0;
int32_t currentVersion = 0;
float worldGroundHeight = 0.0f;

// --- the line reader --------------------------------------------------------------------

// Walks the lines of a memory block. Every field is read by a small scanner
// that knows the file's few conversions: `%d` (a 32-bit integer), `%f` (a
// finite float), `%s` and `%[^"]` (names of at most 31 characters); a space
// matches any run of white space and any other character itself.
class CJugLines {
public:
    static constexpr int kMaxLine = 511;
    static constexpr int kNameWidth = 31;

    CJugLines(const char* data, int size, const char* name) : data(data), size(size), name(name) {
        // Counts lines up front so that count can judge a record total before memory is taken for
        // it. A last line without a newline counts as well: "a\nb" has two lines.
        for (int i = 0; i < size; ++i)
            if (data[i] == '\n') ++total;
        if (size > 0 && data[size - 1] != '\n') ++total;
    }

    int linesLeft() const { return total - lineNumber; }

    // The next line, for comments; false at the end.
    bool comment(String& error) { return next(error); }

    // The next line matched against the format; the outputs are int32_t*,
    // float* or char[32] in the order of the conversions.
    bool scan(String& error, const char* format, ...) {
        // The line is used up even when it does not match, so the error below names the line that
        // failed.
        if (!next(error)) return false;
        va_list args;
        va_start(args, format);
        const bool good = match(format, args);
        va_end(args);
        if (!good) error.printf("CClothSim::load - %s line %d does not match its format", name, lineNumber);
        return good;
    }

    // A count, checked against the lines left (each record needs `perRecord`).
    bool count(String& error, int32_t& n, int perRecord) {
        if (!scan(error, "%d\n", &n)) return false;
        // The product is taken in 64 bits, because a count of 2000000000 with two lines per record
        // would overflow 32. The lines left are those after the count's own line, and a count of 0
        // passes.
        if (n < 0 || static_cast<int64_t>(n) * perRecord > linesLeft()) {
            error.printf("CClothSim::load - %s line %d: count %d does not fit the %d lines left", name,
                         lineNumber, n, linesLeft());
            return false;
        }
        return true;
    }

    // A line that is well formed but names a wrong value.
    bool fail(String& error, const char* what) {
        error.printf("CClothSim::load - %s line %d: %s", name, lineNumber, what);
        return false;
    }

private:
    bool next(String& error) {
        if (position >= size) {
            error.printf("CClothSim::load - %s ends before line %d", name, lineNumber + 1);
            return false;
        }
        const char* start = data + position;
        const void* end = std::memchr(start, '\n', static_cast<size_t>(size - position));
        int length = end ? static_cast<int>(static_cast<const char*>(end) - start) : size - position;
        // Moves past the newline by the full length, before the carriage return and the overlong
        // tail are cut, so that cutting a line does not put the reader out of step.
        position += length + (end ? 1 : 0);
        ++lineNumber;
        if (length > 0 && start[length - 1] == '\r') --length;
        if (length > kMaxLine) length = kMaxLine; // no field of the file comes near
        std::memcpy(line, start, static_cast<size_t>(length));
        line[length] = 0;
        return true;
    }

    static bool isSpace(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }

    // Walks format and line together and stores values as it goes, so a mismatch late in the line
    // leaves the earlier outputs already written. Text left over after the end of the format is
    // ignored, and the "\n" that closes the formats matches the empty rest of the line.
    bool match(const char* format, va_list args) {
        const char* p = line;
        for (const char* f = format; *f; ++f) {
            if (isSpace(*f)) {
                while (isSpace(*p)) ++p;
                continue;
            }
            if (*f != '%') {
                // The terminating zero of the line equals no format character, so a line that is
                // too short fails here before p can run past its end.
                if (*p++ != *f) return false;
                continue;
            }
            ++f;
            if (*f == 'd') {
                while (isSpace(*p)) ++p;
                char* after = nullptr;
                errno = 0;
                const long v = std::strtol(p, &after, 10);
                // No digits, a value beyond long, and a value beyond 32 bits where long is wider
                // are refused alike.
                if (after == p || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
                *va_arg(args, int32_t*) = static_cast<int32_t>(v);
                p = after;
            } else if (*f == 'f') {
                while (isSpace(*p)) ++p;
                char* after = nullptr;
                const float v = std::strtof(p, &after);
                // strtof accepts "nan" and "inf" and gives infinity on overflow; a single such
                // value would spread through the simulation.
                if (after == p || !std::isfinite(v)) return false;
                *va_arg(args, float*) = v;
                p = after;
            } else if (*f == 's') {
                while (isSpace(*p)) ++p;
                char* out = va_arg(args, char*);
                // At most 31 characters and the terminator fill the caller's char[32].
                int n = 0;
                while (*p && !isSpace(*p) && n < kNameWidth) out[n++] = *p++;
                out[n] = 0;
                if (n == 0) return false;
            } else if (std::strncmp(f, "[^\"]", 4) == 0) {
                // Leaves f on the closing bracket, which the loop's own step then passes. A quoted
                // name of more than 31 characters fails afterwards, since the format expects the
                // quote where the next letter stands.
                f += 3;
                char* out = va_arg(args, char*);
                int n = 0;
                while (*p && *p != '"' && n < kNameWidth) out[n++] = *p++;
                out[n] = 0;
                if (n == 0) return false;
            } else {
                return false; // a conversion this reader was never given
            }
        }
        return true;
    }

    const char* data;
    int size;
    const char* name;
    int position = 0;
    int total = 0;
    int lineNumber = 0;
    char line[kMaxLine + 1] = {};
};

// --- one simulated bone -----------------------------------------------------------------

void SBoneSim::reset() {
    // Returns the bone to an unattached state. With parentBone at -1, process would take its
    // parentless branch and write the identity orientation set at the end of this method.
    position = velocity = lastBoneOrigin = previousPosition = kZeroVector;
    stiffness = 0.0f;
    damping = 0.98f;
    gravity = 32.0f;
    inertia = 0.0f;
    collide = 0;
    radius = 0.0625f;
    groundFriction = 0.5f;
    reservedFactor = 0.75f;
    limitAngles = 0;
    collideMidpoints = 0;
    midpointRadius = 0.0625f;
    tipOffset = kZeroVector;
    boneLength = 0.0f;
    std::memset(boneName, 0, sizeof boneName);
    boneIndex = 0;
    parentBone = -1;
    reservedFlag = 0;
    resetConstraints();
    linkCount = 0;
    for (SLink& l : links) l = {nullptr, 0.0f};
    parentSim = nullptr;
    orientation.identity();
}

void SBoneSim::resetConstraints() {
    // Opens the angle range to both sides, for a bone whose record sets no limits.
    pitchMin = headingMin = -kNoLimit;
    pitchMax = headingMax = kNoLimit;
}

// A record takes two lines, a name or comment and then the values, which is why parse counts two
// lines per bone. Newer versions extend the value line, and fields that the version lacks keep
// what they held before the call.
bool SBoneSim::load(CJugLines& in, String& error) {
    const int v = currentVersion;
    // Versions 2 to 7 identify the bone by the index on the value line, and the cloth's setup
    // fills in the name from the skeleton. From version 8 on the name read here is the key and the
    // index is looked up.
    if (v >= 2 && v <= 7) {
        if (!in.comment(error)) return false;
    } else if (!in.scan(error, "%s\n", boneName)) {
        return false;
    }
    CVector& t = tipOffset;
    if (v < 3) return in.scan(error, "%d,%f,%f\n", &boneIndex, &stiffness, &damping);
    if (v == 3) return in.scan(error, "%d,%f,%f,%f\n", &boneIndex, &stiffness, &damping, &gravity);
    if (v == 4)
        return in.scan(error, "%d,%f,%f,%f,%f,%f,%f\n", &boneIndex, &stiffness, &damping, &gravity, &t.x,
                       &t.y, &t.z);
    if (v == 5)
        return in.scan(error, "%d,%f,%f,%f,%f,%f,%f,%f\n", &boneIndex, &stiffness, &damping, &gravity,
                       &inertia, &t.x, &t.y, &t.z);
    if (v == 6)
        return in.scan(error, "%d,%f,%f,%f,%f,%d,%f,%f,%f\n", &boneIndex, &stiffness, &damping, &gravity,
                       &inertia, &collide, &t.x, &t.y, &t.z);
    if (v == 7)
        return in.scan(error, "%d,%f,%f,%f,%f,%d,%f,%f,%f,%d\n", &boneIndex, &stiffness, &damping, &gravity,
                       &inertia, &collide, &t.x, &t.y, &t.z, &reservedFlag);
    if (v <= 9)
        return in.scan(error, "%f,%f,%f,%f,%d,%f,%f,%f,%d\n", &stiffness, &damping, &gravity, &inertia,
                       &collide, &t.x, &t.y, &t.z, &reservedFlag);
    if (v == 10)
        return in.scan(error, "%f,%f,%f,%f,%d,%f,%f,%f,%d,%f\n", &stiffness, &damping, &gravity, &inertia,
                       &collide, &t.x, &t.y, &t.z, &reservedFlag, &radius);
    if (v == 11)
        return in.scan(error, "%f,%f,%f,%f,%d,%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f\n", &stiffness, &damping,
                       &gravity, &inertia, &collide, &t.x, &t.y, &t.z, &reservedFlag, &radius, &pitchMin,
                       &pitchMax, &headingMin, &headingMax, &groundFriction, &reservedFactor);
    if (v <= 13)
        return in.scan(error, "%f,%f,%f,%f,%d,%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%d\n", &stiffness, &damping,
                       &gravity, &inertia, &collide, &t.x, &t.y, &t.z, &reservedFlag, &radius, &pitchMin,
                       &pitchMax, &headingMin, &headingMax, &groundFriction, &reservedFactor, &limitAngles);
    // Versions 14 and up share this form; what 15 and 16 add stands at the end of the file and is
    // read by parse.
    return in.scan(error, "%f,%f,%f,%f,%d,%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%d,%d,%f\n", &stiffness, &damping,
                   &gravity, &inertia, &collide, &t.x, &t.y, &t.z, &reservedFlag, &radius, &pitchMin,
                   &pitchMax, &headingMin, &headingMax, &groundFriction, &reservedFactor, &limitAngles,
                   &collideMidpoints, &midpointRadius);
}

// Binds the record to a skeleton bone and starts its point at rest where the home pose puts the
// tip. The code after the range check uses the index freely, so it relies on GTFO not returning.
void SBoneSim::setup(CDeformableModelInstance* instance, int bone) {
    if (bone < 0 || bone >= instance->boneCount) GTFO("SBoneSim::setup - invalid bone index");
    boneIndex = bone;
    // The matrices below must come from the home pose, or the starting point would depend on
    // whatever animation was showing.
    instance->poseToHome(nullptr);
    boneLength = tipOffset.length();
    const CXForm& m = instance->getOneMatrix(bone);
    position = tipOffset * m;
    velocity = kZeroVector;
    lastBoneOrigin = m.extractTrans();
    const CSkeleton* skeleton = instance->getSkeletonPtr();
    parentBone = skeleton->bones[bone].parent;
    if (parentBone < 0) {
        // A bone without a parent is simulated by its own origin. With a zero tip offset, the
        // spring in process pulls toward the animated origin itself.
        position = lastBoneOrigin;
        tipOffset = kZeroVector;
    }
    std::snprintf(boneName, sizeof boneName, "%s", skeleton->bones[bone].name);
    linkCount = 0;
}

namespace {

// The direction of v, or nothing when v has no length.
bool unitOf(const CVector& v, CVector& out) {
    const float len = v.length();
    // Written as a negated test so that a NaN length is refused too; out then keeps its earlier
    // value, which setupCollideBone uses as a default.
    if (!(len > 0.0f)) return false;
    out = v / len;
    return true;
}

} // namespace

void SBoneSim::process(float dt, CDeformableModelInstance* instance, const CVector* carrierMove,
                       const CVector* worldPos, const CMatrix* worldRot, int groundMode, SCollideBone* shapes,
                       int shapeCount) {
    // Turns a correction of position into velocity. The later steps that move the point also
    // adjust its velocity, so that the next integration does not simply undo the move.
    const float invDt = dt > 0.0f ? 1.0f / dt : 0.0f;
    // The parent's frame as it was before this bone moved anything.
    CXForm parentInverse;
    parentInverse.identity();
    if (parentBone >= 0) parentInverse = inverse(instance->getOneMatrix(parentBone));

    // 1-4: integrate.
    previousPosition = position;
    // Damping applies once per step and is not scaled by dt: 0.98 leaves about 30 percent of the
    // speed after 60 steps and 55 percent after 30.
    velocity *= damping;
    CVector force(0.0f, -gravity, 0.0f);
    // The simulation runs in body space, so world-down gravity has to be turned into the carrier's
    // frame.
    if (worldRot) force = worldRot->xformI2B(force);
    // Carrier movement over dt squared acts as an acceleration, and its opposite makes the cloth
    // trail. A move of 0.1 at a step of 1/60 with inertia 0.5 gives 0.1 * 3600 * 0.5 = 180.
    if (carrierMove) force -= *carrierMove * (invDt * invDt * inertia);
    const CXForm& boneMatrix = instance->getOneMatrix(boneIndex);
    const CVector animatedTip = tipOffset * boneMatrix;
    const CVector origin = boneMatrix.extractTrans();
    // A spring toward the place where the animation alone would put the tip; a stiffness of 0
    // leaves the point to gravity and inertia.
    force += (animatedTip - position) * stiffness;
    // Velocity is updated before position, and the new velocity moves the point, which holds
    // springs steadier than the reverse order.
    velocity += force * dt;
    position += velocity * dt;

    // 5: links.
    for (int i = 0; i < linkCount; ++i) {
        const CVector toPartner = links[i].partner->position - position;
        const float distance = toPartner.length();
        // A link is a rope: it pulls when stretched and does nothing when slack. With a limit of 2
        // and a partner 3 away, this point moves 1 toward it. The partner stays put here and
        // answers through its own copy of the link.
        if (distance > links[i].maxDistance) {
            const float excess = distance - links[i].maxDistance;
            const CVector dir = toPartner / distance;
            position += dir * excess;
            velocity += dir * (excess * invDt);
        }
    }

    // 6: the bone's length. A bone without length has no direction to keep:
    // its point falls free and carries the bone's origin with it.
    CVector dir;
    if (boneLength > 0.0f && unitOf(position - origin, dir)) {
        // Runs after the links, so where the two disagree the bone's length wins over the link's
        // limit.
        const CVector corrected = origin + dir * boneLength;
        velocity += (corrected - position) * invDt;
        position = corrected;
    }

    // 7: the collision shapes.
    if (collide) {
        if (collideMidpoints) {
            // Keeps the middle of a segment out of the shapes by moving this bone's end alone. The
            // middle travels half as far as that end, hence the factor 2: a middle pushed from 1
            // to 1.1 takes the end from 2 to 2.2.
            auto pushMidpoint = [&](const CVector& a, const CVector& b) {
                CVector mid = (a + b) * 0.5f;
                const CVector before = mid;
                for (int s = 0; s < shapeCount; ++s) shapes[s].pushOut(mid, midpointRadius);
                const CVector d = mid - before;
                if (d != kZeroVector) {
                    position += d * 2.0f;
                    velocity += d * invDt;
                }
            };
            pushMidpoint(origin, position);
            for (int i = 0; i < linkCount; ++i) pushMidpoint(position, links[i].partner->position);
        }
        // The tip is tested after the midpoints because their pushes have just moved it. Shapes
        // are taken in turn, so a push out of one is what the next one sees.
        for (int s = 0; s < shapeCount; ++s) {
            const CVector before = position;
            if (shapes[s].pushOut(position, radius)) velocity += (position - before) * (0.5f * invDt);
        }
    }

    // 8: the angle limits, in the bone's canonical frame.
    if (limitAngles && unitOf(position - origin, dir)) {
        CXForm canonical;
        instance->getBoneCanonicalToBodyMatrix(boneIndex, &canonical);
        CXForm toCanonical = inverse(canonical);
        // A direction is about to be transformed, so the translation must go or it would be added
        // to the direction.
        toCanonical.noTrans();
        CEulerAngles e = delta2Orient(dir * toCanonical);
        e.pitch = limit(pitchMin, e.pitch, pitchMax);
        e.heading = limit(headingMin, e.heading, headingMax);
        CVector clamped;
        if (unitOf(canonical.rotate(orient2Delta(e)), clamped)) {
            // Rebuilds the point at the full bone length, which also takes back any stretch from
            // the collision pushes.
            const CVector moved = origin + clamped * boneLength;
            velocity += (moved - position) * (0.5f * invDt);
            position = moved;
        }
    }

    // 9: the ground.
    CVector lift = kZeroVector;
    if (groundMode == 2) {
        // In this mode the ground is a world height, so the point is taken to world space for the
        // test and the lift is turned back. With ground at 0, radius 0.0625 and the point at 0.02,
        // the lift is 0.0425.
        CVector world = worldRot ? worldRot->xformB2I(position) : position;
        if (worldPos) world += *worldPos;
        if (world.y - radius < worldGroundHeight) {
            const CVector up(0.0f, worldGroundHeight + radius - world.y, 0.0f);
            lift = worldRot ? worldRot->xformI2B(up) : up;
        }
    } else if (groundMode == 1) {
        if (position.y - radius < worldGroundHeight) lift = CVector(0.0f, radius - position.y, 0.0f);
    }
    if (lift != kZeroVector) {
        position += lift;
        velocity += lift * invDt;
        // Friction scales the whole velocity, including the part the lift has just added, so 0.5
        // halves both sliding and bounce.
        velocity *= groundFriction;
    }

    // 10: turn the bone to point at the tip.
    lastBoneOrigin = origin;
    // A bone without a parent is moved as a whole, with its stored orientation.
    if (parentBone < 0) {
        instance->setBoneOrgInBodySpace(boneIndex, position);
        instance->setBoneOrientInParentBoneSpace(boneIndex, orientation);
    } else if (boneLength > 0.0f) {
        CVector from, to;
        // Only the direction to the point is used, so a point pushed off its length turns the bone
        // without stretching it. The rotation takes the tip's rest direction to the direction seen
        // from the bone's origin in its parent's space.
        const CVector local = position * parentInverse;
        if (unitOf(tipOffset, from) && unitOf(local - instance->getBoneOrgInParentBoneSpace(boneIndex), to))
            instance->setBoneOrientInParentBoneSpace(boneIndex, quatRotVectorIntoVector(from, to));
    } else {
        instance->setBoneOrgInBodySpace(boneIndex, position);
    }
}

// --- collision shapes -------------------------------------------------------------------

void SCollideBone::reset() {
    std::memset(boneName, 0, sizeof boneName);
    radiusA = radiusB = endRadius = 0.0f;
    offset = kZeroVector;
    rotation = kZeroEulerAngles;
    lengthOverride = 0.0f;
    boneIndex = -1;
    length = 0.0f;
    boneToShape.identity();
    std::memset(rotation3, 0, sizeof rotation3);
    centre = kZeroVector;
}

// Tests a point with radius r against an elliptical tube along the shape's z axis, from 0 to
// length, with a half-ellipsoid cap at both ends. A point inside is moved to the surface and the
// result is true; otherwise p is left alone. The centre and axes must be current, which the
// cloth's process sees to before it steps the bones.
bool SCollideBone::pushOut(CVector& p, float r) const {
    // The dot products with the three axes give the point in the shape's own frame.
    const CVector q = p - centre;
    const CVector ax(rotation3[0][0], rotation3[0][1], rotation3[0][2]);
    const CVector ay(rotation3[1][0], rotation3[1][1], rotation3[1][2]);
    const CVector az(rotation3[2][0], rotation3[2][1], rotation3[2][2]);
    const float x = q * ax, y = q * ay, z = q * az;
    // Growing the shape by r lets the rest of the test treat the ball as a point.
    const float ea = radiusA + r, eb = radiusB + r, ec = endRadius + r;
    // A shape without extent contains nothing.
    if (!(ea > 0.0f) || !(eb > 0.0f)) return false;
    CVector pushed;
    if (z >= 0.0f && z <= length) {
        const float sx = x / ea, sy = y / eb;
        if (sx * sx + sy * sy >= 1.0f) return false;
        CVector flat(x, y, 0.0f);
        flat.normalize();
        // Scaling the unit direction by the two radii lands on the ellipse, though not at its
        // nearest point: radii 2 and 1 take (0.6, 0.6) to about (1.41, 0.71). Height along the
        // tube is kept.
        pushed = CVector(flat.x * ea, flat.y * eb, z);
    } else {
        if (!(ec > 0.0f)) return false;
        float zc;
        if (z < 0.0f && z > -ec)
            zc = z;
        else if (z > length && z < length + ec)
            zc = z - length;
        else
            return false;
        const float sx = x / ea, sy = y / eb, sz = zc / ec;
        if (sx * sx + sy * sy + sz * sz >= 1.0f) return false;
        CVector n(x, y, zc);
        n.normalize();
        // The far cap was measured from its own end, so the length is added back. On the axis with
        // length 4 and cap radius 1, z = 4.5 gives zc = 0.5 and a pushed z of 5.
        pushed = CVector(n.x * ea, n.y * eb, n.z * ec + (z > length ? length : 0.0f));
    }
    p = centre + ax * pushed.x + ay * pushed.y + az * pushed.z;
    return true;
}

// --- the cloth ---------------------------------------------------------------------------

bool CClothSim::load(const char* name, String& error) {
    CInStreamMemory in;
    if (!cacheJugFile(name, in, error)) return false;
    return parse(in, name, error);
}

// Reads the sections in file order: version, bones, then shapes from version 6, links from 9, the
// hair pose flag from 15 and the link scale from 16. A failure returns at once and leaves what was
// read so far for the next reset to free.
bool CClothSim::parse(CInStreamMemory& in, const char* name, String& error) {
    // Frees the arrays of an earlier load, which the allocations below would otherwise leak.
    reset();
    CJugLines lines(reinterpret_cast<const char*>(in.getData()), in.getData() ? in.getSize() : 0, name);
    // The version must be stored before the bones are read, because their load chooses its format
    // by it.
    if (!lines.comment(error) || !lines.scan(error, "%d\n", &currentVersion)) return false;
    int32_t count = 0;
    if (!lines.comment(error) || !lines.count(error, count, 2) || !lines.comment(error)) return false;
    // A count of 0 still allocates one element, so the pointer is set after a successful read even
    // when there are no bones.
    boneSims = new (std::nothrow) SBoneSim[count > 0 ? count : 1];
    if (!boneSims) GTFO("Out of memory");
    boneSimCount = count;
    for (int i = 0; i < boneSimCount; ++i)
        if (!boneSims[i].load(lines, error)) return false;

    if (currentVersion >= 6) {
        if (!lines.comment(error) || !lines.count(error, count, 1)) return false;
        collideBones = new (std::nothrow) SCollideBone[count > 0 ? count : 1];
        if (!collideBones) GTFO("SBoneSimList::load - Out of memory");
        collideBoneCount = count;
        for (int i = 0; i < collideBoneCount; ++i) {
            SCollideBone& s = collideBones[i];
            if (!lines.scan(error, "\"%[^\"]\",%f,%f, %f,%f,%f, %f,%f,%f, %f\n", s.boneName, &s.radiusA,
                            &s.radiusB, &s.offset.x, &s.offset.y, &s.offset.z, &s.rotation.pitch,
                            &s.rotation.bank, &s.rotation.heading, &s.lengthOverride))
                return false;
        }
    }

    if (currentVersion >= 9) {
        if (!lines.comment(error) || !lines.count(error, count, 1)) return false;
        // The empty parentheses zero the names. For versions below 13, which give indices,
        // setupBoneLinks takes an empty name as the sign to fill it in.
        boneLinks = new (std::nothrow) SBoneLink[count > 0 ? count : 1]();
        if (!boneLinks) GTFO("SBoneSimList::load - Out of memory");
        linkCount = count;
        for (int i = 0; i < linkCount; ++i) {
            SBoneLink& l = boneLinks[i];
            if (currentVersion < 13) {
                if (!lines.scan(error, "%d,%d,%f\n", &l.a, &l.b, &l.restLength)) return false;
                // setupBoneLinks indexes the bone array with these numbers, so they are checked
                // while the error can still name the line.
                if (l.a < 0 || l.a >= boneSimCount || l.b < 0 || l.b >= boneSimCount)
                    return lines.fail(error, "a link names a simulated bone the file does not have");
            } else if (!lines.scan(error, "\"%[^\"]\",\"%[^\"]\",%f\n", l.nameA, l.nameB, &l.restLength)) {
                return false;
            }
        }
    }

    hairPoseFlag = 0;
    if (currentVersion >= 15 && (!lines.comment(error) || !lines.scan(error, "%d\n", &hairPoseFlag)))
        return false;
    // A scale of 1 lets links reach exactly their home-pose length; older files get this value.
    linkLengthScale = 1.0f;
    if (currentVersion >= 16 && (!lines.comment(error) || !lines.scan(error, "%f\n", &linkLengthScale)))
        return false;
    return true;
}

// Bones come first, then shapes, then links, because the links read the names, indices and parents
// that the bones' setup stores. The home pose is applied along the way, so the instance's earlier
// pose is lost.
bool CClothSim::setup(CDeformableModelInstance* instance) {
    instanceBoneCount = instance->boneCount;
    const CSkeleton* skeleton = instance->getSkeletonPtr();
    for (int i = 0; i < boneSimCount; ++i) {
        SBoneSim& b = boneSims[i];
        if (currentVersion < 8) {
            if (b.boneIndex < 0 || b.boneIndex >= instanceBoneCount)
                GTFO("SBoneSim::setup - invalid bone index");
            std::snprintf(b.boneName, sizeof b.boneName, "%s", skeleton->bones[b.boneIndex].name);
        } else {
            char lookup[kLoadTextErrorSize] = "";
            b.boneIndex = skeleton->findBoneByName(b.boneName, lookup);
            if (b.boneIndex < 0) GTFO("%s", lookup);
        }
        b.setup(instance, b.boneIndex);
    }
    for (int i = 0; i < collideBoneCount; ++i) setupCollideBone(instance, collideBones[i]);
    setupBoneLinks(instance);

    if (hairPoseFlag) {
        if (!hairPose) hairPose = new SPoseBone[kHairPoseBones];
        char lookup[kLoadTextErrorSize] = "";
        const int animation = skeleton->findAnimationByName("hair_pose", lookup);
        if (animation < 0) GTFO("%s", lookup);
        SGetPoseInfo info;
        // Frame 0 of this animation becomes the base pose that process lays under the simulated
        // chains.
        info.animation = animation;
        info.frame = 0.0f;
        instance->poseToFrame(info);
        instance->getPose(hairPose);
    }
    if (!savedPose) {
        savedPose = new (std::nothrow) SPoseBone[instanceBoneCount > 0 ? instanceBoneCount : 1];
        if (!savedPose) GTFO("CClothSim::setup - Out of memory");
    }
    // Gives the first stepped process call a pose to blend from.
    instance->getPose(savedPose);
    activityTimer = 1.0f;
    return true;
}

// Fits a shape between a bone and its orienting child. The home pose supplies the axis and length,
// and the file adds a turn, an offset and optionally its own length.
void CClothSim::setupCollideBone(CDeformableModelInstance* instance, SCollideBone& shape) {
    char lookup[kLoadTextErrorSize] = "";
    shape.boneIndex = instance->getSkeletonPtr()->findBoneByName(shape.boneName, lookup);
    if (shape.boneIndex < 0) GTFO("Can't setup collide bone.  %s", lookup);
    const int child = instance->getModelPtr()->orientingChild[shape.boneIndex];
    if (child < 0 || child >= instance->boneCount) GTFO("Can't orient bone with no children!");
    instance->poseToHome(nullptr);
    // The child's origin in the bone's own space, so the result holds for later poses of the bone
    // as well.
    const CVector toChild =
        instance->getOneMatrix(child).extractTrans() * inverse(instance->getOneMatrix(shape.boneIndex));
    shape.length = toChild.length();
    // Stays in force when the child sits exactly on the bone and gives no direction.
    CVector dir = kUnitVectorZ;
    unitOf(toChild, dir);
    CXForm look, turn;
    look.setupLocalToParent(kZeroVector, dir);
    turn.setupLocalToParent(kZeroVector, shape.rotation);
    // Vectors multiply from the left here, so the file's rotation acts first, in the shape's
    // frame, and the look along the bone second. The product maps shape space to bone space.
    shape.boneToShape = turn * look;
    shape.boneToShape.setTrans(shape.offset);
    // The caps take the mean of the two radii: 0.5 and 0.3 give 0.4.
    shape.endRadius = (shape.radiusA + shape.radiusB) * 0.5f;
    if (shape.lengthOverride > 0.0f) shape.length = shape.lengthOverride;
}

void CClothSim::setupBoneLinks(CDeformableModelInstance* instance) {
    // Cleared first so that a repeated setup does not append the same links again.
    for (int i = 0; i < boneSimCount; ++i) boneSims[i].linkCount = 0;
    instance->poseToHome(nullptr);
    const CSkeleton* skeleton = instance->getSkeletonPtr();
    for (int i = 0; i < linkCount; ++i) {
        SBoneLink& l = boneLinks[i];
        if (!l.nameA[0]) std::snprintf(l.nameA, sizeof l.nameA, "%s", boneSims[l.a].boneName);
        if (!l.nameB[0]) std::snprintf(l.nameB, sizeof l.nameB, "%s", boneSims[l.b].boneName);
        char lookup[kLoadTextErrorSize] = "";
        const int boneA = skeleton->findBoneByName(l.nameA, lookup);
        if (boneA < 0) GTFO("%s", lookup);
        const int boneB = skeleton->findBoneByName(l.nameB, lookup);
        if (boneB < 0) GTFO("%s", lookup);
        int found = 0;
        // Turns skeleton bones into indices of simulated bones. The total must be exactly two: an
        // end that is not simulated leaves it short, and a bone listed twice overshoots it.
        for (int s = 0; s < boneSimCount; ++s) {
            if (boneSims[s].boneIndex == boneA) {
                l.a = s;
                ++found;
            }
            if (boneSims[s].boneIndex == boneB) {
                l.b = s;
                ++found;
            }
        }
        if (found != 2) GTFO("CClothSim::setupLinks - Didn't find two");
        // Replaces the length read from the file with the home-pose distance. A distance of 2 and
        // a scale of 1.1 allow the ends to part by 2.2.
        l.restLength = instance->getOneMatrix(boneA).extractTrans().distanceTo(
            instance->getOneMatrix(boneB).extractTrans());
        const float maxDistance = l.restLength * linkLengthScale;
        // Both ends get the link because a bone's process moves just its own point. The stored
        // pointers lead into boneSims and end with that array.
        SBoneSim* ends[2] = {&boneSims[l.a], &boneSims[l.b]};
        for (int e = 0; e < 2; ++e) {
            SBoneSim& from = *ends[e];
            if (from.linkCount >= SBoneSim::kMaxLinks) GTFO("Too many bone links");
            from.links[from.linkCount++] = {ends[1 - e], maxDistance};
        }
    }
    // A bone whose skeleton parent is not simulated keeps a null parentSim and so counts as the
    // top of a chain.
    for (int i = 0; i < boneSimCount; ++i) {
        boneSims[i].parentSim = nullptr;
        for (int j = 0; j < boneSimCount; ++j)
            if (j != i && boneSims[j].boneIndex == boneSims[i].parentBone) {
                boneSims[i].parentSim = &boneSims[j];
                break;
            }
    }
}

void CClothSim::process(float dt, CDeformableModelInstance* instance, CVector* carrierMove,
                        const CVector* worldPos, const CMatrix* worldRot, int groundMode) {
    // The bones read the ground height from the global, so it is set anew for the cloth about to
    // be stepped.
    worldGroundHeight = groundHeight;
    // Bounds the step so that a long frame cannot make the springs explode: a dt of 0.1 is
    // simulated as 1/30.
    dt = limit(1.0f / 60.0f, dt, 1.0f / 30.0f);
    if (carrierMove && carrierMove->lengthSq() > 0.0f) activityTimer = 1.0f;
    // A cloth that has come to rest is skipped and its bones stay as the caller posed them, until
    // the carrier moves again.
    if (activityTimer <= 0.0f) return;
    if (hairPoseFlag && hairPose) {
        const CSkeleton* skeleton = instance->getSkeletonPtr();
        for (int i = 0; i < boneSimCount; ++i) {
            // The pose is set from the tops of the chains alone, since the set built from such a
            // bone is meant to cover the bones below it.
            if (boneSims[i].parentSim) continue;
            CBoneSet subtree;
            subtree.reset(skeleton, boneSims[i].boneIndex);
            instance->setPose(hairPose, &subtree);
        }
    }
    for (int i = 0; i < collideBoneCount; ++i) {
        SCollideBone& s = collideBones[i];
        // Shapes follow the animated bones, so their body-space frame is rebuilt in a step before
        // a simulated bone is tested against it.
        const CXForm m = s.boneToShape * instance->getOneMatrix(s.boneIndex);
        // Copies the rotation rows, whose stride in the transform is four floats; pushOut uses
        // them as the shape's axes.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) s.rotation3[r][c] = m.m[r * 4 + c];
        s.centre = m.extractTrans();
    }
    bool resting = true;
    for (int i = 0; i < boneSimCount; ++i) {
        boneSims[i].process(dt, instance, carrierMove, worldPos, worldRot, groundMode, collideBones,
                            collideBoneCount);
        if (boneSims[i].velocity.length() >= 0.1f) resting = false;
    }
    // The timer runs down while the whole cloth is slower than 0.1 and starts again at 1 when one
    // bone is faster. At steps of 1/60 that takes 60 quiet steps in a row.
    activityTimer = resting ? max(0.0f, activityTimer - dt) : 1.0f;
}

void CClothSim::process(float dt, int steps, CDeformableModelInstance* instance, CVector* carrierMove,
                        const CVector* worldPos, const CMatrix* worldRot, int groundMode) {
    if (steps < 1) steps = 1;
    // Before setup has stored a pose there is nothing to blend from, so the frame is taken in one
    // step.
    if (!savedPose) {
        process(dt, instance, carrierMove, worldPos, worldRot, groundMode);
        return;
    }
    // The target pose is kept aside because the steps below overwrite the instance.
    SPoseBone animated[MAX_BONES];
    instance->getPose(animated);
    for (int i = 1; i <= steps; ++i) {
        if (i < steps) {
            // The previous step left simulated bones in the instance, so the blend starts from the
            // saved pose again. With 4 steps the fractions are 0.25, 0.5 and 0.75, and the last
            // step uses the target itself.
            instance->setPose(savedPose, nullptr);
            instance->tweenToPose(animated, static_cast<float>(i) / static_cast<float>(steps), nullptr);
        } else {
            instance->setPose(animated, nullptr);
        }
        process(dt / static_cast<float>(steps), instance, carrierMove, worldPos, worldRot, groundMode);
    }
    // Taken after the simulation, so the next frame blends from the bones as they ended here.
    instance->getPose(savedPose);
}

// Frees the arrays and returns to the empty state. Clearing the pointers makes a second call
// harmless, and the links' partner pointers go with the bones they point into.
void CClothSim::reset() {
    delete[] collideBones;
    delete[] boneLinks;
    delete[] boneSims;
    delete[] hairPose;
    delete[] savedPose;
    collideBones = nullptr;
    boneLinks = nullptr;
    boneSims = nullptr;
    hairPose = nullptr;
    savedPose = nullptr;
    collideBoneCount = linkCount = boneSimCount = 0;
    hairPoseFlag = 0;
    instanceBoneCount = 0;
    linkLengthScale = 1.0f;
    activityTimer = 1.0f;
}

// --- the file cache ----------------------------------------------------------------------

bool cacheJugFile(const char* name, CInStreamMemory& in, String& error) {
    char tag[sizeof jugCacheTag];
    std::snprintf(tag, sizeof tag, "%s", name ? name : "");
    // The slot serves one file name until releaseJugCache is called. Names are compared after the
    // cut to 63 characters.
    if (jugCacheTag[0] && __qel_stricmp(jugCacheTag, tag) != 0) GTFO("cacheJugFile - Too many of them");
    if (jugCache) {
        in.open(jugCache, jugFileLength);
        return true;
    }
    // The name claims the slot before the file is found, so after a failed load a retry with the
    // same name goes to the disk again.
    std::memcpy(jugCacheTag, tag, sizeof tag);
    SFileInfo info;
    info.setName("skeletal", tag);
    if (!getFileInfo(&info)) {
        // The second try looks for the bare name, without the "skeletal" folder.
        info.setName(nullptr, tag);
        if (!getFileInfo(&info)) {
            error.printf("cacheJugFile - Can't load %s. File not found", tag);
            return false;
        }
    }
    CInStreamFile file;
    if (!file.open(info, eFileModeBinary) || info.size < 0) {
        error.printf("cacheJugFile - Can't load %s.", tag);
        return false;
    }
    char* bytes = new (std::nothrow) char[info.size > 0 ? info.size : 1];
    if (!bytes) GTFO("cacheJugFile - Out of memory");
    if (file.read(bytes, info.size) != info.size) {
        delete[] bytes;
        error.printf("cacheJugFile - Can't load %s.", tag);
        return false;
    }
    // Set after a complete read, so a non-null cache holds the whole file.
    jugCache = bytes;
    jugFileLength = info.size;
    jugFileCount = 1;
    in.open(jugCache, jugFileLength);
    return true;
}

void releaseJugCache() {
    delete[] jugCache;
    jugCache = nullptr;
    jugFileLength = 0;
    jugFileCount = 0;
    // The empty tag is what lets a file of another name into the slot.
    jugCacheTag[0] = 0;
}
