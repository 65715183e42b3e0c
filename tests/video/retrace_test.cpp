// The 60 Hz retrace of Input Status 1 and the library's wait for it.
#include <ctime>

#include "vornal/ega/ega_hw.h"
#include "pc/bus.h"
#include "pc/ega.h"
#include "video_fixture.h"

namespace {
constexpr double frame_ns = 1e9 / 60;
// Adding 0.999 before the cast rounds a fractional start up to the first whole nanosecond inside
// the frame: frame 5 begins at 83333333.33 and gives 83333334, while frame 3 stays at 50000000.
uint64_t frame_start(int n) { return uint64_t(n * frame_ns + 0.999); }
} // namespace

TEST_F(Video, RetraceIsTheFirstMillisecondsOfEachSixtiethOfASecond) {
    EXPECT_TRUE(ega_in_retrace(frame_start(5)));
    EXPECT_TRUE(ega_in_retrace(frame_start(5) + ega_retrace_ns - 1));
    EXPECT_FALSE(ega_in_retrace(frame_start(5) + ega_retrace_ns + 1));
    EXPECT_FALSE(ega_in_retrace(frame_start(6) - 1));
    // Inside a retrace the next edge is its end; asked at that very end, the answer is the start
    // of frame 6, not the same instant again.
    EXPECT_EQ(ega_next_retrace_edge(frame_start(5) + 10), frame_start(5) + ega_retrace_ns);
    EXPECT_EQ(ega_next_retrace_edge(frame_start(5) + ega_retrace_ns), frame_start(6));
}

TEST_F(Video, WaitInsideARetraceReturnsAtTheStartOfTheNextOne) {
    struct {
        const char* when;
        uint64_t start;
    } cases[] = {
        {"inside a retrace", frame_start(3) + 500000},
        {"at the very start of a retrace", frame_start(3)},
        {"between retraces", frame_start(3) + 9000000},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.when);
        fake_clock::install();
        fake_clock::now_ns = c.start;
        wait_retrace();
        // The three starts all lie in frame 3, which runs from 50 ms to about 66.67 ms, so one
        // expected end serves them all.
        EXPECT_GE(fake_clock::now_ns, frame_start(4));
        EXPECT_LT(fake_clock::now_ns, frame_start(4) + 100000);
        // It slept through the frame instead of reading the port thousands of times.
        EXPECT_LT(fake_clock::looks, 400u);
        EXPECT_GE(fake_clock::sleeps, 1u);
    }
}

TEST_F(Video, SingleStatusReadsDoNotSleep) {
    fake_clock::now_ns = frame_start(7) + 100000;
    inp(ega_port_input_status_1);
    inp(ega_port_input_status_1);
    EXPECT_EQ(fake_clock::sleeps, 0u);
    fake_clock::step_ns = 3000000; // reads far apart are no polling loop
    for (int i = 0; i < 3; ++i) inp(ega_port_input_status_1);
    EXPECT_EQ(fake_clock::sleeps, 0u);
}

TEST_F(Video, WaitingOnTheHostClockSleepsInsteadOfSpinning) {
    ega_use_clock(nullptr, nullptr);
    auto ns = [](clockid_t id) {
        timespec ts;
        clock_gettime(id, &ts);
        return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
    };
    double wall = ns(CLOCK_MONOTONIC), cpu = ns(CLOCK_THREAD_CPUTIME_ID);
    // Called at an arbitrary point in a frame, this first wait lines the thread up with a retrace;
    // the ten that follow then take about a frame each.
    wait_retrace();
    for (int i = 0; i < 10; ++i) wait_retrace(); // each called inside the retrace just begun
    double wall_used = ns(CLOCK_MONOTONIC) - wall, cpu_used = ns(CLOCK_THREAD_CPUTIME_ID) - cpu;
    EXPECT_GE(wall_used, 10 * frame_ns - 2 * ega_retrace_ns);
    // Ten frames last about 167 ms, and a busy loop would spend nearly all of that as thread time,
    // whereas time asleep does not count here.
    EXPECT_LT(cpu_used, 60e6) << "the waits used " << cpu_used / 1e6 << " ms of processor time";
}
