// Processor time of the processes the benchmark measures: its own children and the X
// server they draw through, and the clock of the bench's own loops. No window system's
// headers, so the program's code may sit beside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace osmindel::bench {

// A process's processor time so far, user and system, in ns, two ways: utime + stime
// from /proc/<pid>/stat (whole clock ticks), and the run time of its threads from
// /proc/<pid>/task/*/schedstat (the scheduler's own ns count, fine enough for a span of
// a few frames).
struct ProcessorTime {
  std::int64_t stat_ns = 0, run_ns = 0;
};
ProcessorTime ProcessorTimeOf(int pid);
ProcessorTime operator-(const ProcessorTime& a, const ProcessorTime& b);
ProcessorTime& operator+=(ProcessorTime& a, const ProcessorTime& b);

// The calling process's own processor time (CLOCK_PROCESS_CPUTIME_ID), in ns.
std::int64_t OwnProcessorNanos();
// The monotonic clock the bench's own loops are paced by, in ns, and a wait to a deadline
// on it.
std::int64_t MonotonicNanos();
void SleepUntil(std::int64_t deadline);
// The median of `values` (0 for none).
long long Median(std::vector<std::int64_t> values);

// The process of the local X server of `display` (":N"), from the peer of a connection
// to its socket; 0 if there is none.
int XServerPid(const std::string& display);
// The same from a connection already open.
int PeerPid(int socket);

}  // namespace osmindel::bench
