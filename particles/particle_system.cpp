// The particle system: record layout from its children's attributes, the
// instance block of packed records, and the frame's emission, integration,
// hooks and deaths.

#include "particles/particle_system.h"
#include "core/mathutil.h"
#include "core/reader_writer.h"
#include "particles/pyrelle.h"
#include "particles/pyrelle_effect.h"
#include "particles/pyrelle_variables.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

// Indexed by the ePylAttrib values, whose order the rows must follow. The byte counts decide the
// record layout, and the names are the keys readText expects in a stored effect.
const SPylAttribInfo attribInfo[kPylAttribCount] = {
    {"CVector", "position", 12},
    {"CVector", "velocity", 12},
    {"CVector", "initialSize", 12},
    {"CVector", "currentSize", 12},
    {"float", "age", 4},
    {"float", "lifetime", 4},
    {"CEulerAngles", "orientation", 12},
    {"CEulerAngles", "rotationRate", 12},
    {"unsigned int", "color", 4},
    {"float", "initialAnimationFrame", 4},
    {"float", "currentAnimationFrame", 4},
    {"int", "childEffectHandle", 4},
    {"CDeformableModelInstance", "deformableModelInstance", 5848},
    {"CVector", "previousPosition", 12},
};

namespace {

// Capacities are counts of records in one heap block; anything near this is
// refused by the heap long before it could overflow a size.
constexpr double kMaxCapacity = static_cast<double>(INT_MAX);

// Written as a negated comparison because every comparison with NaN is false. INT_MAX stands for
// "too many": with records of at least one byte, blockBytes then gives -1 and the set-up is
// refused.
int capacityFrom(double particles) {
    if (!(particles < kMaxCapacity)) return INT_MAX; // also NaN
    if (particles <= 0.0) return 0;
    return static_cast<int>(particles);
}

// Per-particle step times of the frame being processed; processing never
// nests, so one buffer serves every particle system.
std::vector<float>& stepTimeScratch() {
    static std::vector<float> times;
    return times;
}

} // namespace

// An offset of -1 means that the records lack the attribute. All start that way until
// calculateParticleFormat lays them out.
CParticleSystem::CParticleSystem() : CPyrelleModule(2) {
    for (int& o : attribOffset) o = -1;
}

// Gives null for a child that is not a per-particle module, such children being mixed in the same
// list, so every loop must test the result. The index is not checked.
CParticleSystemModule* CParticleSystem::particleChild(int i) const {
    CPyrelleModule* child = children[i];
    return pylModuleIsPerParticle(child->getType()) ? static_cast<CParticleSystemModule*>(child) : nullptr;
}

CParticleSystem* pylParticleSystemOf(const CPyrelleModule* module) {
    CPyrelleModule* p = module ? module->parent : nullptr;
    return p && p->getType() == ePylModuleParticleSystem ? static_cast<CParticleSystem*>(p) : nullptr;
}

// The layout comes first, so the children's age and lifetime offsets are already set when the base
// class's step runs.
void CParticleSystem::cache() {
    calculateParticleFormat();
    CPyrelleModule::cache();
}

// Gathers the attributes the children ask for and gives each a place in the record, in table order
// and without gaps. Children asking for position, velocity and age give offsets 0, 12 and 24 and a
// record of 28 bytes. Existing blocks are not converted, so the layout must not change while
// instances hold particles.
void CParticleSystem::calculateParticleFormat() {
    int mask = 0;
    orderedRemoval = false;
    for (int i = 0; i < childCount; ++i) {
        const CParticleSystemModule* child = particleChild(i);
        if (!child) continue;
        mask |= child->attribMask;
        // One child that needs the order kept is enough to make removal keep it for the whole
        // system.
        if (child->hookMask & CParticleSystemModule::kHookOrderedRemoval) orderedRemoval = true;
    }
    int size = 0;
    for (int a = 0; a < kPylAttribCount; ++a) {
        if (mask & (1 << a)) {
            attribOffset[a] = size;
            size += attribInfo[a].bytes;
        } else {
            attribOffset[a] = -1;
        }
    }
    recordSize = size;
    for (int i = 0; i < childCount; ++i) {
        CParticleSystemModule* child = particleChild(i);
        if (!child) continue;
        child->ageOffset = attribOffset[ePylAttribAge];
        child->lifetimeOffset = attribOffset[ePylAttribLifetime];
    }
    calculateInitialParticleAlloc();
}

