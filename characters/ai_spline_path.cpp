// AI spline paths: the class, its script method and its timing in feet.

#include "characters/ai_spline_path.h"

#include "entity/veska.h"
#include "entity/veska_args.h"

namespace {

// How closely a segment's length is measured.
constexpr float kLengthTolerance = 0.01f;

// Bridges a script call to isOccupied(): the result slot and the object are both taken from the
// argument block. On a null object a script exception is raised and the result slot is left
// unwritten.
void CAiSplinePath_isOccupied_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CAiSplinePath* path = args.object<CAiSplinePath>();
    if (!path) {
        VeskaVirtualMachine::nativeFunctionException("CAiSplinePath::isOccupied - called on a NULL object",
                                                     eProcessTickNativeException);
        return;
    }
    VeskaArgs::setBool(result, path->isOccupied());
}

} // namespace

int CAiSplinePath::fileVersion = 1;
CEntityClassType CAiSplinePath::registryEntry("CAiSplinePath", &CAiSplinePath::create,
                                              &CAiSplinePath::fileVersion, 1, &CSplinePath::registryEntry,
                                              sizeof(CAiSplinePath));

void CAiSplinePath::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    VeskaVirtualMachine::exportClass("CAiSplinePath", "CSplinePath", -1);
    initClass_IMPL();
}

void CAiSplinePath::initClass_IMPL() {
    VeskaVirtualMachine::exportNativeFunction("CAiSplinePath", "bool isOccupied()",
                                              CAiSplinePath_isOccupied_proxy);
}

// The order matters: the base set-up comes first and its failure ends the work, then the durations
// are replaced, and setupPath() runs last so that it works from the new ones. A segment 12 feet
// long gets a duration of 12, so one unit of path time covers about one foot on average.
bool CAiSplinePath::setup(String& error, CStrList& warnings) {
    if (!CSplinePath::setup(error, warnings)) return false;
    for (int key = 0; key < getKeyCount(); ++key)
        setKeyDuration(key, getSplineFromKey(key).approxLength(kLengthTolerance));
    setupPath();
    return true;
}
