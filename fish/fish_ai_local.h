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
// Select (at once) or start (from frame 0, with the animation's own tween) an
// animation on the fish's model; a motion slot the species leaves empty, or
// one its skeleton lacks, plays nothing rather than stopping the program.
void selectNow(CFish* fish, int animation);
void startNow(CFish* fish, int animation);
// The model's current frame is the animation's last (an animation the
// skeleton lacks never ends).
bool animationAtEnd(CFish* fish, int animation);
// Seconds the animation plays: (frames - 1) / frames per second; 0 when unknown.
float animationDuration(CFish* fish, int animation);
// The first hero slot: the player's hero, null when there is none.
CActor* hero();
// The player's angler: the first hero when it is an angler, else null (no
// hero, or a hero of another kind), so that the hand-offs to the angler are
// skipped. Every fish-side look-up of the angler goes through here.
class CAngler* heroAngler();

} // namespace fishai
