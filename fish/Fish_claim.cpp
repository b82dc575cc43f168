// The claim: the fish records and scores itself once the angler has landed it.

#include "fish/Fish.h"

void CFish::displayClaimInformation() {
    claimShown = true;
}

void CFish::onClaim(CActor*, bool) {
    LeaveFight();
}
