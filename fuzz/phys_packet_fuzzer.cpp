// libFuzzer entry of the physics objects' network packets: arbitrary bytes
// received as a peer's packet. The harness body is shared with the ordinary
// test run, which replays the seed corpus through it.

#include "fuzz/harnesses/phys_packet_fuzz.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = testsupport::runPhysPacketFuzzHarness(data, size);
    if (status != 0) {
        std::fprintf(stderr, "phys_packet harness: check %d failed\n", status);
        __builtin_trap();
    }
    return 0;
}
