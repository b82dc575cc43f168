// Binds the renderer as the program's start-up does, once per process, so a
// test's frames are presented through the back end, with the texture table
// made and the stock textures cached.
#pragma once

void bindRenderer();
