// The player's angler's skinned model instance, dressed from the player
// profile's appearance. So far the least the angler asks of it: a skinned
// instance that gives the profile the default appearance when none has been
// chosen.
#pragma once

#include "animation/skeleton_modelinstance.h"

class CustomizedDeformableModelInstance : public CDeformableModelInstance {
public:
    // When the current player profile has no appearance chosen yet, its
    // body-part list becomes the default appearance. Always true.
    bool loadCustomizationProfile();
};
