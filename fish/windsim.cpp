// The lake's wind and its random walk.

#include "fish/windsim.h"

#include "core/mathutil.h"

CWindSim aWindSim;
CWindSim* const gWindSim = &aWindSim;

namespace {

// Paces the random walk: shared by every wind, as there is only one.
int frameCounter = 0;

// The walk stands still while either range is narrower than this.
constexpr float kMinDeviation = 0.001f;
// Largest step of one walk, as a fraction of the range's deviation.
constexpr float kDirectionStep = 0.2f;
constexpr float kSpeedStep = 0.1f;

} // namespace

void CWindSim::simulate(float) {
    if (frameCounter < 10) {
        ++frameCounter;
        return;
    }
    frameCounter = 0;
    if (directionDeviation < kMinDeviation || speedDeviation < kMinDeviation) return;

    direction +=
        instability * fRand(-kDirectionStep * directionDeviation, kDirectionStep * directionDeviation);
    // The range is held on the circle: a direction that has wrapped past 0 is
    // still close to a median near 0 or 2 pi, so the clamp looks at the short
    // way round from the median rather than at the raw numbers.
    const float offset = limit(-directionDeviation, wrapPi(direction - directionMedian), directionDeviation);
    direction = wrap2Pi(directionMedian + offset);

    speed += instability * fRand(-kSpeedStep * speedDeviation, kSpeedStep * speedDeviation);
    speed = limit(speedMedian - speedDeviation, speed, speedMedian + speedDeviation);
}

void CWindSim::set(float newDirection, float newSpeed) {
    direction = newDirection;
    speed = newSpeed;
}

float CWindSim::getWindDir() {
    return wrap2Pi(direction);
}

float CWindSim::getWindSpeed() {
    return speed;
}

CVector CWindSim::getWindVector() {
    return orient2Delta(CEulerAngles(0.0f, direction, 0.0f)) * speed;
}

void CWindSim::setDirectionRange(float median, float deviation) {
    directionMedian = median;
    directionDeviation = deviation;
    set(median, speed);
}

void CWindSim::setSpeedRange(float median, float deviation) {
    speedMedian = median;
    speedDeviation = deviation;
    set(direction, median);
}

void CWindSim::setInstability(float newInstability) {
    instability = newInstability;
}
