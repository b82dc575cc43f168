// Full-screen movies.
#pragma once

// Plays "<name>.thp" to its end: 0 when the file is not found, -1 after playing.
int playVideo(const char* name);
int playVideo(const char* name, const char*);
