// Fuzz harness bodies and seeds of the text property reader and the tweak text.

#include "fuzz/harnesses/text_fuzz.h"
#include "fuzz/harnesses/fuzz_seeds.h"

#include "animation/skeleton_modelinstance.h"
#include "core/dirmat.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/reader_writer.h"
#include "core/vartable.h"
#include "entity/actor.h"
#include "entity/eventobj.h"
#include "render/keyframed_argb.h"
#include "render/model.h"
#include "render/texture.h"

#include <cmath>
#include <cstring>

namespace testsupport {

namespace {

// Every typed reader on the value, from its start each time; a reader that
// succeeds must have stored something sound.
int readValueEveryWay(CInStreamMemory& value) {
    FastString error;
    // The readers share one stream and move its position, so each call has to be preceded by a
    // rewind.
    auto again = [&]() { value.seek(0, kSeekSet); };
    int i = 0;
    unsigned int u = 0;
    float f = 0;
    bool b = false;
    // Deliberately small next to what a value can hold: a string of 16 characters or more must be
    // cut or refused, since 15 and the terminator fill the array.
    char text[16];
    DynamicString s;
    CVector v;
    CEulerAngles a;
    CEntityHandle<CActor> actor;
    CEventCommand command;
    CModelInstance model;
    CDeformableModelInstance skinned;
    textureStruct texture;
    CKeyFramedARGB curve;
    again();
    CRWBase::readText_int(value, &i, error);
    again();
    CRWBase::readText_unsigned(value, &u, error);
    again();
    CRWBase::readText_unsignedAsARGB(value, &u, error);
    again();
    // A reader may refuse the value, but one that reports success must not have stored infinity or
    // a NaN.
    if (CRWBase::readText_float(value, &f, error) && !std::isfinite(f)) return 20;
    again();
    CRWBase::readText_bool(value, &b, error);
    again();
    if (CRWBase::readText_cstring(value, text, sizeof text, error) && std::strlen(text) >= sizeof text)
        return 21;
    again();
    CRWBase::readText_String(value, &s, error);
    again();
    if (CRWBase::readText_CVector(value, &v, error) &&
        !(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)))
        return 22;
    again();
    // The limit is a little above pi, so angles must come back in radians and wrapped to half a
    // turn either way. An angle that is no number fails the negated test as well.
    if (CRWBase::readText_CEulerAngles(value, &a, error, true) &&
        !(std::fabs(a.pitch) <= 3.2f && std::fabs(a.heading) <= 3.2f && std::fabs(a.bank) <= 3.2f))
        return 23;
    again();
    if (CRWBase::readText_HActor(value, &actor, error) && actor.ptr()) return 24; // no game base: no actors
    again();
    // From here on the readers without a check only have to return; what they store is not looked
    // at.
    CRWBase::readText_CEventCommand(value, &command, error);
    again();
    CRWBase::readText_CModelInstance(value, &model, error);
    again();
    CRWBase::readText_CDFMInstance(value, &skinned, error);
    again();
    if (CRWBase::readText_textureStruct(value, &texture, error) && std::strlen(texture.name) > 63) return 25;
    again();
    CRWBase::readText_CKeyFramedARGB(value, &curve, error);
    return 0;
}

// Reads the text item by item, choosing by the bytes how to take each block:
// entering it, skipping it whole or jumping into a block of another name.
int walk(const uint8_t* data, size_t size, int mode) {
    CInStreamMemory in(data, static_cast<int>(size));
    CReader reader(in);
    FastString tag, error;
    for (size_t steps = 0;; ++steps) {
        // Every step that does not fail consumes at least one byte.
        if (steps > size + 2) return 1;
        const int kind = reader.peek(tag, error);
        // Taken after the peek, so the progress test at the end of the loop counts only bytes
        // consumed by the step itself.
        const int before = reader.tell();
        // Stays false for any kind not handled below, which ends the walk without an error.
        bool ok = false;
        if (kind == eRWBlockStart) {
            // The treatment rotates with the step: mode 0 enters at step 0, skips at step 1 and
            // jumps at step 2, while mode 1 begins with the skip.
            const int how = (mode + static_cast<int>(steps)) % 3;
            ok = how == 0   ? reader.beginBlock(tag.c_str(), error)
                 : how == 1 ? reader.skip(error)
                            : reader.jumpToBlock("frame", error);
        } else if (kind == eRWBlockEnd) {
            ok = reader.endBlock(error);
        } else if (kind == eRWProperty) {
            CInStream* value = reader.beginProperty(error);
            if (value) {
                // The cast relies on the reader handing out property values as memory streams;
                // readValueEveryWay needs one to rewind.
                if (const int broken = readValueEveryWay(*static_cast<CInStreamMemory*>(value)))
                    return broken;
                // The value stream is wherever the last typed reader left it, and closing must
                // work from there.
                ok = reader.endProperty(error);
                if (!ok) return 2; // an open property always closes
            }
        }
        // Tested before the result of the step, so the depth must be in range after a failed step
        // too.
        if (reader.getDepth() < 0 || reader.getDepth() > CRWBase::kMaxDepth) return 3;
        // Refused text is an ordinary end of the walk, not a broken check.
        if (!ok) return 0;
        if (reader.tell() <= before) return 4;
    }
}

int runReader(const uint8_t* data, size_t size) {
    // Three modes over the same bytes, so that a block met at a given step is entered in one walk,
    // skipped in another and jumped from in the third.
    for (int mode = 0; mode < 3; ++mode)
        if (const int broken = walk(data, size, mode)) return broken;
    return 0;
}

int runTweak(const uint8_t* data, size_t size) {
    // Empties the global table first, so that the text can only reach the three variables
    // registered below.
    gGVars->removeAll(true);
    float distance = 10.0f;
    int count = 3;
    bool flag = false;
    gGVars->insertPersistentFloat("Camera", "Standard Distance", &distance, 0, 100, 1);
    gGVars->insert("Camera", "Count", &count, eGlobalVarInt, 0, 10, 1, true);
    gGVars->insert("Debug", "Flag", &flag, eGlobalVarBool, 0, 1, 1, true);
    CInStreamMemory in(data, static_cast<int>(size));
    // Whether the text was accepted is not asked; what counts is that the float is still finite
    // afterwards.
    gGVars->loadIni(in);
    // The table was given the addresses of locals, so the entries must be gone before this
    // function returns.
    gGVars->removeAll(true);
    return std::isfinite(distance) ? 0 : 30;
}

// A small level as the writer lays it out.
std::string writtenLevel(int actors) {
    COutStreamMemory out;
    CWriter w(out);
    FastString error;
    w.beginBlock("level", error);
    const int version = 12;
    w.write_int("version", &version, error);
    w.beginBlock("actors", error);
    for (int i = 0; i < actors; ++i) {
        // Actor 1, for example, stands at 10.5, 0, -3.25. The middle angle below is a quarter turn
        // in radians.
        const CVector pos(10.5f * static_cast<float>(i), 0.0f, -3.25f);
        const CEulerAngles orient(0.1f, 1.5707964f, 0.0f);
        const bool enabled = i % 2 == 0;
        // Actors 0 and 3 of six get line breaks, quotes and the format's own signs, which the
        // writer has to escape; the others get blanks at both ends, which plain trimming would
        // lose.
        DynamicString note(i % 3 == 0 ? "line one\nline \"two\" <x=y>\n" : " padded ");
        char name[16];
        std::snprintf(name, sizeof name, "Boat%02d", i);
        w.beginBlock(name, error);
        w.write_CVector("pos", &pos, error);
        w.write_CEulerAngles("orient", &orient, error);
        w.write_bool("enabled", &enabled, error);
        w.write_String("note", &note, error);
        // This is the block name that walk jumps to, so jumps can succeed on these seeds.
        w.beginBlock("frame", error);
        w.write_int("version", &version, error);
        // The four kinds of block close in reverse order: the frame and the actor here, then the
        // actors and the level after the loop.
        w.endBlock(error);
        w.endBlock(error);
    }
    w.endBlock(error);
    w.endBlock(error);
    // The length is passed explicitly, so the copy does not depend on a terminator in the buffer.
    return std::string(out.getBuffer(), static_cast<size_t>(out.getLength()));
}

} // namespace

