// Runs one of the built programs as a child process, for tests of what the
// program itself does: its exit status and what it prints.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

struct ProgramRun {
    int status = -1;    // the exit status, or 128 + the signal that ended it
    std::string output; // stdout and stderr together
};

// Runs program with the arguments and an environment holding the caller's
// variables except every KELVANE_* one, plus the given "NAME=value" entries,
// in an empty temporary folder of its own as its working folder (paths given
// to it must be absolute).
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& environment = {});

// The lines of a text (a program's event or GX log), without their line
// breaks; views into the text.
std::vector<std::string_view> splitLines(std::string_view text);

} // namespace testsupport
