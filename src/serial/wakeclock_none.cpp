// No count of the time a thread waited to run: the time it runs is all.
#include "wakeclock.h"

WakeClock::~WakeClock() = default;
void WakeClock::mark() {}
WakeClock::Clock::time_point WakeClock::wokenAt() const { return Clock::now(); }