const char* textFuzzHarnessName(int harness) {
    return harness == kFuzzTextReader ? "text_reader" : "tweak_text";
}

int runTextFuzzHarness(int harness, const uint8_t* data, size_t size) {
    return harness == kFuzzTextReader ? runReader(data, size) : runTweak(data, size);
}

std::vector<std::string> textSeedCorpus(int harness) {
    std::vector<std::string> files;
    if (harness == kFuzzTextReader) {
        files.push_back(writtenLevel(1));
        files.push_back(writtenLevel(6));
        files.push_back("<actors>\n\t<Boat01>\n\t\tpos = 10.5, 0, -3.25\n\t\torient = 90, 0, "
                        "0\n\t</Boat01>\n</actors>\n");
        // A value spread over several lines between angle brackets, here a colour curve with two
        // keys.
        files.push_back(
            "colour = <\n// CKeyFramedARGB version\n1\nType\n2\nCount\n2\nData {\n0, 1, 0.5, 0.25, 0\n"
            "2.5, 0, 1, 1, 1\n} Data\n>\n");
        // Values at the edges of their types: 2147483648 is one more than the largest int, -1 is
        // meant for an unsigned, and 1e39 exceeds the largest float, about 3.4e38.
        files.push_back("n = 2147483648\nu = -1\nc = 0xFF00AA11\nf = nan\nv = 1e39, 0, 0\na = inf, 0, 0\n");
        files.push_back("v = 1e21, 0, 0\n");                          // an angle beyond the wrap's reach
        files.push_back("v = <\nfirst\n\"\"\nsecond\n");              // never closes
        files.push_back("a+b = 1\n<" + std::string(70, 'n') + ">\n"); // bad tags
        files.push_back(std::string(3000, 'x') + " = 1\n");           // no '=' within a line
        std::string deep;
        // Twenty blocks opened and none closed, to press on the depth limit that walk checks.
        for (int i = 0; i < 20; ++i) deep += "<B>\n";
        files.push_back(deep);
        // End tags with nothing open, then an unknown escape and a value that ends in a single
        // backslash.
        files.push_back("</A>\n</A>\nx = \\q\ny = ab\\\n");
    } else {
        // Carriage returns end some lines and not others, so both line endings meet in one text.
        files.push_back("[Camera]\r\nStandard Distance = 12.5\r\nCount = 7\r\n[Debug]\nFlag = 1\n");
        // An infinity for the float that runTweak requires to stay finite, numbers no int can
        // hold, and broken section and name lines.
        files.push_back(
            "[Camera]\nStandard Distance = inf\nCount = 1e20\nCount = nan\n[ Camera ] x\n= 5\n[\n]\n");
        // A section and a variable name of 80 characters each, then a line of 700 blanks before
        // its only letter.
        files.push_back("[" + std::string(80, 'c') + "]\n" + std::string(80, 'l') + " = 1\n" +
                        std::string(700, ' ') + "x\n");
    }
    return withDamage(files);
}

void writeTextSeedCorpus(const std::string& dir) {
    for (int h = 0; h < kTextFuzzHarnessCount; ++h)
        writeSeedFiles(dir, textFuzzHarnessName(h), textSeedCorpus(h));
}

} // namespace testsupport
