// Bitmap fonts, as far as the drawing layer calls them.
#pragma once

// Draws the text every font has queued.
void flushAllFonts();
