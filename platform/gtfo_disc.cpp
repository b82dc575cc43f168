// Disc errors: the synchronous read with error handling and the screens that
// wait, in the player's language, until the drive recovers.

#include "core/newmsg.h"
#include "core/qelheap.h"
#include "core/strlist.h"
#include "platform/gcrun.h"
#include "platform/gcutil.h"
#include "platform/gtfo.h"
#include "platform/system_screen.h"
#include "sdk/dvd.h"
#include "sdk/sc.h"

#include <cstdio>
#include <cstring>
#include <new>

int bytesRead;

namespace {

constexpr const char* kGameTitle = "Orvanta: Kelvane";
constexpr int kScreenTextSize = 256;
constexpr float kWrapWidth = 0.844f; // of the screen width

// The console texts by language: English, French, Spanish (the fallback).
struct SDiscTexts {
    const char* insertDisc;
    const char* cannotRead;
    const char* fatal;
};

constexpr SDiscTexts kEnglish = {
    "WII:Please insert the %s Disc.",
    "WII:The Game Disc could not be read. Refer to the Wii Operations Manual for details.",
    "WII:An error has occurred.\n\nPress the Eject Button, remove the Game Disc, and turn off the power to "
    "the "
    "console. Please read the Wii Operations Manual for further instructions.",
};
constexpr SDiscTexts kFrench = {
    "WII:Veuillez insérer le disque %s.",
    "Wii:Impossible de lire le disque. Veuillez vous référer au Mode d'emploi de la Wii pour plus de "
    "détails.",
    "WII:Une erreur est survenue.\n\nAppuyez sur le bouton EJECT, retirez le disque et éteignez la console. "
    "Veuillez vous référer au Mode d'emploi de la Wii pour plus de détails.",
};
constexpr SDiscTexts kSpanish = {
    "WII:Por favor, inserta el disco %s.",
    "Wii:No se puede leer el disco. Consulta el manual de operaciones de la consola Wii para obtener más "
    "información.",
    "WII:Ocurrió un Error.\n\nOprime el Botón EJECT, saca el disco y apaga la consola. Consulta el manual de "
    "operaciones de la consola Wii para obtener más información.",
};

const SDiscTexts& textsOfLanguage() {
    switch (SCGetLanguage()) {
    case SC_LANG_ENGLISH:
        return kEnglish;
    case SC_LANG_FRENCH:
        return kFrench;
    default:
        return kSpanish;
    }
}

// A looked-up console text without its platform prefix.
const char* lookupConsoleText(const char* tag) {
    return skipConsoleTextPrefix(messageLookup(tag));
}

// The insert-disc text with the game's title in place of its "%s". The text
// comes from the message file, so it is never used as a format: only "%s" and
// "%%" mean anything in it.
void formatWithTitle(char* out, int size, const char* text) {
    int n = 0;
    bool titled = false;
    for (const char* p = text; *p && n < size - 1; ++p) {
        if (p[0] == '%' && p[1] == 's' && !titled) {
            for (const char* t = kGameTitle; *t && n < size - 1; ++t) out[n++] = *t;
            titled = true;
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            out[n++] = '%';
            ++p;
        } else {
            out[n++] = *p;
        }
    }
    out[n] = 0;
}

// The screen is drawn by one thread at a time: the main thread and the loading
// indicator may both meet the same drive state, and each draws and pauses sound.
void* discScreenLock() {
    static void* lock = createMutex();
    return lock;
}

} // namespace

bool getDiscErrorText(int state, char* out, int size) {
    const SDiscTexts& texts = textsOfLanguage();
    switch (state) {
    case DVD_STATE_NO_DISK:
    case DVD_STATE_WRONG_DISK:
        formatWithTitle(out, size, lookupConsoleText(texts.insertDisc));
        return true;
    case DVD_STATE_RETRY:
        std::snprintf(out, static_cast<size_t>(size), "%s", lookupConsoleText(texts.cannotRead));
        return true;
    case DVD_STATE_FATAL_ERROR:
        std::snprintf(out, static_cast<size_t>(size), "%s", lookupConsoleText(texts.fatal));
        return true;
    default:
        return false;
    }
}

