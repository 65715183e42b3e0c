// The host's one clock, and what a thread that must wake on time gets from it.
#pragma once
#include <cstdint>

// Nanoseconds on the monotonic clock.
int64_t host_clock_ns();
// The same clock to a few milliseconds, for what is asked at every poll point and needs no
// finer time (frames 33 ms apart): it costs less.
int64_t host_coarse_clock_ns();
// Sleeps until a time on that clock; a signal cuts the sleep short.
void host_sleep_until_ns(int64_t when);
// Least timer slack and, where permitted, a real-time class for the calling thread; true when
// the real-time class was granted.
bool host_pace_thread();

// The latest resume of the process after it was stopped (SIGSTOP, or Ctrl Z), on this clock,
// and how long it had been stopped; both 0 when it never was. A source that sent nothing
// meanwhile was not lost: the program was not there to take it.
int64_t host_resumed_ns();
int64_t host_stopped_ns();
// Said by the handler of the resume (safe in a signal handler).
void host_note_resume(int64_t resumed, int64_t stopped);
