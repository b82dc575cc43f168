// Cloth curtains.

#include "actors/curtain.h"

#include <cmath>
#include <cstring>

#include "characters/character.h"
#include "collision/collide_main.h"
#include "core/box3d.h"
#include "core/mathutil.h"
#include "core/run.h"
#include "entity/game_base.h"
#include "entity/gamesys.h"
#include "render/material.h"
#include "render/mini3d.h"

namespace {

// A character whose capsule height is not known counts as this tall.
constexpr float kDefaultCrashHeight = 6.0f;
// Feet above the floor the curtain's floor lies.
constexpr float kFloorLift = 0.1f;
// Set-up runs a gathered curtain in for this many calls of this step.
constexpr int kSetupSimCalls = 60;
// Only the hurt timer uses this step: process runs its two substeps of kSubstep whatever dt is, so
// 60 set-up calls come to at most 120 substeps.
constexpr float kSetupSimStep = 1.0f / 30.0f;
// Asleep: no wind component beyond this and no point farther from rest.
constexpr float kCalmWind = 0.01f;
constexpr float kRestDistance = 0.2f;
// Damage farther than this from every point hits none.
constexpr float kNoHitDistance = 9999.9f;
// Links shorter than this do not push back.
constexpr float kMinSpringLength = 0.01f;
// The thinnest a local box may be on an axis.
constexpr float kMinBoxThickness = 0.0001f;
// Query kinds a curtain never answers: none, lines of sight, the camera,
// floor heights and AI obstacles.
constexpr int kIgnoredQueries[] = {0, 1, 4, 8, 12};

} // namespace

int CCurtain::fileVersion = 13;
CEntityClassType CCurtain::registryEntry("CCurtain", &CCurtain::CreateFunc, &CCurtain::fileVersion, 13,
                                         &CActor::registryEntry, sizeof(CCurtain));

// These tables are shared by all curtains and refilled by gatherContacts, so their contents hold
// only for the substeps that follow it in the same process call.
CVector CCurtain::crashCenter[kMaxCrash];
CCurtain::SCrash CCurtain::crashList[kMaxCrash];
int CCurtain::crashCount = 0;
int CCurtain::setupSim = 0;

CCurtain::CCurtain() {
    materialName = "bowl_chrome1";
    CBoundingBox3D box;
    box.min = CVector(-curtainSize.x * 0.5f, -0.1f, -curtainSize.z * 0.5f);
    box.max = CVector(curtainSize.x * 0.5f, curtainSize.y + 0.1f, curtainSize.z * 0.5f);
    boundingBox = box;
}

CCurtain::~CCurtain() {
    freeMemory();
}

// buildGrid calls this as well as the destructor, so the pointers and counts are reset and a
// second call finds nothing to free. It also drops the material reference, which is why setup
// loads the material after building the grid.
void CCurtain::freeMemory() {
    if (vertexBuffer) CMini3D::free32(vertexBuffer);
    vertexBuffer = nullptr;
    delete[] particles;
    particles = nullptr;
    particleCount = 0;
    capacity = 0;
    delete[] frontIndices;
    delete[] backIndices;
    frontIndices = backIndices = nullptr;
    triangleCount = 0;
    if (material) CMaterialCache::removeReference(material);
    material = nullptr;
}

int CCurtain::getMemorySizeInBytes() const {
    const int cells = columns * rows;
    return CActor::getMemorySizeInBytes() + capacity * static_cast<int>(sizeof(SParticle) + sizeof(SVertex)) +
           2 * cells * 6 * static_cast<int>(sizeof(uint16_t));
}

