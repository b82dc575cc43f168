// The host's handles on the NAND memory, for tests and the input script:
// results to inject, the power cut after a number of operations, and where a
// NAND path lies on the host. Engine code never calls it.
#pragma once

#include "sdk/sdk_types.h"

#include <string>

namespace host {

// Makes the next call of the named NAND function ("NANDOpen", or "open"; any
// case) return the result without doing anything. "NANDReadAsyncDone" gives the
// result to the next asynchronous read's completion instead. At most 16 pending.
void injectNandResult(const char* call, s32 result);
// Whether the name is one of those injectNandResult takes.
bool isNandCall(const char* call);
// Drops every pending injected result and the power cut.
void resetNandFaults();

// Ends the process, as a power cut would, right after the nth NAND operation
// from now (n >= 1; 0 cancels). Every call that touches the memory counts.
void cutNandPowerAfter(int n);
// NAND operations so far in this run.
int nandOperationCount();

// Reads the NAND's settings (its folder and quotas), so that one that cannot
// be used stops the program before start-up; the folder is not made yet.
void checkNandSettings();

// The host directory holding the NAND's root (KELVANE_NAND, default "nand/").
std::string nandRoot();
// The host path of a NAND path ("/title/..." or relative to the home directory).
std::string nandHostPath(const char* path);
// Forgets the open files and the current directory, as a new boot does.
void rebootNand();

} // namespace host
