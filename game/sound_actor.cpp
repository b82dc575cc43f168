// The positional sound actor: plays its cue continuously, once per visit or
// after random pauses while the hero is in range.

#include "game/sound_actor.h"
#include "core/mathutil.h"
#include "entity/game_base.h"
#include "entity/veska.h"

#include <algorithm>
#include <cmath>

// Registers the actor class and drives its sound. setup caches the cue and settles the radii and
// loop type; process then steps a small state machine from the distance to the first hero and asks
// StartPlay for each play. StartPlay reads the state that process left, so process may change it
// only after the call returns. The repetition count set at a run's first play decides when the run
// ends.
CEntityClassType CSoundActor::registryEntry("CSoundActor", &CSoundActor::create, &CSoundActor::fileVersion, 2,
                                            &CActor::registryEntry, sizeof(CSoundActor));
int CSoundActor::fileVersion = 2;

void CSoundActor::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    using P = CEntityProperty;
#define ROW(kind, label, tag, member, size)                                                                  \
    t.add(kind, label, tag, ENTITY_MEMBER_OFFSET(CSoundActor, member), true, size)
    ROW(P::eDataTypeString, "Sound", "m_soundName", m_soundName, 4);
    ROW(P::eDataTypeFloat, "Sound Volume", "m_volume", m_volume, 4);
    ROW(P::eDataTypeBool, "Override default radius?", "m_radiusOverride", m_radiusOverride, 1);
    ROW(P::eDataTypeFloat, "Minumum radius", "m_minRadius", m_minRadius, 4);
    ROW(P::eDataTypeFloat, "Maximum radius", "m_maxRadius", m_maxRadius, 4);
    ROW(P::eDataTypeInt, "Loop type", "m_loopType", m_loopType, 4);
    ROW(P::eDataTypeInt, "Minimum random repetitions", "m_minReps", m_minReps, 4);
    ROW(P::eDataTypeInt, "Maximum random repetitions", "m_maxReps", m_maxReps, 4);
    ROW(P::eDataTypeFloat, "Minimum random delay", "m_minDelay", m_minDelay, 4);
    ROW(P::eDataTypeFloat, "Maximum random delay", "m_maxDelay", m_maxDelay, 4);
#undef ROW
    VeskaVirtualMachine::exportClass("CSoundActor", "CActor", -1);
}

CSoundActor::~CSoundActor() {
    // The instance is stopped before the cue it was started from is released.
    if (instance) instance.stop(false);
    sound.release();
}

bool CSoundActor::setup(String& error, CStrList& warnings) {
    if (!CActor::setup(error, warnings)) return false;
    if (m_soundName.c_str()[0] == 0) return true;
    // A sample file that cannot be read is named in the warnings; either way
    // the actor has nothing to play.
    if (!sound.cache(m_soundName.c_str(), warnings)) {
        error.printf("CSoundActor: no sound \"%s\"", m_soundName.c_str());
        return false;
    }
    CSoundCue* cue = sound.dereference();
    cueLoops = cue->isLooping();
    // Only value 0 is converted; a looping cue set to eLoopReplayToo keeps its type.
    if (m_loopType == eLoopReplay && cueLoops) m_loopType = eLoopOncePerVisit;
    if (m_radiusOverride) {
        // The cue is shared: every user of it hears the overriding radii.
        if (cue->getMaxDist() != m_maxRadius || cue->getMinDist() != m_minRadius) {
            cue->setMinDist(m_minRadius);
            cue->setMaxDist(m_maxRadius);
        }
    } else {
        // process compares against m_maxRadius, so without an override it has to take the cue's
        // own range here.
        m_minRadius = cue->getMinDist();
        m_maxRadius = cue->getMaxDist();
    }
    return true;
}

// Returns -1 without a hero; fabs keeps a measured distance from being mistaken for that.
float CSoundActor::heroDistance() const {
    if (gHeroCount < 1 || !gHeroList[0]) return -1;
    const CVector d = gHeroList[0]->pos.get() - pos.get();
    return std::fabs(d.approxLength());
}

void CSoundActor::process(float dt) {
    const float distance = heroDistance();
    // At exactly m_maxRadius both flags are false, so a playing actor carries on and a finished
    // one stays finished.
    const bool inRange = distance >= 0 && distance < m_maxRadius;
    const bool outOfRange = distance < 0 || distance > m_maxRadius;
    switch (state) {
    case eIdle:
        checkTimer -= dt;
        if (checkTimer >= 0) break;
        if (inRange) {
            // A refused start leaves checkTimer below zero, so the next call tries again at once.
            if (StartPlay()) state = ePlaying;
        } else {
            checkTimer = kCheckInterval;
        }
        break;
    case ePlaying:
        if (m_loopType == eLoopRandomPause) pauseTimer -= dt;
        if (outOfRange) {
            state = eOutOfRange;
            // An endless run is cut off here; a counted one lets its current play finish.
            if (repetitionsLeft == -1) instance.stop(false);
        } else if (!instance.isActive() && pauseTimer <= 0) {
            if (!StartPlay()) state = eFinished;
        }
        break;
    case eOutOfRange:
        if (!instance.isActive()) {
            checkTimer = kCheckInterval;
            state = eIdle;
        } else if (inRange) {
            state = ePlaying;
        }
        break;
    case eFinished:
        // The hero has to leave before another run can begin; otherwise a once-per-visit cue would
        // repeat.
        if (outOfRange) {
            checkTimer = kCheckInterval;
            state = eIdle;
        }
        break;
    default:
        break;
    }
}

bool CSoundActor::StartPlay() {
    if (instance.isActive()) return false;
    // The first play is not counted down: a drawn 3 drops to 2 and 1 for the second and third
    // plays, and the fourth call reaches 0 and is refused.
    if (repetitionsLeft > 0 && --repetitionsLeft < 1) return false;
    instance = sound.start(pos.get(), nullptr, nullptr, 0, 0);
    if (!instance) return false;
    if (m_volume > 0) instance.setVolume(m_volume);
    if (m_loopType == eLoopRandomPause) {
        // r stays below 1: the generator's value is below 2^31.
        const double r = static_cast<double>(inlineRand()) / 2147483648.0;
        // The pause runs from the start of the play, hence the length: a 2 s cue with delays of 3
        // to 7 s and r = 0.5 waits 2 + 3 + 2 = 7 s.
        pauseTimer =
            instance.getLengthInSeconds() + m_minDelay + static_cast<float>((m_maxDelay - m_minDelay) * r);
    }
    if (state == eIdle) {
        // An m_maxReps of 1 or more overrides this value for every loop type, once per visit
        // included.
        repetitionsLeft = m_loopType == eLoopOncePerVisit ? 1 : -1;
        // A drawn count of 0 would never run down: a run plays at least once.
        if (m_maxReps >= 1) repetitionsLeft = std::max(1, iRand(m_minReps, m_maxReps));
    }
    return true;
}
