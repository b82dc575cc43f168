// Writers of the text data formats.

#include "tools/formats/text_writers.h"

namespace testsupport {

namespace {

// Builds text files and the binary dependency list as plain strings, with nothing written to disk.
// Only the message writer escapes its tags and texts, through this helper; the dialog, autorun and
// settings writers copy their input as it stands.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '"':
        case '\\':
            out += '\\';
            out += c;
            break;
        default:
            out += c;
        }
    }
    return out + "\"";
}

// A digest of the asset build's; the reader never looks inside.
std::string digest(char seed) {
    std::string d(16, 0);
    // The seed shifts the whole run, so neighbouring files get different digests: seed 0 starts 1,
    // 8, 15 and seed 1 starts 32, 39, 46.
    for (int i = 0; i < 16; ++i) d[i] = static_cast<char>(seed * 31 + i * 7 + 1);
    return d;
}

} // namespace

std::string buildMessageFile(const std::vector<std::pair<std::string, std::string>>& messages,
                             const MessageFileHeader& header) {
    std::string out = "// Message list\r\n";
    out += std::to_string(header.version) + "\r\n";
    out += "// Double byte\r\n";
    out += std::to_string(header.doubleByteFlag) + "\r\n";
    out += "// Font\r\n";
    // The font name is quoted without escaping, so a quote or backslash in it reaches the file
    // unchanged.
    out += "\"" + header.doubleByteFont + "\"\r\n";
    for (const auto& [tag, text] : messages) out += quoted(tag) + ",\t" + quoted(text) + "\r\n";
    return out;
}

std::string buildDialogDatabase(const std::vector<DialogRecord>& records, bool byteOrderMark) {
    std::string out = byteOrderMark ? "\xEF\xBB\xBF// spoken lines\r\n" : "";
    for (const DialogRecord& r : records) {
        out += r.tag + ", ";
        for (size_t i = 0; i < r.lines.size(); ++i) {
            out += r.lines[i];
            // The comment goes on the last line only, because a continuation backslash must end
            // the lines before it.
            if (i + 1 == r.lines.size() && !r.comment.empty()) out += " // " + r.comment;
            out += i + 1 < r.lines.size() ? "\\\r\n" : "\r\n";
        }
        // A record without text skips the loop, so its line is ended here; its comment is not
        // written.
        if (r.lines.empty()) out += "\r\n";
    }
    return out;
}

std::string buildAutorunFile(const std::vector<std::string>& commands) {
    std::string out = "// automation\r\n";
    for (const std::string& command : commands) out += command + "\r\n";
    return out;
}

std::string buildSettingsFile(const std::vector<std::pair<std::string, std::string>>& settings) {
    std::string out = "# settings\n";
    for (const auto& [name, value] : settings) out += name + "=" + value + "\n";
    return out;
}

std::string buildAssetDependencyList(const std::vector<std::string>& files) {
    std::string out = digest(0);
    // Seed 0 belongs to the leading digest. One file named "a.tex" makes the list 16 + 5 + 1 + 16
    // + 1 = 39 bytes.
    char seed = 1;
    for (const std::string& name : files) {
        out += name;
        out += '\0';
        out += digest(seed++);
    }
    out += '\0';
    return out;
}

} // namespace testsupport