bool CCurtain::buildGrid(String& error) {
    // A spacing of 0 or less never coarsens the grid, and sizes that are not
    // numbers give no grid at all.
    if (!std::isfinite(patchSize) || patchSize <= 0.0f) {
        error.printf("CCurtain::setup - patchSize %g must be a number above 0",
                     static_cast<double>(patchSize));
        return false;
    }
    if (!std::isfinite(curtainSize.x) || !std::isfinite(curtainSize.y) || !std::isfinite(curtainSize.z)) {
        error = "CCurtain::setup - curtainSize must be finite";
        return false;
    }
    float width = 0.0f, height = 0.0f;
    // Doubles patchSize until the points fit kMaxParticles. A 100 by 50 curtain has 101 * 51 =
    // 5151 points at spacing 1 and 51 * 26 = 1326 at spacing 2. The max calls keep at least one
    // cell each way, and the coarser spacing stays in the member.
    for (;;) {
        width = ::max(curtainSize.x, patchSize);
        height = ::max(curtainSize.y, patchSize);
        // Counted in doubles: a huge curtain's cells are no ints until it fits.
        const double across = std::floor(static_cast<double>(width) / patchSize);
        const double down = std::floor(static_cast<double>(height) / patchSize);
        if ((across + 1.0) * (down + 1.0) <= kMaxParticles) {
            columns = static_cast<int>(across);
            rows = static_cast<int>(down);
            break;
        }
        patchSize *= 2.0f;
    }
    const int points = (columns + 1) * (rows + 1);
    freeMemory();
    capacity = points + kSpareParticles;
    vertexBuffer = static_cast<SVertex*>(CMini3D::alloc32(capacity * static_cast<int>(sizeof(SVertex))));
    particles = new SParticle[capacity]();
    const int cells = columns * rows;
    frontIndices = new uint16_t[6 * cells];
    backIndices = new uint16_t[6 * cells];
    if (!vertexBuffer || !particles || !frontIndices || !backIndices) GTFO("CCurtain::setup - Out of memory");
    particleCount = points;

    // The cells stretch to cover the whole curtain: a width of 10 at spacing 3 gives 3 columns,
    // each 3.33 wide.
    const float dx = width / static_cast<float>(columns), dy = height / static_cast<float>(rows);
    const float k = centerCinch;
    const int middleRow = (rows + 1) / 2;
    for (int row = 0; row <= rows; ++row) {
        for (int column = 0; column <= columns; ++column) {
            SParticle& p = particles[row * (columns + 1) + column];
            const float x0 = -width * 0.5f + static_cast<float>(column) * dx;
            float x = x0;
            const float y = height - static_cast<float>(row) * dy;
            float z = 0.0f;
            // Depth repeats as 0, -dx/2, 0, +dx/2 across the columns. A sideways link outside the
            // gathered row then measures about 1.118 * dx, so the rest lengths include the extra
            // cloth in the folds.
            if (zigZag) {
                const int phase = column % 4;
                z = phase == 1 ? -dx * 0.5f : phase == 3 ? dx * 0.5f : 0.0f;
            }
            if (row == middleRow && k != 1.0f) {
                if (cinchedLeft)
                    x = width * 0.5f + (x - width * 0.5f) * k;
                else if (cinchedRight)
                    x = -width * 0.5f + (x + width * 0.5f) * k;
                else
                    x *= k;
            }
            p.restPos = CVector(x, y, z);
            // Uses x0, the column's place before gathering, so the texture bunches up with the
            // cloth. u runs from 2/256 at column 0 to 254/256 at the last column; a two-sided
            // curtain halves that to 1/256 and 127/256.
            p.u = (252.0f * (x0 + width * 0.5f) / width + 2.0f) / 256.0f;
            if (twoSided) p.u *= 0.5f;
            p.v = (252.0f * (1.0f - y / height) + 2.0f) / 256.0f;
            p.pinned = (row == 0 && cinchedTop) || (row == rows && cinchedBottom) ||
                       (column == 0 && cinchedLeft && k == 1.0f) ||
                       (column == columns && cinchedRight && k == 1.0f);
            p.corner = (row == 0 || row == rows) && (column == 0 || column == columns);
            const int index = row * (columns + 1) + column;
            // Links go left, right and up but not down, so a sideways link is held by both of its
            // points and an upright one only by the lower point. getHurt relies on the resulting
            // counts.
            if (column > 0) p.neighbours[p.neighbourCount++] = index - 1;
            if (column < columns) p.neighbours[p.neighbourCount++] = index + 1;
            if (row > 0) p.neighbours[p.neighbourCount++] = index - (columns + 1);
        }
    }
    // A second pass is needed because a point's right-hand neighbour has no rest position yet
    // during the first.
    for (int i = 0; i < particleCount; ++i) {
        SParticle& p = particles[i];
        for (int n = 0; n < p.neighbourCount; ++n)
            p.restLength[n] = (p.restPos - particles[p.neighbours[n]].restPos).length();
        p.bodyPos = p.restPos;
        p.velocity = CVector(0.0f, 0.0f, 0.0f);
    }
    triangleCount = 0;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            // a is the cell's upper point in this column and b the one below it. With 4 columns,
            // row 1 and column 2 give a = 7 and b = 12: the front triangles are 7, 12, 13 and 7,
            // 13, 8. The back list holds the same six indices reversed, which flips the winding.
            const int a = row * (columns + 1) + column, b = a + columns + 1;
            const uint16_t tri[6] = {static_cast<uint16_t>(a),     static_cast<uint16_t>(b),
                                     static_cast<uint16_t>(b + 1), static_cast<uint16_t>(a),
                                     static_cast<uint16_t>(b + 1), static_cast<uint16_t>(a + 1)};
            uint16_t* front = frontIndices + 3 * triangleCount;
            uint16_t* back = backIndices + 3 * triangleCount;
            for (int i = 0; i < 6; ++i) {
                front[i] = tri[i];
                back[i] = tri[5 - i];
            }
            triangleCount += 2;
        }
    }
    return true;
}

