// Automation: the game base obeys "autorun.txt", one command a line, logging
// every step to "automation\autorun.log"; and the switch files read once at
// start-up.

#include "entity/game_base.h"

#include "core/dosio.h"
#include "core/pod.h"
#include "core/qelheap.h"
#include "core/strlist.h"
#include "core/strutil.h"
#include "core/vartable.h"
#include "entity/veska.h"
#include "entity/veska_globals.h"
#include "platform/gcrun.h"
#include "render/texture.h"
#include "sdk/console_stdio.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Looked up first by beginAutorunIfPresent and then opened afresh by each processAutorunFile call
// that has a command to read, so no stream stays open between frames.
constexpr char kAutorunFile[] = "autorun.txt";
constexpr char kAutorunLog[] = "automation\\autorun.log";
constexpr char kRecoveryLog[] = "automation\\auto_recovery.log";
// Bounds one log entry and one kept fault, terminator included; vsnprintf cuts longer text to 4095
// characters.
constexpr int kLogEntrySize = 4096;

// Results of a command.
enum : int32_t {
    // These values are both what executeAutorunCommand returns and what processAutorunFile keeps
    // in autorunState and hands to its caller, so a changed number must suit that caller as well
    // as the switches here.
    eAutorunDone = 0,
    eAutorunWait = 1,
    eAutorunLoadLevel = 2,
    eAutorunUnloadLevel = 3,
    eAutorunWaitForThread = 4,
    eAutorunExit = 8,
    eAutorunError = -1,
};

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Copies [begin, end) trimmed into out (size bytes); false when it does not fit.
bool copyTrimmed(const char* begin, const char* end, char* out, int size) {
    while (begin < end && isBlank(*begin)) ++begin;
    while (end > begin && isBlank(end[-1])) --end;
    // The terminator needs a byte too, so text as long as the buffer is refused: a 64-byte buffer
    // takes 63 characters at most. On false, out is left untouched, and callers must not read it.
    if (end - begin >= size) return false;
    std::memcpy(out, begin, static_cast<size_t>(end - begin));
    out[end - begin] = 0;
    return true;
}

// Command names, tags and the yes/no values go through this comparison, which ignores case, so
// "LOADLEVEL" and "loadLevel" are the same command.
bool is(const char* a, const char* b) {
    return __qel_stricmp(a, b) == 0;
}

// The console's local time as asctime writes it (with its line end).
const char* localTimeText() {
    // asctime returns a static buffer that its next call overwrites, so the text must be used at
    // once, as the two log lines do.
    tm now;
    getDateTime(&now);
    return asctime(&now);
}

// The first fault the running command logged; empty when it logged none.
char sFault[kLogEntrySize];

// Logs a fault of the running command and keeps the first one, which is also
// reported where a user looks (automation runs unattended).
__attribute__((format(printf, 2, 3))) void logFault(CGameBase& game, const char* format, ...) {
    // The message is formatted once here and then passed on through "%s", so a percent sign that
    // came from the command file is not taken for a format specifier.
    char text[kLogEntrySize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    game.updateAutorunLog("%s", text);
    // Later faults of the same command reach only the log; processAutorunFile empties sFault
    // before each command, which is what lets the next command's first fault in.
    if (!sFault[0]) std::snprintf(sFault, sizeof sFault, "%s", text);
}

// The name of a report: "automation\<given>" or the default with the level name.
void reportName(char* out, int size, const CStrList& values, const char* defaultFormat, const char* level) {
    // Callers must have refused more than one argument, since any count but 1 takes the default.
    // With the level name "town", dumpMemoryReport() gives "automation\mem_town.txt", and
    // dumpMemoryReport(filename=a.txt) gives "automation\a.txt". The default format must hold
    // exactly one %s.
    if (values.count == 1)
        std::snprintf(out, size, "automation\\%s", values.get(0));
    else
        std::snprintf(out, size, defaultFormat, level);
}

} // namespace

// --- the command file ----------------------------------------------------------------