// Estimates how many particles can be alive at once, so that a block seldom has to grow. It is a
// starting size and no limit, since addParticle enlarges a full block.
void CParticleSystem::calculateInitialParticleAlloc() {
    double longest = -1.0;
    bool anyLifetime = false;
    for (int i = 0; i < childCount; ++i) {
        if (children[i]->getType() != ePylModuleLifetime) continue;
        const auto* life = static_cast<const CLifetimeModule*>(children[i]);
        const double m = life->lifetime->getMax();
        longest = anyLifetime ? std::max(longest, m) : m;
        anyLifetime = true;
    }
    // Without a lifetime module there is no longest life to multiply the rates by, so the default
    // is used.
    if (!anyLifetime) {
        initialCapacity = kDefaultCapacity;
        return;
    }
    // Counted in doubles so that no rate or lifetime can overflow the sum;
    // a total no block could hold is refused when an instance is set up.
    double total = 0.0;
    for (int i = 0; i < childCount; ++i) {
        const int type = children[i]->getType();
        if (type == ePylModuleEmitter) {
            const auto* e = static_cast<const CEmitterModule*>(children[i]);
            if (e->randomBursts) {
                const double a = e->particlePerBurst->getMax();
                double b = e->timeBetweenBursts->getMin();
                // A zero interval would divide by zero, so zero or less is taken as a thirtieth of
                // a second.
                if (b <= 0.0) b = 1.0 / 30.0;
                // Particles per burst times the bursts within the longest life, plus the bursts of
                // a further fifteenth of a second. With 10 a burst, every 0.5 s, living 2 s: 10 *
                // 4 + 10 * 1 = 50.
                total += std::ceil(a * std::ceil(longest / b)) + std::ceil(a * std::ceil(1.0 / (15.0 * b)));
            } else {
                const double r = e->emissionRate->getMax();
                // The steady case, with the same fifteenth of a second to spare: 30 a second
                // living 2 s gives 60 + 2 = 62.
                total += std::ceil(r * longest) + std::ceil(r / 15.0);
            }
        } else if (type == ePylModuleSkeletalEmitter) {
            total += kSkeletalCapacity;
        }
    }
    initialCapacity = capacityFrom(total);
}

// Fetch the block again after anything that may add a particle: growth moves it and frees the old
// one.
SParticleSystemInstance* CParticleSystem::getBlock(CEffectInstance* instance) const {
    if (instanceSlot < 0 || instanceSlot >= CEffectInstance::kMaxModules) return nullptr;
    return static_cast<SParticleSystemInstance*>(instance->moduleData[instanceSlot]);
}

namespace {
// Bytes of a block of the capacity, or -1 when no heap block could be that big.
int blockBytes(int capacity, int recordSize) {
    // Both factors are widened first, so the product is exact and the limit test sees the true
    // size.
    const int64_t bytes = static_cast<int64_t>(sizeof(SParticleSystemInstance)) +
                          static_cast<int64_t>(capacity) * static_cast<int64_t>(recordSize);
    return bytes > INT_MAX ? -1 : static_cast<int>(bytes);
}
} // namespace

