// The angler's control routines, one section per kind of fishing. Each is
// empty until its part of the angler is built; the state machine already
// calls them at the right moments.

#include "angler/Angler.h"

// --- on foot, driving and trolling --------------------------------------------------------

void CAngler::processRoamingControls(float) {}
void CAngler::processDrivingControls(float) {}
void CAngler::processTrollingControls(float) {}
void CAngler::assignMotions() {}
int CAngler::getNavAnimation() {
    return 0;
}
bool CAngler::TryToEnterVehicle() {
    return false;
}
bool CAngler::TryToExitVehicle() {
    return false;
}

// --- aiming and casting ---------------------------------------------------------------------

void CAngler::processFishingControls(float, bool) {}
void CAngler::processCastingControls(float, bool) {}

// --- reeling, the hook set and the fight ----------------------------------------------------

void CAngler::processReelingControls(float) {}
void CAngler::processFightFish(float) {}
void CAngler::processLureAttraction(float) {}
void CAngler::processAnimationVariables(float) {}
void CAngler::removeActiveLure() {}

// --- the claim and its prizes ---------------------------------------------------------------

void CAngler::processClaim(float) {}
void CAngler::cacheMagicPrizes() {}
void CAngler::derefMagicPrizes() {}

// --- the casting meter and its effects ------------------------------------------------------

void CAngler::cacheReticleModels() {}
