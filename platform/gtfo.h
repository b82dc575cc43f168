// The fatal-error report: the one way the program stops on an unrecoverable
// condition (the macro and reallyGTFO are declared in core/run.h, for every
// subsystem), and the disc-error screens.
#pragma once

#include "core/run.h"

// Size of the report buffer that the stop screen shows.
constexpr int kGTFOReportSize = 12288;

// Shows the fatal report in the editor tools' error box as well: the
// renderer's, registered at start-up (nothing before that).
extern void (*gtfoErrorBoxHook)(const char* report, const char* file, int line);

// Shows the text on the console's fatal screen; never returns.
[[noreturn]] void reportError(const char* text);

// The report text of the fatal error in progress (for the stop screen).
const char* gtfoReportText();

// --- disc errors ----------------------------------------------------------------
// The synchronous disc read with error handling, and the disc-error screens
// shown while the drive has no disc, the wrong disc, an unreadable disc or a
// fatal error (gtfo_disc.cpp).

struct DVDFileInfo;

// The result slot of the synchronous read, written by its completion callback.
extern int bytesRead;

// Handles a drive or command state: shows the screen of an error state until
// the drive leaves it (the fatal state stops the console). Returns 1 when a
// wrong-disc screen was shown, else 0; a state that is no error returns at once.
int checkDVDStatusCode(int state);

// Shows the text, wrapped and centred, until the drive leaves the state;
// returns the drive state that ended the wait.
int wiiDVDRetry(const char* text, int state);

// Reads length bytes (rounded down to a multiple of 32) at offset into buffer,
// handling drive errors on the way. The bytes read, or -1 when the read failed
// or an error screen interrupted it.
int errorCheckDVDRead(DVDFileInfo* file, void* buffer, int length, int offset);

// The synchronous read's completion callback: stores the result in bytesRead.
void errorCheckCallback(int result, DVDFileInfo* file);

// The text of a disc-error screen in the console's language, its prefix skipped
// and the title filled in: for no disc or the wrong disc (4, 6), an unreadable
// disc (11) or a fatal drive error (-1). False for any other state.
bool getDiscErrorText(int state, char* out, int size);
