// A time limit on one replayed fuzz-corpus input, kept with the process alarm.

#include "tests/support/replay_deadline.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace testsupport {

namespace {

char sLabel[256]; // the running input's name, read by the signal handler

void onDeadline(int) {
    static const char kHead[] = "replayed input ran past its time limit: ";
    [[maybe_unused]] ssize_t n = write(STDERR_FILENO, kHead, sizeof(kHead) - 1);
    n = write(STDERR_FILENO, sLabel, strlen(sLabel));
    n = write(STDERR_FILENO, "\n", 1);
    _exit(124);
}

} // namespace

ReplayDeadline::ReplayDeadline(const std::string& label, unsigned seconds) {
    const size_t n = std::min(label.size(), sizeof(sLabel) - 1);
    std::memcpy(sLabel, label.data(), n);
    sLabel[n] = '\0';
    struct sigaction action = {};
    action.sa_handler = onDeadline;
    sigaction(SIGALRM, &action, nullptr);
    alarm(seconds);
}

ReplayDeadline::~ReplayDeadline() {
    alarm(0);
}

} // namespace testsupport
