// The attraction meter, the lure's distance and depth, and the gift card a
// level script shows as a reward. So far each is an element that caches
// nothing and draws nothing; the gift card keeps where its top edge goes.
#pragma once

#include "ui/overlay_element.h"

class HUDAttractionMeter : public CHudElement {};

class HUDLureStats : public CHudElement {};

class HUDGiftCard : public CHudElement {
public:
    virtual void setYDepthPercent(float p) { yDepthPercent = p; }

    float yDepthPercent = 5.0f; // the card's top edge, in percent of the safe area's height
};
