// Packages: chunked asset bundles. Each chunk carries a four-character tag, a
// size and a name; the loader hands every chunk's data to the handler that the
// owning subsystem registered for its tag.
#pragma once

#include <cstdint>

class CInStream;

// The chunk header, little-endian: magic, tag, data size, name (84 bytes), then
// the data; the next chunk starts at the next multiple of 32 from the package's
// start. The package ends with a chunk tagged kPackageEndTag.
constexpr uint32_t kPackageChunkMagic = 0x596F6461;
constexpr uint32_t kPackageEndTag = 0x4E6F4D6F;
constexpr int kPackageChunkHeaderSize = 96;
constexpr int kPackageChunkNameSize = 84;
constexpr int kMaxPackageLoadHandlers = 20;
// Room for any load error text.
constexpr int kPackageErrorSize = 512;

// A handler gets the tag's value, the chunk's name and a stream over exactly the
// chunk's data (position 0 is the data's first byte, its end the data's end).
using PackageLoadHandler = void (*)(int tag, const char* name, CInStream& in);

// The value of a four-character tag: its characters from the most significant
// byte down ("_smf" is stored on disc as 'f', 'm', 's', '_').
uint32_t packageTagValue(const char* text);
// The tag's four characters and a NUL.
void packageTagText(uint32_t tag, char text[5]);

// Registers a handler; a tag that is not 4 characters, or a 21st handler, is fatal.
void addPackageLoadHandler(const char* tag, PackageLoadHandler handler);

// Reads every chunk of a package stream positioned at its start. True when the
// end chunk was reached; otherwise false with the reason in error
// (kPackageErrorSize characters), the chunks before the bad one having been
// handed over already.
bool loadPackage(CInStream& in, char* error);
// Loads "editdata\package\<name>": false when there is no such file; any
// failure inside it is fatal.
bool loadPackage(const char* name);

// "<base>.pkg" and "<language code>_<base>.pkg".
void getPackageName(const char* base, char* out);
void getLocalizedPackageName(const char* base, char* out);
