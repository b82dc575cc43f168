// The lure. So far the least the angler's prize lure asks of it: registered by
// name, its cast state, shown or hidden, and the lure model it wears.
#pragma once

#include "angler/castinggame.h"
#include "entity/actor.h"

class CLure : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }

    void setState(ECastState s) { state = s; }
    void setVisible(bool on) { visible = on; }
    bool isVisible() const { return visible; }
    // Puts on another lure's looks (by catalogue item; none here yet).
    void switchLure(const void*) {}

    ECastState state = eCastIdle;
    bool visible = true;

    static CEntityClassType registryEntry;
    static int fileVersion;
};
