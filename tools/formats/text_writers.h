// Writers of the text data formats: message files and the asset-build
// dependency list of binary assets. Tests, tools and fuzz seed corpora build
// their files through these.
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

// The dependency list an asset build writes after an asset's version number:
// a 16-byte digest, each file's name, its terminator and 16-byte digest, the
// closing zero byte. No padding: that depends on where the list starts.
std::string buildAssetDependencyList(const std::vector<std::string>& files);

} // namespace testsupport