bool CCurtain::setup(String& error, CStrList& warnings) {
    if (!CActorBase::setup(error, warnings)) return false;
    if (!buildGrid(error)) return false;
    // Fills the world positions that the simulation works on; the trip back then replaces the
    // constructor's bounding box with one taken from the points.
    bodyToWorld();
    worldToBody();
    actorFlags |= kActorCollisionFlag;
    if (centerCinch != 1.0f) {
        // The gathered row is run in until it settles; that shape becomes the
        // rest shape.
        setupSim = 1;
        for (int i = 0; i < kSetupSimCalls; ++i) process(kSetupSimStep);
        // Only positions are taken over; restLength keeps the distances from buildGrid. The sleep
        // test in process measures from these new positions, so a settled gathered curtain can go
        // to sleep.
        for (int i = 0; i < particleCount; ++i) particles[i].restPos = particles[i].bodyPos;
        setupSim = 0;
    }
    windMax = CVector(0.0f, 0.0f, 0.0f);
    windMin = CVector(0.0f, 0.0f, 0.0f);
    if (material) CMaterialCache::removeReference(material);
    material = CMaterialCache::loadByName(materialName.c_str(), 1, error);
    if (!material || !material->cache(error, &warnings)) return false;
    // A random start keeps curtains that are set up together from changing wind in step.
    windClock = fRand(0.0f, maxWindTime);
    return true;
}

void CCurtain::bodyToWorld() {
    for (int i = 0; i < particleCount; ++i) particles[i].worldPos = b2w(particles[i].bodyPos);
}

void CCurtain::worldToBody() {
    CBoundingBox3D box;
    box.empty();
    for (int i = 0; i < particleCount; ++i) {
        particles[i].bodyPos = w2b(particles[i].worldPos);
        box.add(particles[i].bodyPos);
    }
    if (particleCount == 0) return;
    // Flat cloth has no depth: with every z at 0, the box runs from 0 to 0.0001 on that axis.
    if (box.max.x - box.min.x < kMinBoxThickness) box.max.x += kMinBoxThickness;
    if (box.max.y - box.min.y < kMinBoxThickness) box.max.y += kMinBoxThickness;
    if (box.max.z - box.min.z < kMinBoxThickness) box.max.z += kMinBoxThickness;
    setBoundingBox(box);
}

bool CCurtain::collideWithMe(CCollisionInfo& info) {
    for (int kind : kIgnoredQueries)
        if (info.purpose == kind) return false;
    info.context.groundType = kGroundType;
    // The whole bounding box answers, not the cloth's own triangles, and the curtain's ground type
    // is in place only during this test.
    const bool hit = collideWithMyBoundingBox(info);
    info.context.groundType = 0;
    return hit;
}

bool CCurtain::getHurt(SDamageInfo& info) {
    if (doNotDamage) return false;
    info.flag = false;
    if (hurtTimer > 0.0f) return false;
    const CVector hit = w2b(info.wSourceOfDamage);
    int nearest = -1;
    float best = kNoHitDistance;
    for (int i = 0; i < particleCount; ++i) {
        const float d = (particles[i].bodyPos - hit).length();
        if (d < best) {
            best = d;
            nearest = i;
        }
    }
    // Three neighbours means a point below the top row and off both side edges. A hit whose
    // nearest point lies elsewhere is refused, not passed to the next nearest.
    if (nearest < 0 || particles[nearest].neighbourCount < 3) return false;
    // The hit replaces the point's velocity instead of adding to it; the next substep spreads it
    // to the neighbours through the links.
    particles[nearest].velocity = info.collision.otherPointVelocity;
    if (info.damageType != kUntimedDamage) hurtTimer = kHurtTime;
    return true;
}

