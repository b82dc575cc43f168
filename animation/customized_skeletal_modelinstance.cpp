// The player's angler's skinned model instance.

#include "animation/customized_skeletal_modelinstance.h"

#include "game/player_profile.h"

bool CustomizedDeformableModelInstance::loadCustomizationProfile() {
    if (gPlayerProfile && !gPlayerProfile->customizationValid) gPlayerProfile->customizations.setToDefault();
    return true;
}