bool CGameBase::beginAutorunIfPresent() {
    SFileInfo info;
    info.setName(nullptr, kAutorunFile);
    if (!getFileInfo(&info)) return false;
    // Zero means that automation is on with no line consumed yet; the -1 outside automation is
    // what isInAutorunMode and processAutorunFile test.
    autorunLine = 0;
    gNonInteractiveMode = true;
    // The first processAutorunFile call must find this state, as a left-over wait or level result
    // would be taken up instead of the first line.
    autorunState = eAutorunDone;
    updateAutorunLog("Autorun log opened %s\n", localTimeText());
    return true;
}

// Runs commands until one has to wait, hands a level change or exit to the caller, or ends
// automation. A call first settles the state the last one left, then reopens the file, skips the
// autorunLine lines already consumed and goes on reading. Commands that finish at once are
// therefore run one after another within a single call, while a wait or a level change returns and
// resumes on the next line in a later call.
int CGameBase::processAutorunFile() {
    // Outside automation the last state is returned unchanged: eAutorunExit after exitGame,
    // eAutorunDone after any other end, because exitAutorunMode resets it.
    if (autorunLine < 0) return autorunState;
    switch (autorunState) {
    case eAutorunWait:
        // Time counts down only while the game loop runs; if the loop has stopped meanwhile, the
        // rest of the wait is dropped and the next command is read.
        if (gameLoopRunning) {
            // With wait(time=0.05) and frames of 1/30 s, the next call leaves about 0.017 and
            // still waits; the one after goes below zero and reads on.
            autorunWait.seconds -= frameTime;
            if (autorunWait.seconds > 0.0f) return eAutorunWait;
        }
        break;
    case eAutorunWaitForThread:
        // Polls the script thread that the "call" command started. Unlike the timed wait, this one
        // has no limit and does not look at gameLoopRunning, so automation stays here for as long
        // as the thread is active.
        if (VeskaGlobals::isThreadActive(autorunWait.threadHandle)) return eAutorunWaitForThread;
        VeskaGlobals::killThreadByHandle(autorunWait.threadHandle);
        break;
    case eAutorunExit:
        return eAutorunExit;
    // An error ends automation and a level result is reset to eAutorunDone before it is returned,
    // so finding one of these here means that the state was changed out of turn.
    case eAutorunError:
    case eAutorunLoadLevel:
    case eAutorunUnloadLevel:
    case 5:
    case 6:
        updateAutorunLog("Unexpected order of operations. Internal error.\n");
        consolePrintError("%s : Unexpected order of operations. Internal error.\n", kAutorunFile);
        exitAutorunMode();
        return eAutorunError;
    default:
        break;
    }

    // Clears the name left by an earlier loadLevel, so the caller has to take the name before it
    // calls again.
    gLevelToLoad[0] = 0;
    CInStreamFile in;
    if (!in.open(kAutorunFile, eFileModeText)) {
        updateAutorunLog("%s(%d) : Failed to open file\n", kAutorunFile, -1);
        consolePrintError("%s(%d) : Failed to open file\n", kAutorunFile, -1);
        exitAutorunMode();
        return eAutorunError;
    }
    // A read that fails on the disc ends the file's bytes early: that is no end
    // of the file, and the line it cuts is no command to run.
    if (autorunLine > 0) {
        const int skipped = in.skipLine(autorunLine);
        if (skipped < -1 || in.readFailed()) {
            const char* reason = in.readFailed() ? kDiscReadFailed : "";
            const char* colon = reason[0] ? ": " : "";
            updateAutorunLog("%s(%d) : Failed to read from file%s%s\n", kAutorunFile, autorunLine, colon,
                             reason);
            consolePrintError("%s(%d) : Failed to read from file%s%s\n", kAutorunFile, autorunLine, colon,
                              reason);
            exitAutorunMode();
            return eAutorunError;
        }
        // The file ended among the lines already consumed: the last command has been run, and
        // automation closes normally.
        if (skipped == -1) {
            exitAutorunMode();
            return eAutorunDone;
        }
    }
    char line[kAutorunValueSize];
    for (;;) {
        const int length = in.getLine(line, sizeof line);
        // Only an end of file without a read failure ends the loop quietly; with one, the line
        // goes on to the check below and is reported.
        if (length == -1 && !in.readFailed()) break;
        // Counted before any check, so blank, comment and unreadable lines are included. Messages
        // thus carry the line number an editor shows, and the skip on the next call lands in the
        // right place.
        ++autorunLine;
        // A line that does not read, whose read failed on the disc, or that
        // holds a zero byte (the file is not text: a zeroed one would read as
        // blank lines), ends automation.
        const char* unreadable = in.readFailed() ? kDiscReadFailed
                                 : length < -1   ? ""
                                 : static_cast<int>(std::strlen(line)) < length
                                     ? "the line holds a zero byte, so the file is not text."
                                     : nullptr;
        // Null means that the line is good. An empty text still means failure, only without a
        // known reason, and merely changes the punctuation of the message.
        if (unreadable) {
            const char* colon = unreadable[0] ? ": " : ".";
            updateAutorunLog("%s(%d) : Failed to read next command%s%s\n", kAutorunFile, autorunLine, colon,
                             unreadable);
            consolePrintError("%s(%d) : Failed to read next command%s%s\n", kAutorunFile, autorunLine, colon,
                              unreadable);
            exitAutorunMode();
            return eAutorunError;
        }
        // Comments go first, so that a line holding nothing else trims down to an empty one and is
        // passed over.
        removeCPlusPlusComments(line);
        trimSpace(line);
        if (!line[0]) continue;
        char command[kAutorunNameSize];
        CStrList tags, values;
        // A failed parse is not handled here: it leaves the command empty, which matches no
        // command name, so executeAutorunCommand returns eAutorunError and the switch below ends
        // automation.
        const bool parsed = parseBatchCommandLine(line, command, tags, values);
        updateAutorunLog("%s(%d) : Processing command '%s'\n", kAutorunFile, autorunLine, command);
        // Must be emptied before the command runs, or the previous command's fault would be
        // reported again under this line's number.
        sFault[0] = 0;
        autorunState = executeAutorunCommand(command, tags, values);
        // A fault text brings its own line end. The generic message covers commands that failed
        // without logging a fault, which are those that did not parse or have an unknown name.
        if (sFault[0])
            consolePrintError("%s(%d) : %s", kAutorunFile, autorunLine, sFault);
        else if (autorunState == eAutorunError)
            consolePrintError("%s(%d) : %s '%s'\n", kAutorunFile, autorunLine,
                              parsed ? "Unknown command" : "Cannot parse the command",
                              parsed ? command : line);
        switch (autorunState) {
        case eAutorunDone:
            continue;
        case eAutorunWait:
            // A time of zero or less does not wait at all, and the next line is read in the same
            // call.
            if (gameLoopRunning && autorunWait.seconds > 0.0f) return eAutorunWait;
            continue; // outside the game loop a wait is passed over
        case eAutorunLoadLevel:
        case eAutorunUnloadLevel: {
            // The result is saved and the state set back to eAutorunDone before returning, because
            // the next call treats a level state as an error.
            const int result = autorunState;
            autorunState = eAutorunDone;
            return result;
        }
        case eAutorunWaitForThread:
            // autorunState stays at eAutorunWaitForThread, which makes the next call poll the
            // thread rather than count seconds.
            return eAutorunWait;
        case eAutorunExit:
            // exitAutorunMode resets the state to eAutorunDone, so eAutorunExit has to be stored
            // again after it; calls made later then keep returning the exit.
            exitAutorunMode();
            autorunState = eAutorunExit;
            return eAutorunExit;
        default:
            exitAutorunMode();
            return eAutorunError;
        }
    }
    // Reached when the file has no more lines. Automation ends as if by a finished command, and
    // the program goes on without it.
    exitAutorunMode();
    return eAutorunDone;
}

