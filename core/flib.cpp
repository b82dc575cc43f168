// Float library start-up and shut-down.

#include "core/flib.h"

void initFloat() {}

void killFloat() {}
