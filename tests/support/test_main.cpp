// The main of every test program: tests run headless, whoever starts them.
#include <gtest/gtest.h>

#include <cstdlib>

// Allocation failure is an answer the code handles (tests ask for absurd
// sizes on purpose), not a fault for AddressSanitizer to stop at.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

int main(int argc, char** argv) {
  // Without these SDL 1.2 falls back to a text-mode video driver that writes
  // escape codes to the terminal, and opens the real sound device.
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