namespace {

// The argument list after the command's "(" up to the end of the line.
bool parseArguments(const char* p, CStrList& tags, CStrList& values) {
    const char* end = p + std::strlen(p);
    while (end > p && isBlank(end[-1])) --end;
    // The closing parenthesis must be the last character that is not blank, so text after it makes
    // the whole line fail. Only that last one counts, and a value may contain others.
    if (end == p || end[-1] != ')') return false;
    --end;
    char tag[CGameBase::kAutorunNameSize];
    char value[CGameBase::kAutorunValueSize];
    // One pass takes one argument and adds one entry to each list, so a tag and its value share an
    // index. For "category=ai, label=x)" the lists become {category, label} and {ai, x}.
    for (;;) {
        while (p < end && (isBlank(*p) || *p == ',')) ++p;
        // Blanks and commas have been skipped, so "()" gives two empty lists, and doubled or
        // trailing commas add nothing.
        if (p >= end) return true;
        const char* tagEnd = p;
        while (tagEnd < end && *tagEnd != ',' && *tagEnd != '=') ++tagEnd;
        // A tag of 64 characters or more fails the line instead of being cut.
        if (!copyTrimmed(p, tagEnd, tag, sizeof tag)) return false;
        p = tagEnd;
        // An argument without "=" gets an empty value; the buffer still holds the previous
        // argument's text until this.
        value[0] = 0;
        if (p < end && *p == '=') {
            ++p;
            while (p < end && isBlank(*p)) ++p;
            const char* valueEnd;
            // Quotes let a value contain commas: a="x, y", b=1 gives "x, y" and "1". The quotes
            // are dropped, and blanks just inside them are trimmed as well.
            if (p < end && *p == '"') {
                ++p;
                valueEnd = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(end - p)));
                // A quote that is not closed before the final parenthesis fails the line.
                if (!valueEnd || !copyTrimmed(p, valueEnd, value, sizeof value)) return false;
                p = valueEnd + 1;
                while (p < end && *p != ',') ++p; // anything after the closing quote is dropped
            } else {
                valueEnd = p;
                while (valueEnd < end && *valueEnd != ',') ++valueEnd;
                if (!copyTrimmed(p, valueEnd, value, sizeof value)) return false;
                p = valueEnd;
            }
        }
        tags.add(tag);
        values.add(value);
    }
}

} // namespace

