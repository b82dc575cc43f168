// The tournament's HUD: the standings panel and the live-well window. So far
// both are elements that cache nothing and draw nothing; the window knows the
// well it shows.
#pragma once

#include "ui/overlay_element.h"

class TournamentWell;

class HUDTournamentWellDisplayWindow : public CHudElement {
public:
    explicit HUDTournamentWellDisplayWindow(TournamentWell* shownWell) : well(shownWell) {}

    bool shownWithMap = false; // the fish finder is open, so the window stays up
    TournamentWell* well;      // the overlay's live well
};

class HUDTourneyInfo : public CHudElement {};
