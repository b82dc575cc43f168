// Character information files and their variants.
#pragma once

class CInStream;

class CCharacterInfoManager {
public:
    // The handler of "_cib" package chunks: character information.
    static void packageHandler__cib(int tag, const char* name, CInStream& in);
};