void CCurtain::gatherContacts() {
    CBoundingBox3D box;
    box.empty();
    for (int i = 0; i < particleCount; ++i) box.add(particles[i].worldPos);
    crashCount = 0;
    if (!gGameBase) return;
    for (int i = 0; i < gGameBase->characterCount; ++i) {
        auto* character = static_cast<CCharacter*>(gGameBase->characterList[i]);
        if (!character || character->getDeadState() != 0) continue;
        const CVector c = character->pos.get();
        float height = character->collisionHeight;
        if (height < 0.0f) height = kDefaultCrashHeight;
        const float radius = character->getCollisionRadius();
        if (c.y > box.max.y || c.y + height < box.min.y || c.x + radius < box.min.x ||
            c.x - radius > box.max.x || c.z + radius < box.min.z || c.z - radius > box.max.z)
            continue;
        // The table is full: further characters pass through this call.
        if (crashCount >= kMaxCrash) break;
        crashCenter[crashCount] = c;
        // The stored capsule is a quarter radius taller than the character: height 6 and radius 2
        // give 6.5. The overlap test above uses the plain height.
        crashList[crashCount].height = height + radius * 0.25f;
        crashList[crashCount].radius = radius;
        crashList[crashCount].velocity = character->getInertialVelocity();
        ++crashCount;
    }
}

void CCurtain::process(float dt) {
    // Clamped to exactly 0 because the sleep test below compares with 0. It comes before the early
    // returns, so the timer also runs down while the curtain is out of sight.
    if (hurtTimer > 0.0f) hurtTimer = ::max(hurtTimer - dt, 0.0f);
    if (!wasVisible(1) && !falling && !setupSim) return;
    if (!simulateMe) return;
    if (!letGoCondition.isEmpty() && callEventConditionPassingThis(letGoCondition) > 0) falling = 1;
    // A curtain with a condition is not simulated until the condition fires. From then on, falling
    // keeps it running out of sight and past the sleep test.
    if (!letGoCondition.isEmpty() && !falling) return;
    if (hitFloor) floorHeight = getFloorHeight() + kFloorLift;
    gatherContacts();

    awake = true;
    windClock += kSubstep;
    if (windClock > maxWindTime) {
        windClock -= maxWindTime;
        wind.x = fRand(windMin.x, windMax.x);
        wind.y = fRand(windMin.y, windMax.y);
        wind.z = fRand(windMin.z, windMax.z);
    }
    // With nothing acting on the curtain, it sleeps unless some free point is still away from its
    // rest position; the scan stops at the first such point. Pinned points are left out because
    // substep never moves them.
    if (crashCount == 0 && !falling && hurtTimer == 0.0f && !setupSim && std::fabs(wind.x) <= kCalmWind &&
        std::fabs(wind.y) <= kCalmWind && std::fabs(wind.z) <= kCalmWind) {
        awake = false;
        for (int i = 0; i < particleCount && !awake; ++i)
            if (!particles[i].pinned &&
                (particles[i].bodyPos - particles[i].restPos).length() > kRestDistance)
                awake = true;
        if (!awake) return;
    }
    substep();
    substep();
}

void CCurtain::collideWithCrash(SParticle& p, int c) const {
    const CVector& centre = crashCenter[c];
    const SCrash& crash = crashList[c];
    CVector& w = p.worldPos;
    if (w.y < centre.y || w.y > centre.y + crash.height) return;
    const float hx = w.x - centre.x, hz = w.z - centre.z;
    const float horizontal = std::sqrt(hx * hx + hz * hz);
    if (horizontal > crash.radius) return;
    CVector target;
    // The stored centre is the capsule's foot, from which an upright cylinder rises to a
    // half-sphere top. With height 6.5 and radius 2 the sphere's centre is 4.5 up: points above
    // that level are pushed away from it, lower ones straight sideways.
    if (w.y > centre.y + crash.height - crash.radius) {
        const CVector s = centre + CVector(0.0f, crash.height - crash.radius, 0.0f);
        const CVector off = w - s;
        const float d = off.length();
        // The point lies above the cap's centre, so d is never 0 here.
        if (d >= crash.radius) return;
        target = s + off * (crash.radius / d);
    } else {
        // A point on the capsule's axis has no side to go to: it stays.
        if (horizontal == 0.0f) return;
        target = CVector(centre.x + crash.radius * hx / horizontal, w.y,
                         centre.z + crash.radius * hz / horizontal);
    }
    // The push is also turned into velocity, so the point keeps moving outward. It must be worked
    // out before w is overwritten, or the difference would be zero.
    p.velocity += (target - w) * invSubstep;
    w = target;
    p.contact = 1;
    p.velocity += crash.velocity;
}

