// Colour key frames: a colour curve over time. So far its text form, which the
// text property format reads and writes as a property value.
#pragma once

#include "core/qearray.h"
#include "game/game.h"

class CInStream;
class COutStream;
class String;

class CKeyFramedARGB {
public:
    struct SKeyFrame {
        float time;
        ARGBFloat color;
    };

    // Type 0, no keys.
    void reset();

    // Reads the text block; false with "Invalid CKeyFramedARGB version number %d"
    // or "Corrupt CKeyFramedARGB" in error.
    bool loadText(CInStream& in, String& error);
    // Writes the text block.
    void saveText(COutStream& out) const;

    int type = 0;          // 0 none, 1 once, 2 loop
    Array<SKeyFrame> keys; // in increasing time
};