// Needs the layout and initial capacity from cache(). On false, this function has stored no block
// in the instance's slot.
bool CParticleSystem::setupInstance(CEffectInstance* instance) {
    CPyrelleModule::setupInstance(instance);
    if (instanceSlot < 0 || instanceSlot >= CEffectInstance::kMaxModules) return false;
    const int bytes = blockBytes(initialCapacity, recordSize);
    if (bytes < 0) return false;
    auto* block = static_cast<SParticleSystemInstance*>(CEffectInstance::allocInstanceMemory(bytes));
    if (!block) return false;
    block->capacity = initialCapacity;
    block->count = 0;
    instance->moduleData[instanceSlot] = block;
    return true;
}

// Counts the room reserved, not the particles alive; an instance without a block uses 0.
int CParticleSystem::getInstanceMemoryUsed(CEffectInstance* instance) {
    const SParticleSystemInstance* block = getBlock(instance);
    return block ? blockBytes(block->capacity, recordSize) : 0;
}

int CParticleSystem::getParticleCount(CEffectInstance* instance) {
    const SParticleSystemInstance* block = getBlock(instance);
    return block ? block->count : 0;
}

// Gives every attribute present a defined value, as the heap block and reused records hold old
// bytes. Sizes start at one and the colour at all bits set, and a lifetime of FLT_MAX keeps a
// particle from ageing out until a module sets a shorter one. Position, velocity and previous
// position fall to the default case and become zero.
void CParticleSystem::resetParticle(char* particle) {
    const CVector zero(0, 0, 0);
    const CVector one(1, 1, 1);
    const CEulerAngles noAngles(0, 0, 0);
    for (int a = 0; a < kPylAttribCount; ++a) {
        const int o = attribOffset[a];
        if (o < 0) continue;
        switch (a) {
        case ePylAttribInitialSize:
        case ePylAttribCurrentSize:
            pylSet(particle, o, one);
            break;
        case ePylAttribLifetime:
            pylSet(particle, o, FLT_MAX);
            break;
        case ePylAttribOrientation:
        case ePylAttribRotationRate:
            pylSet(particle, o, noAngles);
            break;
        case ePylAttribColor:
            pylSet(particle, o, 0xFFFFFFFFu);
            break;
        case ePylAttribAge:
        case ePylAttribInitialAnimationFrame:
        case ePylAttribCurrentAnimationFrame:
            pylSet(particle, o, 0.0f);
            break;
        case ePylAttribChildEffectHandle:
            pylSet(particle, o, 0);
            break;
        case ePylAttribDeformableModelInstance:
            // The address of the particle's skinned instance (none yet) heads
            // the attribute's room.
            std::memset(particle + o, 0, attribInfo[a].bytes);
            break;
        default:
            pylSet(particle, o, zero);
            break;
        }
    }
}

// Appends a record and lets the children fill it. Null means that the block is missing or could
// not grow, and the existing particles are then untouched. The block passed in may be freed here,
// so callers must not use it afterwards without fetching it again.
char* CParticleSystem::addParticle(CEffectInstance* instance, SParticleSystemInstance* block, float dt) {
    if (!block || instanceSlot < 0 || instanceSlot >= CEffectInstance::kMaxModules) return nullptr;
    if (block->count >= block->capacity) {
        // Grows by a third: 30 becomes 40. For small capacities the integer division gains nothing
        // (1 * 4 / 3 = 1), so the next line adds one, which also gets a capacity of 0 started.
        int64_t grown = static_cast<int64_t>(block->capacity) * 4 / 3;
        if (grown <= block->capacity) grown = static_cast<int64_t>(block->capacity) + 1;
        if (grown > INT_MAX) return nullptr;
        const int bytes = blockBytes(static_cast<int>(grown), recordSize);
        if (bytes < 0) return nullptr;
        auto* moved = static_cast<SParticleSystemInstance*>(CEffectInstance::allocInstanceMemory(bytes));
        if (!moved) return nullptr;
        // Copies the header and the live records only. The header brings the old capacity with it,
        // so the new one must be written after the copy.
        std::memcpy(moved, block, static_cast<size_t>(blockBytes(block->count, recordSize)));
        moved->capacity = static_cast<int>(grown);
        CEffectInstance::freeInstanceMemory(block);
        instance->moduleData[instanceSlot] = moved;
        block = moved;
    }
    char* particle = getParticle(block, block->count);
    // Counted before the hooks run, so they see a block that already includes the new particle.
    ++block->count;
    resetParticle(particle);
    for (int i = 0; i < childCount; ++i) {
        CParticleSystemModule* child = particleChild(i);
        if (child && (child->hookMask & CParticleSystemModule::kHookNew))
            child->processNew(instance, block, dt, particle);
    }
    // A second round, begun only when every child's processNew is done, so a post-new hook can
    // rely on values that any other child has set.
    for (int i = 0; i < childCount; ++i) {
        CParticleSystemModule* child = particleChild(i);
        if (child && (child->hookMask & CParticleSystemModule::kHookPostNew))
            child->processPostNew(instance, block, particle);
    }
    return particle;
}