// A line that does not parse leaves the command empty, so that it ends the
// automation rather than running with part of its arguments.
bool CGameBase::parseBatchCommandLine(const char* line, char* command, CStrList& tags, CStrList& values) {
    tags.removeAll();
    values.removeAll();
    // The name ends at the first parenthesis. A line without one is all name and has no arguments,
    // so "exitGame" and "exitGame()" parse alike.
    const char* open = std::strchr(line, '(');
    const char* nameEnd = open ? open : line + std::strlen(line);
    // An empty name, as in "(time=1)", is refused here, before its arguments are looked at.
    bool ok = copyTrimmed(line, nameEnd, command, kAutorunNameSize) && command[0];
    if (ok && open) ok = parseArguments(open + 1, tags, values);
    if (!ok) {
        // copyTrimmed may have failed without writing to the buffer, so this also gives the
        // caller, which logs the command, a terminated string.
        command[0] = 0;
        tags.removeAll();
        values.removeAll();
    }
    return ok;
}

// --- the commands -----------------------------------------------------------------------

int CGameBase::executeAutorunCommand(const char* command, CStrList& tags, CStrList& values) {
    // Compares the name with each known command in turn. Returning eAutorunError ends automation,
    // so the commands that return eAutorunDone after a fault, which are setGlobalVariable and the
    // dumps, give up only their own line and let the file go on.
    const int count = tags.count;
    const bool counts = tags.count == values.count;

    // The commands of one tagged argument: its value, or null once the fault is
    // logged.
    auto oneArgument = [&](const char* name, const char* tag, const char* syntax) -> const char* {
        // Null stands for a fault already logged, so callers just return eAutorunError. An
        // argument given without a value comes back as an empty string and passes.
        if (count != 1 || !counts) {
            logFault(*this, "Expecting 1 parameter for command '%s'.\n", name);
            return nullptr;
        }
        if (!is(tags.get(0), tag)) {
            logFault(*this, "Invalid tag. Syntax is '%s'.\n", syntax);
            return nullptr;
        }
        return values.get(0);
    };
    if (is(command, "loadLevel")) {
        static const char kSyntax[] = "loadLevel(levelname=<filename>";
        const char* level = oneArgument("loadLevel", "levelname", kSyntax);
        if (!level) return eAutorunError;
        // A name the level buffer cannot hold whole is refused like a bad tag.
        if (std::strlen(level) >= sizeof gLevelToLoad) {
            logFault(*this, "Invalid tag. Syntax is '%s'.\n", kSyntax);
            return eAutorunError;
        }
        std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", level);
        updateAutorunLog("\tLoading level->%s\n", gLevelToLoad);
        return eAutorunLoadLevel;
    }
    if (is(command, "unloadLevel")) {
        if (count != 0) {
            logFault(*this, "Expecting no parameter for command 'unloadLevel'.\n");
            return eAutorunError;
        }
        updateAutorunLog("\tLevel Unloaded\n\n");
        return eAutorunUnloadLevel;
    }
    if (is(command, "wait")) {
        static const char kSyntax[] = "wait(time=<seconds>";
        const char* text = oneArgument("wait", "time", kSyntax);
        float seconds;
        if (!text) return eAutorunError;
        if (std::sscanf(text, "%f", &seconds) != 1) {
            logFault(*this, "Invalid value parameter. Syntax is '%s'.\n", kSyntax);
            return eAutorunError;
        }
        // autorunWait is a union: the state eAutorunWait says that seconds is the live member,
        // eAutorunWaitForThread that the handle is.
        autorunWait.seconds = seconds;
        return eAutorunWait;
    }
    if (is(command, "skipFirstMIP")) {
        static const char kSyntax[] = "skipFirstMIP(value=<0|1>)";
        const char* text = oneArgument("skipFirstMIP", "value", kSyntax);
        int value;
        if (!text) return eAutorunError;
        if (std::sscanf(text, "%d", &value) != 1) {
            logFault(*this, "Invalid value parameter. Syntax is '%s'.\n", kSyntax);
            return eAutorunError;
        }
        // Sets the same flag as the switch file "skipmip.yes"; any number but 0 turns it on.
        gForceSkipFirstMIP = value != 0;
        return eAutorunDone;
    }
    if (is(command, "call")) {
        static const char kSyntax[] = "Syntax is call(prototype=<function-prototype>).\n";
        if (count != 1 || !counts) {
            logFault(*this, "Expecting 1 parameter for command 'call'.\n");
            updateAutorunLog(kSyntax);
            return eAutorunError;
        }
        if (!is(tags.get(0), "signature")) {
            logFault(*this, "Invalid token '%s' in command 'call'.\n", tags.get(0));
            updateAutorunLog(kSyntax);
            return eAutorunError;
        }
        const char* prototype = values.get(0);
        // The thread is started below with arguments laid out for one fixed shape of function, so
        // a prototype of another shape is turned away before the lookup.
        if (!simplePatternMatch("void *(@* *)", prototype, false)) {
            logFault(*this, "Function prototype needs to match 'void *(@* *)'.\n");
            updateAutorunLog(kSyntax);
            return eAutorunError;
        }
        const VeskaExport* function =
            VeskaVirtualMachine::isInitialized() ? VeskaVirtualMachine::findExport(prototype) : nullptr;
        // Only a function run by the virtual machine will do, as its value is used below as a code
        // address, both to find the program and to start the thread.
        if (!function || function->kind != VeskaExport::eKindVMFunction) {
            logFault(*this, "Failed to function '%s' in script.\n", prototype);
            updateAutorunLog(kSyntax);
            return eAutorunError;
        }
        // The function takes one reference: it gets a null one.
        FastString error;
        const int slot = VeskaVirtualMachine::createThread(
            function->value, 4, VeskaVirtualMachine::getProgramForCodeAddress(function->value), error);
        if (slot < 0) {
            logFault(*this, "Failed to start a thread to execute function '%s' in script.\n", prototype);
            return eAutorunError;
        }
        // The wait keeps the thread's handle rather than its slot in the list, because the polling
        // functions take a handle.
        autorunWait.threadHandle = VeskaVirtualMachine::threadList[slot].handle;
        return eAutorunWaitForThread;
    }
    if (is(command, "dumpProfile")) {
        static const char kSyntax[] = "Syntax is dumpProfile([filename=<filename>]).\n";
        if (count > 1) {
            logFault(*this, "Expecting no more than 1 parameter for command 'dumpProfile'.\n");
            updateAutorunLog(kSyntax);
            return eAutorunDone;
        }
        if (count == 1 && !is(tags.get(0), "filename")) {
            logFault(*this, "Invalid token '%s' in command 'dumpProfile'.\n", tags.get(0));
            updateAutorunLog(kSyntax);
            return eAutorunDone;
        }
        char name[kAutorunValueSize + 16];
        reportName(name, sizeof name, values, "automation\\%s.tpf",
                   levelName); // no profiler: nothing is written
        return eAutorunDone;
    }
    if (is(command, "setGlobalVariable")) {
        static const char kSyntax[] =
            "Syntax is setGlobalVariable(category=<category>, label=<label>, value=<value>).\n";
        if (count != 3 || !counts) {
            logFault(*this, "%s", kSyntax);
            return eAutorunDone;
        }
        // The three tags are accepted in this order only; the right tags in another order count as
        // a parse error.
        if (!is(tags.get(0), "category") || !is(tags.get(1), "label") || !is(tags.get(2), "value")) {
            logFault(*this, "Parse error. Possibly a spelling mistake.\n");
            updateAutorunLog(kSyntax);
            return eAutorunDone;
        }
        CGlobalVariable* variable = gGVars->findMember(values.get(0), values.get(1));
        if (!variable) {
            logFault(*this, "Failed to find global variable by name '%s'.\n", values.get(1));
            return eAutorunDone;
        }
        const char* text = values.get(2);
        // The variable is stored as an untyped pointer, so its type decides how the text is read
        // and how many bytes are written. Text that does not parse leaves the old value in place.
        // sscanf stops at the first character that does not fit: "2.5" given to an int sets 2.
        switch (variable->type) {
        case eGlobalVarInt: {
            int v;
            if (std::sscanf(text, "%d", &v) == 1)
                *static_cast<int*>(variable->variable) = v;
            else
                logFault(*this, "Failed to parse value parameter %s='%s'. Required to be a int.\n",
                         tags.get(2), text);
            break;
        }
        case eGlobalVarFloat: {
            float v;
            if (std::sscanf(text, "%f", &v) == 1)
                *static_cast<float*>(variable->variable) = v;
            else
                logFault(*this, "Failed to parse value parameter %s='%s'. Required to be a float.\n",
                         tags.get(2), text);
            break;
        }
        case eGlobalVarBool:
            if (is(text, "yes") || is(text, "no"))
                *static_cast<bool*>(variable->variable) = is(text, "yes");
            else
                logFault(*this,
                         "Failed to parse value parameter %s='%s'. Required to be either 'yes' or 'no'.\n",
                         tags.get(2), text);
            break;
        default:
            logFault(*this, "Undefined global variable type '%s'.\n", values.get(1));
            break;
        }
        return eAutorunDone;
    }
    if (is(command, "exitGame")) {
        if (count != 0) {
            logFault(*this, "Expecting no parameters for command 'exitGame'.\n");
            updateAutorunLog("Syntax is exitGame().\n");
        }
        // Stray arguments are logged as a fault, but the exit goes ahead all the same.
        return eAutorunExit;
    }
    // The three dump commands share their argument checks.
    static const struct {
        const char* name;
        const char* defaultFormat;
    } kDumps[] = {{"dumpMemoryReport", "automation\\mem_%s.txt"},
                  {"dumpMemoryUsageSummary", "automation\\mem_usage_summary_%s.txt"},
                  {"dumpMemoryUsageDetail", "automation\\mem_usage_detail_%s.txt"}};
    // The loop picks the entry whose name matches; a command that is in none of the entries falls
    // out of it to the error at the end.
    for (const auto& dump : kDumps) {
        if (!is(command, dump.name)) continue;
        if (count > 1) {
            logFault(*this, "Expecting no more than 1 parameter for command '%s'.\n", dump.name);
            updateAutorunLog("Syntax is %s([filename=<filename>]).\n", dump.name);
            return eAutorunDone;
        }
        if (count == 1 && !is(tags.get(0), "filename")) {
            logFault(*this, "Invalid token '%s' in command '%s'.\n", tags.get(0), dump.name);
            updateAutorunLog("Syntax is %s([filename=<filename>]).\n", dump.name);
            return eAutorunDone;
        }
        // Room for the longest given name: 11 characters of "automation\", up to 1023 of value and
        // the terminator make 1035 of 1040 bytes.
        char name[kAutorunValueSize + 16];
        reportName(name, sizeof name, values, dump.defaultFormat, levelName);
        // Compares pointers, which works because dump refers to an element of this very array.
        // Only the first entry writes a report, so dumpMemoryReport must stay first.
        if (dump.name != kDumps[0].name) {
            updateAutorunLog("%s command is only supported when __MEMDBG__ is defined. Command ignored.\n",
                             dump.name);
            return eAutorunDone;
        }
        COutStreamFile out;
        if (out.open(name, "wt")) {
            // The file gets the short report, then the heap's statistics, then the detailed
            // report. If it cannot be opened, the command still counts as done.
            getMemoryUsageReport(out, false);
            dumpHeapStats(&gOurHeap, kHeapStatsSummary, &out);
            getMemoryUsageReport(out, true);
            out.close();
        }
        return eAutorunDone;
    }
    // Reached with an unknown name or the empty one of a line that did not parse. No fault is
    // logged here, so the caller words the message.
    return eAutorunError;
}

