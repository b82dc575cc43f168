// Characters.

#include "characters/character.h"

int CCharacter::fileVersion = 1;
CEntityClassType CCharacter::registryEntry("CCharacter", nullptr, &CCharacter::fileVersion, 1,
                                           &CActor::registryEntry, sizeof(CCharacter));
