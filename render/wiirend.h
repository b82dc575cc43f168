// The GX back end.
#pragma once

// Sets up the television mode, the frame buffers and the back end; called once
// by the entry before anything is drawn.
int setupScreen();
