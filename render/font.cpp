// Bitmap fonts: no font queues text yet.

#include "render/font.h"

void flushAllFonts() {}
