// Full-screen movies: the file is looked up; the player itself is not built
// yet, so a found movie ends at once.

#include "platform/gcvideo.h"

#include <cstdio>

#include "core/dosio.h"

int playVideo(const char* name) {
    SFileInfo info;
    std::snprintf(info.name, sizeof(info.name), "%s.thp", name);
    if (!getFileInfo(&info)) return 0;
    return -1;
}

int playVideo(const char* name, const char*) {
    return playVideo(name);
}
