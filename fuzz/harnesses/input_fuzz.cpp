// Fuzz harness body and seeds of the input timeline.

#include "fuzz/harnesses/input_fuzz.h"
#include "fuzz/harnesses/fuzz_seeds.h"

#include "sdk/host_input.h"

#include <cstring>

namespace testsupport {

// Parses the bytes as a timeline and checks how a refusal is reported; an accepted timeline passes
// without further checks. The timeline is state that outlives the call, so it is replaced by an
// empty one before any return. The error buffer starts without a zero byte, which lets a missing
// terminator show, and that is tested before the text is compared.
int runInputFuzzHarness(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    char error[96];
    std::memset(error, 0x55, sizeof error);
    const bool ok = host::setInputTimeline(text.c_str(), error, sizeof error);
    char empty[8];
    host::setInputTimeline("", empty, sizeof empty);
    if (ok) return 0;
    if (!std::memchr(error, 0, sizeof error)) return 1; // the message overran its buffer
    if (std::strncmp(error, "line ", 5) != 0) return 2; // a refusal names its line
    return 0;
}

std::vector<std::string> inputSeedCorpus() {
    std::vector<std::string> files;
    files.push_back("# every command\n"
                    "f1 connect 0 nunchuk\nf2 connect 1\nf3 disconnect 1\nf4 nunchuk 0 off\n"
                    "f5 press 0 A,B 1 2 PLUS MINUS HOME Z C LEFT RIGHT UP DOWN\nf6 release 0 a,b\n"
                    "t0.25 stick 0 0.5 -1\nt0.5 acc 0 0 -1 0\nt.75 nacc 0 1 2 3\n"
                    "f7 pointer 0 0.1 0.2 1.5\nf8 pointer 0 off\nf9 reset down\nf10 reset up\n"
                    "f11 home 1\nf12 disc wrongdisc\nf13 discfail data/file.bin 3\nf14 discfail * -1\n"
                    "f15 power\n");
    files.push_back("\r\n  \t\n#\nf0 power\r\n");
    // 4294967295 is the largest 32-bit frame number.
    files.push_back("f4294967295 press 3 HOME\nt1000000 release 3 HOME\n");
    files.push_back("f1 press 0 A,,B\nf1 stick 0 1e7 0\nt1e-300 power\nf1 home -1\n");
    // The 300-letter word is longer than the harness's 96-byte error buffer, so a message quoting
    // it must be cut short.
    files.push_back("f1 pointer 0 1 2 3 4 5 6 7 8 9\n" + std::string(300, 'f') + "\n");
    return withDamage(files);
}

void writeInputSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "input_timeline", inputSeedCorpus());
}

} // namespace testsupport
