// Files compiled into the program, opened through the file streams.
#pragma once

class CInStreamMemory;

// Opens the embedded file of that name on the stream. This program embeds no
// files, so it always answers false and leaves the stream untouched.
bool getEmbeddedFile(const char* name, CInStreamMemory* stream);
