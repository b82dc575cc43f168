// The main program's class registration table, for whoever checks its order.
#pragma once

class CEntityClassType;
class CEntityClassTypeRegistry;

struct SClassRegistration {
    const char* name;
    void (*plainInit)();                           // script types and globals
    void (*entityInit)(CEntityClassTypeRegistry*); // entity classes
    const CEntityClassType* record;                // an entity class's record
};
extern const SClassRegistration kClassRegistrationOrder[];
extern const int kClassRegistrationCount;

// Registers every class in the table's order (once a run).
void registerClasses();

// Registers the handlers that subsystems give the ones below them, so that a
// lower subsystem calls a higher one's service without depending on it: the
// text property conversions of the types above the core (actor handles, event
// calls, models, textures, key-framed colours, skinned models), the water's
// underwater fog for the renderer, the model and world trees and the
// characters' contacts for the physics, the world's share of each view's
// frame for the base view, and the fatal report's error box and
// the sound's stop, the Remotes' messages and the disc-error screens for the
// platform. The first thing the program's entry does
// (gProgramEntry), and the set-up of every test, benchmark and fuzz program.
void registerEngineHandlers();

// Gives the editor tools' message boxes the game's colours (before anything
// can show one).
void setGameEditorToolsColors();
