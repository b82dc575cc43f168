// Humans.

#include "characters/human.h"

int CHuman::fileVersion = 1;
CEntityClassType CHuman::registryEntry("CHuman", nullptr, &CHuman::fileVersion, 1, &CCharacter::registryEntry,
                                       sizeof(CHuman));
