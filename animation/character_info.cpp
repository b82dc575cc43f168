// Character information. Not built yet: its package chunks are left unread.

#include "animation/character_info.h"

void CCharacterInfoManager::packageHandler__cib(int, const char*, CInStream&) {}
