// Converting one file into another with any codec (offline tools).

#include "core/codec.h"
#include "core/dosio.h"

int CCodec::convertFileToFile(const char* inName, const char* outName) {
    CInStreamFile in;
    COutStreamFile out;
    if (!in.open(inName, eFileModeBinary) || !out.open(outName, "wb")) return 0;
    start();
    int r = convertData(in, out);
    if (r == 1) r = end(out);
    return r == 1 ? 1 : 0;
}
