// The processor clock, for the game base's low-level start-up.
#pragma once

#include <cstdint>

extern uint32_t cpuSpeed; // MHz

void initInt();
void killInt();
