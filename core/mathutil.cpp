// Maths utilities and the shared random generator.

#include "core/mathutil.h"

int32_t gRandomNumber;
