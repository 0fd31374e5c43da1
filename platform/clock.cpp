// The 60 Hz sample clock: boundaries k / 60 s after a fixed origin, so the
// period never drifts however long the program runs; the time the program
// worked (not waiting for samples); the millisecond and microsecond clocks,
// SDL's once a window's SDL has started or, for a headless run, moved on by
// exactly 1/60 s a read.
#include <chrono>
#include <thread>

#include "platform/internal.h"

using namespace platform_detail;

namespace {

using steady = std::chrono::steady_clock;
steady::time_point clock_origin = steady::now();
// For the millisecond clock before SDL has started.
const steady::time_point program_start = clock_origin;
// Time spent waiting for samples, for platform_work_us.
steady::duration waited{0};

}  // namespace

namespace platform_detail {

void restart_clock() {
  clock_origin = steady::now();
  waited = steady::duration{0};
}

int64_t monotonic_us() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady::now().time_since_epoch()).count();
}

void wait_for_next_sample() {
  using namespace std::chrono;
  steady::time_point start = steady::now();
  int64_t elapsed = duration_cast<nanoseconds>(start - clock_origin).count();
  int64_t next = elapsed * 60 / 1'000'000'000 + 1;
  std::this_thread::sleep_until(clock_origin + nanoseconds(next * 1'000'000'000 / 60));
  waited += steady::now() - start;
}

}  // namespace platform_detail

int64_t platform_work_us() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady::now() - clock_origin - waited).count();
}

uint32_t platform_ticks() {
  if (options.headless) return static_cast<uint32_t>(platform_reads() * 1000 / 60);
  if (window_half != nullptr) return window_half->ticks();
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady::now() - program_start).count());
}

int64_t platform_microseconds() {
  if (options.headless) return static_cast<int64_t>(platform_reads() * 1'000'000 / 60);
  return static_cast<int64_t>(platform_ticks()) * 1000;
}

void platform_set_clock_frequency(int, int, int) {}
