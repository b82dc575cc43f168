// A disc for one test.

#include "tests/support/disc_fixture.h"
#include "tests/support/test_dirs.h"

#include "sdk/dvd.h"
#include "sdk/host.h"
#include "sdk/host_disc.h"

namespace testsupport {

TestDisc::TestDisc(const char* tag) : mRoot(makeTempDir(tag)) {}

TestDisc::~TestDisc() {
    host::resetDiscFaults();
}

void TestDisc::write(const char* name, const void* data, size_t size) {
    std::string path = mRoot + "/";
    // Disc names may use '\' between folders, which the host would take as part of a file name.
    for (const char* p = name; *p; ++p) path += *p == '\\' ? '/' : *p;
    writeFile(path, data, size);
}

void TestDisc::mount() {
    // The setting must come before DVDInit, which indexes that directory; write the files before
    // mounting.
    host::setSetting("DISC", mRoot.c_str());
    DVDInit();
}

} // namespace testsupport
