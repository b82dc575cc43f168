// Writers of the text data formats: message files, dialog databases,
// automation and settings files and the asset-build dependency list of binary
// assets.
// Tests, tools and fuzz seed corpora build their files through these.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct MessageFileHeader {
    int version = 0;
    int doubleByteFlag = 0;
    std::string doubleByteFont = "Arial Unicode MS";
};

// A message file: the six header lines, then one line per message, each tag
// and text quoted with tabs, line feeds, quotes and backslashes escaped.
std::string buildMessageFile(const std::vector<std::pair<std::string, std::string>>& messages,
                             const MessageFileHeader& header = {});

// One spoken line of a dialog database: its tag (an extension such as ".wav"
// is dropped by the reader) and its text, continued over further lines.
struct DialogRecord {
    std::string tag;
    std::vector<std::string> lines; // written as they stand: escapes are the caller's
    std::string comment;            // a "//" comment after the record's last line, if any
};

// A dialog database: one "tag, text" line per record, a text of several lines
// continued by a trailing backslash, optionally after a UTF-8 byte-order mark
// and a comment line, lines ending in CR LF.
std::string buildDialogDatabase(const std::vector<DialogRecord>& records, bool byteOrderMark = false);

// An automation file ("autorun.txt"): a comment line, then one command line
// each (written as given, so a test may break one), lines ending in CR LF.
std::string buildAutorunFile(const std::vector<std::string>& commands);

// A settings file (KELVANE_SETTINGS): a comment line, then one "NAME=value"
// line per setting, each name written as given (with or without its prefix).
std::string buildSettingsFile(const std::vector<std::pair<std::string, std::string>>& settings);

// The dependency list an asset build writes after an asset's version number:
// a 16-byte digest, each file's name, its terminator and 16-byte digest, the
// closing zero byte. No padding: that depends on where the list starts.
std::string buildAssetDependencyList(const std::vector<std::string>& files);

} // namespace testsupport
