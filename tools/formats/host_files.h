// Whole files of the host, for the tools that read their sources from folders,
// and the tools' reading of their command lines.
#pragma once

#include <string>

namespace testsupport {

// The file's bytes; false when it cannot be read.
bool readHostFile(const std::string& path, std::string& out);
// Writes the bytes as the file, making its folders first; false when it cannot.
bool writeHostFile(const std::string& path, const std::string& bytes);

// A whole decimal number from min to max.
bool parseToolNumber(const char* text, long min, long max, long& out);
// Reports a usage error naming the option at fault (and its value, when
// given) and what it allows, as "<tool>: <option> "<value>": <allowed>";
// returns the usage status, 2.
int badToolOption(const char* tool, const char* option, const char* value, const char* allowed);

} // namespace testsupport
