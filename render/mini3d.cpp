// The immediate-mode front end. Nothing is drawn yet: a frame is presented as
// an empty frame buffer at the next retrace.

#include "render/mini3d.h"
#include "platform/gcrun.h"
#include "sdk/vi.h"

int PIXX = 640;
int PIXY = 480;
uint32_t gFrameNumber;

namespace {
// Stands in for the external frame buffer until the back end draws into one.
alignas(32) uint8_t sFrameBuffer[32];
} // namespace

void CMini3D::setValidStates() {}

void CMini3D::clear(int) {}

void CMini3D::toggle() {
    idleCheck();
    VISetNextFrameBuffer(sFrameBuffer);
    VIFlush();
    VIWaitForRetrace();
    ++gFrameNumber;
}
