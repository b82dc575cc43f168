// File-name helpers: splitting, merging, extensions, leading directories and
// paths, including names too long for their buffers.

#include "core/dosio.h"
#include "core/file_path_manip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace core_file_names_test {
namespace {

TEST(FileNames, SplitFilename) {
    // The four parts joined again give the path. The directory keeps its last separator and the
    // extension its dot; only the last dot of the base name counts, so "file.tar.gz" splits into
    // "file.tar" and ".gz", and the dot in "dir.d" does not count at all.
    struct Case {
        const char* path;
        const char* drive;
        const char* directory;
        const char* base;
        const char* extension;
    } cases[] = {
        {"C:dir\\sub\\file.tar.gz", "C:", "dir\\sub\\", "file.tar", ".gz"},
        {"name", "", "", "name", ""},
        {"a/b\\c.txt", "", "a/b\\", "c", ".txt"},
        {"dir.d\\noext", "", "dir.d\\", "noext", ""},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        // Each part gets a buffer of full path size, since a single part can be nearly the whole
        // path.
        char drive[kFilePathSize], dir[kFilePathSize], base[kFilePathSize], ext[kFilePathSize];
        splitFilename(c.path, drive, dir, base, ext);
        EXPECT_STREQ(drive, c.drive) << c.path;
        EXPECT_STREQ(dir, c.directory) << c.path;
        EXPECT_STREQ(base, c.base) << c.path;
        EXPECT_STREQ(ext, c.extension) << c.path;
    }
    char base[kFilePathSize];
    splitFilename("x\\y.z", nullptr, nullptr, base, nullptr); // any output may be null
    EXPECT_STREQ(base, "y");
}

TEST(FileNames, MergeAndChange) {
    char out[kFilePathSize];
    // The missing separator and dot are added; the next call supplies both and they must not be
    // doubled.
    mergeFilename(out, nullptr, "dir", "file", "txt");
    EXPECT_STREQ(out, "dir\\file.txt");
    mergeFilename(out, "C:", "dir\\", "file", ".txt");
    EXPECT_STREQ(out, "C:dir\\file.txt");
    // The drive gains its colon, while an empty directory adds no separator and a null extension
    // no dot.
    mergeFilename(out, "D", "", "f", nullptr);
    EXPECT_STREQ(out, "D:f");

    for (const char* ext : {"lvl", ".lvl"}) {
        char path[kFilePathSize] = "a\\b.txt";
        changeExtension(path, ext);
        EXPECT_STREQ(path, "a\\b.lvl");
    }
    // Only the last extension goes, which turns a packed name into the name of the file inside.
    char path[kFilePathSize] = "world\\lake.lvl.qez";
    removeExtension(path);
    EXPECT_STREQ(path, "world\\lake.lvl");
    EXPECT_EQ(compareExtensions(".TXT", "txt"), 0);
    EXPECT_NE(compareExtensions(".txt", "lvl"), 0);

    char s[kFilePathSize] = "";
    // The first call appends to the empty string, the second finds the backslash there and changes
    // nothing.
    appendIfNotPresent(s, '\\');
    appendIfNotPresent(s, '\\');
    EXPECT_STREQ(s, "\\");
}

TEST(FileNames, RemoveLeadingDirectory) {
    // The directory has to match whole path parts, ignoring case and the kind of slash: "world\su"
    // is a prefix of the path but ends inside "Sub", so nothing is removed.
    struct Case {
        const char* path;
        const char* directory;
        bool removed;
        const char* after;
    } cases[] = {
        {"World/Sub/x.lvl", "world\\", true, "Sub/x.lvl"},
        {"World/Sub/x.lvl", "world\\su", false, "World/Sub/x.lvl"},
        {"world", "WORLD", true, ""},
        {"world\\x", "\\", false, "world\\x"},
        {"world\\x", "", false, "world\\x"},
    };
    for (const Case& c : cases) {
        char path[kFilePathSize];
        // The function edits its argument in place, so each case works on a copy.
        std::strcpy(path, c.path);
        EXPECT_EQ(removeLeadingDirectory(path, c.directory), c.removed) << c.path << " " << c.directory;
        EXPECT_STREQ(path, c.after);
    }
}

TEST(FileNames, AppendPathAndDirnames) {
    char out[kFilePathSize];
    appendPath("editData\\staging", "WII", out);
    EXPECT_STREQ(out, "editData\\staging\\WII");
    // A second path that starts at the root replaces the first, except that the first one's drive
    // is kept, as the next call shows.
    appendPath("a\\b", "\\c\\d.txt", out);
    EXPECT_STREQ(out, "\\c\\d.txt");
    appendPath("C:a\\b", "\\c\\d.txt", out);
    EXPECT_STREQ(out, "C:\\c\\d.txt");
    appendPath("a\\b", "c\\d.txt", out);
    EXPECT_STREQ(out, "a\\b\\c\\d.txt");
    // A path with its own drive, or one starting with two backslashes, is taken whole.
    appendPath("a", "X:y.txt", out);
    EXPECT_STREQ(out, "X:y.txt");
    appendPath("a", "\\\\server\\y.txt", out);
    EXPECT_STREQ(out, "\\\\server\\y.txt");
    char drive[kFilePathSize], dir[kFilePathSize];
    // Unlike splitFilename, this treats the last part as a directory too, so "b" ends up in dir
    // with a separator added.
    splitDirname("C:a\\b", drive, dir);
    EXPECT_STREQ(drive, "C:");
    EXPECT_STREQ(dir, "a\\b\\");
}

TEST(FileNames, LongNamesAreCutInsideTheirBuffers) {
    const std::string longName(400, 'n');
    // The 16 bytes beyond a normal path buffer are a guard area; the fill makes a write past the
    // limit visible.
    char out[kFilePathSize + 16];
    std::memset(out, 0x7F, sizeof out);
    mergeFilename(out, nullptr, longName.c_str(), longName.c_str(), "txt");
    // A cut name uses the whole buffer: kFilePathSize - 1 characters and the terminator.
    EXPECT_EQ(std::strlen(out), static_cast<size_t>(kFilePathSize - 1));
    EXPECT_EQ(out[kFilePathSize], 0x7F);
    appendPath(longName.c_str(), longName.c_str(), out);
    EXPECT_EQ(std::strlen(out), static_cast<size_t>(kFilePathSize - 1));

    SFileInfo info;
    info.setName(longName.c_str(), longName.c_str());
    EXPECT_EQ(std::strlen(info.name), static_cast<size_t>(kFilePathSize - 1));
    // A null and an empty directory both mean none, so no separator is put in front of the name.
    info.setName(nullptr, "data\\tweak.txt");
    EXPECT_STREQ(info.name, "data\\tweak.txt");
    info.setName("", "data\\tweak.txt");
    EXPECT_STREQ(info.name, "data\\tweak.txt");
    info.setName("world", "a.lvl");
    EXPECT_STREQ(info.name, "world\\a.lvl");
}

} // namespace
} // namespace core_file_names_test