// --- the log ---------------------------------------------------------------------------

void CGameBase::updateAutorunLog(const char* format, ...) {
    char entry[kLogEntrySize];
    va_list args;
    va_start(args, format);
    // The first argument is a format, so text from the command file must go in through "%s". The
    // line end is the caller's to give.
    std::vsnprintf(entry, sizeof entry, format, args);
    va_end(args);
    COutStreamFile out;
    // Each entry opens the log for appending and closes it again, so earlier runs are kept and
    // what was written does not depend on a later close. When the log cannot be opened the entry
    // is dropped and automation carries on.
    if (!out.open(kAutorunLog, "at")) return;
    out.write(entry, static_cast<int>(std::strlen(entry)));
    out.close();
}

// Also resets autorunState, so callers have to return their own result, or store it again, after
// this call.
void CGameBase::exitAutorunMode() {
    autorunLine = -1;
    gNonInteractiveMode = false;
    autorunState = eAutorunDone;
    updateAutorunLog("Autorun log closed %s\n", localTimeText());
    COutStreamFile recovery;
    // Opening for writing and closing at once leaves an empty file, whatever it held before.
    if (recovery.open(kRecoveryLog, "wt")) recovery.close();
}

// --- the switch files -------------------------------------------------------------------

namespace {
// Asks the loose file lookup directly instead of going through the installed hooks, since the
// switch files decide which hooks get installed.
bool looseFileExists(const char* name) {
    SFileInfo info;
    info.setName(nullptr, name);
    return getLocalFileInfo(&info);
}
} // namespace

void initFileSystem() {
    if (looseFileExists("skipmip.yes")) gForceSkipFirstMIP = true;
    // Has to come before the archives are considered, because this call sets gUsePods, which is
    // tested below.
    enableStagingArea(checkUseStagingArea());
    // Added after the staging or archive hook, which is what puts loose files second in the
    // lookup.
    addGetFileInfoHook(getLocalFileInfo);
    if (gUsePods) CPod::init();
}

bool checkUseStagingArea() {
    return looseFileExists("staging.yes");
}

// Takes both hooks out before adding one, so the two sources are not active together and repeated
// calls do not pile up hooks. gUsePods and gUseStagingArea are kept opposite. The archives are not
// initialized here; at start-up initFileSystem does that afterwards.
bool enableStagingArea(bool on) {
    removeGetFileInfoHook(getFileInfoPod);
    removeGetFileInfoHook(getStagingAreaFileInfo);
    gUsePods = !on;
    gUseStagingArea = on;
    addGetFileInfoHook(on ? getStagingAreaFileInfo : getFileInfoPod);
    return gUseStagingArea;
}