int checkDVDStatusCode(int state) {
    int shownWrongDisc = 0;
    char text[kScreenTextSize];
    for (;;) {
        checkTheDamnResetButton2();
        if (state == DVD_STATE_FATAL_ERROR) {
            // The fatal text is longer than a screen text: give it its own room.
            static char fatalText[1024];
            getDiscErrorText(state, fatalText, sizeof fatalText);
            reportError(fatalText);
        }
        // An open cover is no error state of its own, but a read waits on it
        // for as long as it stays open: meanwhile the player is asked for the
        // disc, as when there is none.
        const int shownState = state == DVD_STATE_COVER_OPEN ? DVD_STATE_NO_DISK : state;
        if (!getDiscErrorText(shownState, text, sizeof text)) break;
        if (state == DVD_STATE_WRONG_DISK) shownWrongDisc = 1;
        state = wiiDVDRetry(text, state);
    }
    return shownWrongDisc;
}

int wiiDVDRetry(const char* text, int state) {
    void* lock = discScreenLock();
    lockMutex(lock);
    // Another thread may have shown this screen meanwhile: the drive may be well.
    int driveState = DVDGetDriveStatus();
    if (driveState != state && driveState != DVD_STATE_BUSY) {
        unlockMutex(lock);
        return driveState;
    }

    const SSystemScreenRenderer& screen = gSystemScreenRenderer;
    gSystemScreenGame.stopLoading();
    gSystemScreenGame.pauseSound(true);
    screen.setValidStates();
    gROMFont->scale = 1.0f;
    gROMFont->shadowColor = 0;
    gROMFont->color = 0xFFFFFFFFu;

    CStrList lines;
    wrapText(text, lines, kWrapWidth * static_cast<float>(screen.screenWidth()));
    const int count = lines.count;
    if (count == 0) GTFO("Empty message passed to wiiDVDRetry");
    void* memory = ourMalloc(static_cast<int>(sizeof(CMessage)) * count);
    if (!memory) GTFO("Out of memory!");
    auto* boxes = static_cast<CMessage*>(memory);
    for (int i = 0; i < count; ++i) {
        new (&boxes[i]) CMessage;
        boxes[i].setText(lines.get(i));
    }
    const float h = gROMFont->getMaxCharHeight();

    do {
        checkTheDamnResetButton2();
        screen.clear(1);
        gROMFont->color = 0xFFFFFFFFu;
        for (int i = 0; i < count; ++i)
            boxes[i].drawC(static_cast<float>(screen.screenWidth()) / 2,
                           (static_cast<float>(screen.screenHeight()) - h * static_cast<float>(count + 3)) /
                                   2 +
                               h * static_cast<float>(i));
        screen.toggle();
        driveState = DVDGetDriveStatus();
    } while (driveState == state || driveState == DVD_STATE_BUSY);

    for (int i = 0; i < count; ++i) boxes[i].~CMessage();
    ourFree(memory);
    gSystemScreenGame.pauseSound(false);
    screen.clear(1);
    unlockMutex(lock);
    return driveState;
}

void errorCheckCallback(int result, DVDFileInfo*) {
    bytesRead = result;
}

int errorCheckDVDRead(DVDFileInfo* file, void* buffer, int length, int offset) {
    bytesRead = 0;
    bool failed = false;
    // The drive reads whole 32-byte units; callers pass rounded lengths.
    length &= ~31;

    if (DVDGetDriveStatus() == DVD_STATE_WRONG_DISK) checkDVDStatusCode(DVD_STATE_WRONG_DISK);
    if (DVDGetDriveStatus() == DVD_STATE_NO_DISK) checkDVDStatusCode(DVD_STATE_NO_DISK);

    if (!DVDReadAsyncPrio(file, buffer, length, offset, errorCheckCallback, DVD_PRIO_MEDIUM)) return -1;
    for (;;) {
        const int state = DVDGetCommandBlockStatus(&file->cb);
        if (state == DVD_STATE_END) break;
        if (state == DVD_STATE_WRONG_DISK || state == DVD_STATE_NO_DISK || state == DVD_STATE_CANCELED) {
            DVDDumpWaitingQueue();
            failed = true;
        }
        // Cancelled, ignored and motor-stopped commands never finish: the read
        // has failed. A command the drive still holds is withdrawn, so that it
        // cannot land in the buffer after the caller has given up on it.
        if (state == DVD_STATE_CANCELED || state == DVD_STATE_IGNORED || state == DVD_STATE_MOTOR_STOPPED) {
            DVDCancel(&file->cb);
            failed = true;
            break;
        }
        if (checkDVDStatusCode(state)) failed = true;
    }
    if (bytesRead != length) failed = true;
    if (failed) bytesRead = -1;
    return bytesRead;
}
