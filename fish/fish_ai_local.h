// Helpers the fish AI's files share: the water level, the shared random
// fraction, the game mode, first-hit probes of the world and the fish's
// collision contact.
#pragma once

#include "core/dirmat.h"

class CActor;
class CFish;
struct SNavPoly;

namespace fishai {

// The water's surface height; 0 without water.
float waterHeight();
// One draw of the shared generator as a fraction in [0, 1).
float uRand();
int gameMode();
// The polygon of the lake's water holding the point, or null.
SNavPoly* waterPolyContaining(const CVector& p, bool threeD);
// First hit of a ray from a to b ignoring the fish and the classes given
// ("CSnagVol" or "CFish|CSnagVol"); the hit's normal when asked.
bool probe(CFish* fish, const CVector& a, const CVector& b, const char* ignoredClasses,
           CVector* normal = nullptr);
// The fish's contact of its last move (a count above 0 with a valid index).
bool hasContact(const CFish* fish);
CVector contactNormal(const CFish* fish);
// The skeleton's animation in the fish's motion slot of that name ("Fight",
// "FastSwim", ...); -1 when the slot is empty or the name is none of them.
int motion(const CFish* fish, const char* name);
// The model's current frame is the animation's last (an animation the
// skeleton lacks never ends).
bool animationAtEnd(CFish* fish, int animation);
// Seconds the animation plays: (frames - 1) / frames per second; 0 when unknown.
float animationDuration(CFish* fish, int animation);
// The first hero, when there is one.
CActor* hero();
// The angler for a hook-up: the first hero when it is an angler.
class CAngler* heroAngler();

} // namespace fishai