void CParticleSystem::removeParticle(CEffectInstance* instance, SParticleSystemInstance* block,
                                     char* particle) {
    // Run while the record is still whole and counted; the code below overwrites it.
    for (int i = 0; i < childCount; ++i) {
        CParticleSystemModule* child = particleChild(i);
        if (child && (child->hookMask & CParticleSystemModule::kHookPostDeath))
            child->processPostDeath(instance, block, particle);
    }
    --block->count;
    // With the count already lowered, this is the old last record. Removing it needs no move.
    char* last = getParticle(block, block->count);
    if (particle == last) return;
    // Keeping the order shifts the later records down: removing record 1 of 5 moves records 2 to
    // 4, three records in all. Otherwise the last record fills the gap, which is cheaper but
    // changes the order. Either way the address now holds another particle, so a loop that removes
    // must look at it again before going on.
    if (orderedRemoval)
        std::memmove(particle, particle + recordSize, static_cast<size_t>(last - particle));
    else
        std::memcpy(particle, last, static_cast<size_t>(recordSize));
}

// The hooks of one child run over all records before the next child's, and the count drops only at
// the end, so no record moves meanwhile. The block keeps its capacity for reuse.
void CParticleSystem::removeAllParticles(CEffectInstance* instance) {
    SParticleSystemInstance* block = getBlock(instance);
    if (!block) return;
    for (int i = 0; i < childCount; ++i) {
        CParticleSystemModule* child = particleChild(i);
        if (!child || !(child->hookMask & CParticleSystemModule::kHookPostDeath)) continue;
        for (int p = 0; p < block->count; ++p)
            child->processPostDeath(instance, block, getParticle(block, p));
    }
    block->count = 0;
}

