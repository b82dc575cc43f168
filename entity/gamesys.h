// Helpers shared by the engine's binary asset readers.
#pragma once

class CInStream;

// Skips the list of source files that the asset build recorded after an asset's
// version number (a 16-byte digest, then per file a zero-terminated name and a
// 16-byte digest, then a zero byte) and the padding up to the next multiple of 4
// bytes. Returns the stream position after it. A list cut short is fatal.
int skipAssetBuildDependencyList(CInStream& stream);
