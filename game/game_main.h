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

// Gives the editor tools' message boxes the game's colours (before anything
// can show one).
void setGameEditorToolsColors();