void CCurtain::substep() {
    const float h = kSubstep;
    // process runs two substeps per call, so each takes the square root: a dampen of 0.81 gives
    // 0.9 per substep and 0.81 over the call.
    const float keep = std::sqrt(dampen);
    for (int i = 0; i < particleCount; ++i) particles[i].contact = 0;
    for (int i = 0; i < particleCount; ++i) {
        SParticle& p = particles[i];
        if (p.pinned) continue;
        p.velocity *= keep;
        const float m = p.corner ? 4.0f * weight : weight;
        const float mPrime = m / 32.0f;
        const float r = fRand(0.5f, 1.5f);
        // Weight over 32 is the mass in feet and seconds. Each term scales with the weight, so it
        // divides out in the next step: gravity adds -32 * h to the vertical velocity and drag
        // takes off 5 percent per substep. The random r makes the wind uneven from point to point.
        const CVector force =
            CVector(0.0f, -m, 0.0f) + wind * (r * m * h) + p.velocity * (-0.05f * mPrime / h);
        p.velocity += force * (h / mPrime);
        p.worldPos += p.velocity * h;
        for (int n = 0; n < p.neighbourCount; ++n) {
            SParticle& q = particles[p.neighbours[n]];
            const CVector d = p.worldPos - q.worldPos;
            const float length = d.length();
            const float rest = p.restLength[n];
            // A stretched link moves only p, by the whole excess: at length 1.5 and rest 1, c is a
            // third of d and p ends exactly 1 away. The velocity change is split between both
            // points, unless q is pinned and p takes it all.
            if (length > rest) {
                const CVector c = d * ((length - rest) / length);
                p.worldPos -= c;
                if (q.pinned) {
                    p.velocity -= c * invSubstep;
                } else {
                    p.velocity -= c * (0.5f * invSubstep);
                    q.velocity += c * (0.5f * invSubstep);
                }
            } else if (length > kMinSpringLength && length < rest) {
                // A short link closes only the spring share of the gap: at rest 1, length 0.5 and
                // spring 0.2, p moves out by 0.1. The minimum length keeps the division away from
                // zero.
                const CVector s = d * (spring * (rest - length) / length);
                p.worldPos += s;
                p.velocity += s * invSubstep;
            }
        }
        if (hitFloor && p.worldPos.y < floorHeight) {
            p.velocity = CVector(0.0f, 0.0f, 0.0f);
            p.worldPos.y = floorHeight;
            p.contact = 1;
        }
        for (int c = 0; c < crashCount; ++c) collideWithCrash(p, c);
        if (wallZ != 0.0f) {
            CVector b = w2b(p.worldPos);
            // The wall lies in the curtain's own space, and the sign of wallZ picks the side: at
            // -2 points are kept at z of -2 or more, at 2 they are kept at 2 or less. Coming last,
            // it overrides the links and characters; velocity is left alone.
            if ((wallZ < 0.0f && b.z < wallZ) || (wallZ > 0.0f && b.z > wallZ)) {
                b.z = wallZ;
                p.worldPos = b2w(b);
            }
        }
    }
    // Friction waits for its own pass because a point's velocity can still be changed by
    // neighbours handled after it.
    for (int i = 0; i < particleCount; ++i)
        if (particles[i].contact) particles[i].velocity *= friction;
    if (hitFloor) {
        bool allDown = particleCount > 0;
        // The floor step sets landed points to exactly floorHeight, so they pass this test. Once
        // no point is higher, process stops simulating the curtain for good unless simulateMe is
        // set again.
        for (int i = 0; i < particleCount && allDown; ++i)
            if (particles[i].worldPos.y > floorHeight) allDown = false;
        if (allDown) simulateMe = 0;
    }
    // The sleep test, getHurt and the bounding box use body positions, so they must follow the
    // world positions after every substep.
    worldToBody();
}
