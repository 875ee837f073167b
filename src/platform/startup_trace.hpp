#pragma once
// Start-up trace for the start-up benchmark: named steps timed from the top of
// main on the monotonic clock, written once to the file the environment
// setting ZORVANE_STARTUP_TRACE names. Unset, every call is one load and a
// branch. Lines: "main_monotonic_ns N" (the clock reading at main, so that a
// launcher can add the time from exec), then "step NAME MS" in order, then
// "done". Any thread.
#include <string_view>

namespace zv::startup_trace {

// Reads the setting and takes the time of main; call first thing in main.
void begin();
bool enabled();
// Milliseconds since begin.
double now_ms();
// A wall-clock time in milliseconds since the Unix epoch (a page's
// performance.timeOrigin + performance.now()) on the same scale as now_ms.
double from_epoch_ms(double epoch_ms);
void step(std::string_view name);
void step_at(std::string_view name, double ms);
// Writes the file with every step so far (through a temporary name, so a
// reader never sees half of it); a later call writes it again with the steps
// that came since, for a launcher that waits for a later step.
void finish();

}  // namespace zv::startup_trace
