// The C library's time() and localtime() on the console's clock.

#include "sdk/console_time.h"
#include "sdk/os.h"

namespace {
// The console's time base counts from 2000-01-01; time() from 1970-01-01.
constexpr time_t kSecondsFrom1970To2000 = 946684800;
} // namespace

time_t consoleTime(time_t* out) {
    OSTime ticks = OSGetTime();
    OSTime seconds = ticks / OS_TIMER_CLOCK;
    if (ticks % OS_TIMER_CLOCK < 0) --seconds; // whole seconds, rounded down before 2000
    const time_t now = static_cast<time_t>(seconds) + kSecondsFrom1970To2000;
    if (out) *out = now;
    return now;
}

tm* consoleLocaltime(const time_t* t) {
    static tm sCalendar;
    return gmtime_r(t, &sCalendar);
}