// One frame in fixed order: emission, step times, previous positions, first pass, integration,
// second pass, deaths. Particles emitted in this frame go through all the later steps as well.
void CParticleSystem::process(float dt, CEffectInstance* instance) {
    using H = CParticleSystemModule;
    if (!getBlock(instance)) return;
    // A released effect stops emitting, while the particles it already has go on moving and dying.
    if (instance->state != ePylStateReleased) {
        for (int i = 0; i < childCount; ++i) {
            CParticleSystemModule* child = particleChild(i);
            // The block is fetched anew for each child because the one before may have made it
            // grow and move.
            if (child && (child->hookMask & H::kHookEmission))
                child->processEmission(instance, getBlock(instance), dt);
        }
    }
    SParticleSystemInstance* block = getBlock(instance);
    const int count = block->count;
    std::vector<float>& dts = stepTimeScratch();
    // The buffer only ever grows, so entries beyond this frame's count may be left from another
    // system or frame.
    if (dts.size() < static_cast<size_t>(count)) dts.resize(static_cast<size_t>(count));

    const int ageAt = attribOffset[ePylAttribAge];
    for (int p = 0; p < count; ++p) {
        char* r = getParticle(block, p);
        dts[p] = dt;
        if (ageAt >= 0) {
            const float age = pylGet<float>(r, ageAt);
            // A negative age is the particle's own first step: at -0.01 it is moved by 0.01 s
            // instead of the full dt, and its age, set to 0 here, becomes 0.01 after integration.
            if (age < 0.0f) {
                dts[p] = -age;
                pylSet(r, ageAt, 0.0f);
            }
        }
    }
    const int posAt = attribOffset[ePylAttribPosition];
    const int prevAt = attribOffset[ePylAttribPreviousPosition];
    // Taken before anything in this frame moves the particle, so the two positions span exactly
    // this step.
    if (prevAt >= 0 && posAt >= 0)
        for (int p = 0; p < count; ++p) {
            char* r = getParticle(block, p);
            pylSet(r, prevAt, pylGet<CVector>(r, posAt));
        }

    auto pass = [&](int hook) {
        for (int i = 0; i < childCount; ++i) {
            CParticleSystemModule* child = particleChild(i);
            if (child && (child->hookMask & hook))
                child->processParticles(instance, block, dts.data(), block->records());
        }
    };
    // Comes before integration, so a velocity or rotation rate changed here already acts in this
    // frame's step.
    pass(H::kHookFirstPass);

    const int velAt = attribOffset[ePylAttribVelocity];
    const int orientAt = attribOffset[ePylAttribOrientation];
    const int rateAt = attribOffset[ePylAttribRotationRate];
    for (int p = 0; p < block->count; ++p) {
        char* r = getParticle(block, p);
        const float t = dts[p];
        if (posAt >= 0 && velAt >= 0)
            pylSet(r, posAt, pylGet<CVector>(r, posAt) + pylGet<CVector>(r, velAt) * t);
        // Each angle is advanced and wrapped by itself, which keeps the values bounded however
        // long a particle spins.
        if (orientAt >= 0 && rateAt >= 0) {
            const CEulerAngles o = pylGet<CEulerAngles>(r, orientAt);
            const CEulerAngles w = pylGet<CEulerAngles>(r, rateAt);
            pylSet(r, orientAt,
                   CEulerAngles(wrapPi(o.pitch + w.pitch * t), wrapPi(o.heading + w.heading * t),
                                wrapPi(o.bank + w.bank * t)));
        }
        if (ageAt >= 0) pylSet(r, ageAt, pylGet<float>(r, ageAt) + t);
    }
    // These hooks see the new position and age, and the same step times as the first pass.
    pass(H::kHookSecondPass);

    // The count is tested once, before the loop, so a child's death hook must cope with an empty
    // block if an earlier child has removed the last particle.
    if (block->count > 0)
        for (int i = 0; i < childCount; ++i) {
            CParticleSystemModule* child = particleChild(i);
            if (child && (child->hookMask & H::kHookDeath))
                child->processDeath(instance, block, block->records());
        }
}

// The stored size and offsets are read only to move the reader past them, in the order they were
// written.
bool CParticleSystem::readText(CReader& reader, String& error) {
    if (!CPyrelleModule::readText(reader, error)) return false;
    // The stored layout only records what the writer saw; the layout is built
    // again from the children when the effect is cached.
    int storedSize = 0;
    if (!reader.read_int("particleMemorySize", &storedSize, error)) return false;
    int count = 0;
    if (!reader.beginBlock("attribOffset", error) || !reader.read_int("attribCount", &count, error))
        return false;
    // The count bounds the index into attribInfo below. A smaller one is accepted and stands for
    // the first names of the table.
    if (count < 0 || count > kPylAttribCount) {
        error.printf("Invalid attribute count %d (at most %d).", count, kPylAttribCount);
        return false;
    }
    for (int a = 0; a < count; ++a) {
        int stored = -1;
        if (!reader.read_int(attribInfo[a].name, &stored, error)) return false;
    }
    return reader.endBlock(error);
}
