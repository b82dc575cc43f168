// Maths utilities and the one shared random generator.
#pragma once

#include <cstdint>

// The generator's state: the last value drawn, seeded once with the engine clock.
extern int32_t gRandomNumber;
