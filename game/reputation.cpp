// The player's reputation per region.

#include "game/reputation.h"

#include <cstring>

void Reputation::clearData() {
    std::memset(image, 0, sizeof image);
}

int Reputation::Initialize() {
    return 1;
}
