// The game base's cinematic list (created by level files, played by scripts)
// and its queue of full-screen movies.

#include <cstdio>
#include <cstring>

#include "core/file_path_manip.h"
#include "core/qestring.h"
#include "core/strutil.h"
#include "entity/cinemat.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "platform/gcvideo.h"
#include "platform/gtfo.h"

// Keeps the game base's cinematics in a list and its pending movies in a queue of paths.
// cinematList owns the objects createCinemat makes, while activeCinematList only points at those
// now started. The free functions beginCinemat and endCinemat reach both lists by name. Skipping
// takes another route, through an exception on script thread 0. Movies gather in the queue until
// playQueuedVideos plays and clears them.
CCinemat* CGameBase::createCinemat(String& error) {
    if (cinematCount >= kMaxCinemats) {
        error = "Too many cinemats";
        return nullptr;
    }
    CCinemat* cinemat = new CCinemat;
    cinematList[cinematCount++] = cinemat;
    return cinemat;
}

// Case is ignored, and when two entries share a name the one created first wins.
int CGameBase::findCinematByName(const char* name) const {
    for (int i = 0; i < cinematCount; ++i)
        if (__qel_stricmp(cinematList[i]->name, name) == 0) return i;
    return -1;
}

void CGameBase::deleteAllCinemats() {
    // Active entries point at the objects deleted below, so that list is emptied first and keeps
    // no dangling pointer in use.
    activeCinematCount = 0;
    for (int i = 0; i < cinematCount; ++i) {
        delete cinematList[i];
        cinematList[i] = nullptr;
    }
    cinematCount = 0;
}

bool CGameBase::playCinemat(const char* name, String& error) {
    if (activeCinematCount >= kMaxActiveCinemats) {
        error.printf(
            "CGameBase::playCinemat() failed - Too Many active cinemats, max is %d. Can't start '%s'",
            kMaxActiveCinemats, name);
        return false;
    }
    const int index = findCinematByName(name);
    if (index < 0) {
        error.printf("CGameBase::playCinemat() failed - cinemat \"%s\" not found", name);
        return false;
    }
    CCinemat* cinemat = cinematList[index];
    // A cinematic holds one active slot at most, which lets stopCinemat finish at its first match.
    for (int i = 0; i < activeCinematCount; ++i)
        if (activeCinematList[i] == cinemat) {
            error.printf("CGameBase::playCinemat() failed - cinemat \"%s\" already active", name);
            return false;
        }
    activeCinematList[activeCinematCount++] = cinemat;
    return cinemat->begin(error);
}

bool CGameBase::stopCinemat(const char* name, String& error) {
    const int index = findCinematByName(name);
    if (index < 0) {
        error.printf("CGameBase::endCinemat() failed - cinemat \"%s\" not found", name);
        return false;
    }
    CCinemat* cinemat = cinematList[index];
    for (int i = 0; i < activeCinematCount; ++i) {
        if (activeCinematList[i] != cinemat) continue;
        // Closes the gap and keeps the start order: stopping B in A, B, C leaves A, C and a count
        // of 2.
        for (int j = i + 1; j < activeCinematCount; ++j) activeCinematList[j - 1] = activeCinematList[j];
        --activeCinematCount;
        return cinemat->end(error);
    }
    error.printf("CGameBase::endCinemat() failed - cinemat \"%s\" not active", name);
    return false;
}

void beginCinemat(const char* name) {
    FastString error;
    if (gGameBase) gGameBase->playCinemat(name, error);
}

void endCinemat(const char* name) {
    FastString error;
    if (gGameBase) gGameBase->stopCinemat(name, error);
}

bool CGameBase::canSkipCinematic() {
    if (letterboxMode == 0 || !VeskaVirtualMachine::threadList) return false;
    const VeskaThread& main = VeskaVirtualMachine::threadList[0];
    // skipCinematic raises an exception on this thread, so a skip is offered only while a handler
    // marker is on its destructor stack.
    for (int i = 0; i < main.destructorCount; ++i)
        if (main.destructorStack[i].address == VeskaDestructorStackEntry::kHandlerMarker) return true;
    return false;
}

bool CGameBase::skipCinematic() {
    if (!canSkipCinematic()) return false;
    // The exception is handled on whichever thread is current, so the thread that canSkipCinematic
    // examined must be selected first.
    VeskaVirtualMachine::selectThread(0);
    FastString error;
    VeskaVirtualMachine::handleExceptionOnCurrentThread(error);
    return true;
}

// --- movies ------------------------------------------------------------------------------

int CGameBase::queueVideo(const char* name) {
    if (videoQueueCount >= kMaxQueuedVideos) GTFO("CGame::queueVideo - too many");
    char base[kFilePathSize];
    splitFilename(name, nullptr, nullptr, base, nullptr);
    char path[kFilePathSize];
    mergeFilename(path, nullptr, "video", base, nullptr);
    // A path that does not fit its slot names no movie this game has.
    if (std::strlen(path) >= static_cast<size_t>(kVideoPathSize)) return videoQueueCount;
    // The length test above leaves room for the terminator copied here: a slot of N bytes takes at
    // most N - 1 characters.
    std::memcpy(videoQueue[videoQueueCount], path, std::strlen(path) + 1);
    return videoQueueCount++;
}

void CGameBase::playQueuedVideos() {
    for (int i = 0; i < videoQueueCount; ++i) playVideo(videoQueue[i]);
    videoQueueCount = 0;
}

void CGameBase::queueCredits() {
    gGameBase->queueVideo("credits");
}

int queueVideo(const char* name) {
    return gGameBase->queueVideo(name);
}
