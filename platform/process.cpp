// The process: SDL's drivers chosen before it starts, the exit request (a
// closed window, a signal) and its handler, the window lent to another
// thread while a game's script runs, and the fresh start after a stall.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/internal.h"

using namespace platform_detail;

namespace {

void (*exit_handler)() = nullptr;
void (*notice_handler)(const char* text) = nullptr;
std::string pending_notice;  // for the notice handler once there is one

// The window and its event queue: held by the main thread except while lent.
std::mutex window_mutex;
bool window_held = false;  // main thread only

std::vector<std::string> first_arguments;
std::string first_directory;

sigset_t exit_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

namespace platform_detail {

platform_options_t options;
std::atomic<int> requested_exit{-1};

void leave_program(int status) {
  if (exit_handler != nullptr) exit_handler();
  if (window_half != nullptr) window_half->quit();
  std::exit(status);
}

void notify(const std::string& line) {
  if (notice_handler != nullptr) notice_handler(line.c_str());
  else pending_notice = line;
}

}  // namespace platform_detail

std::string platform_prepare(const platform_options_t& chosen) {
  platform_take_window_back();
  options = chosen;
  if (options.scale < 1) options.scale = 1;
  if (options.headless) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    return "";
  }
  // Left to choose, SDL 1.2 falls back to drawing in the terminal (aalib)
  // when there is no display: X11 is the one display it can open a window on.
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver != nullptr && driver[0] != '\0') return "";
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') return "no display (DISPLAY is not set); --headless plays without one";
  setenv("SDL_VIDEODRIVER", "x11", 1);
  return "";
}

void platform_on_exit(void (*handler)()) { exit_handler = handler; }

void platform_on_notice(void (*show)(const char* text)) {
  notice_handler = show;
  if (show != nullptr && !pending_notice.empty()) show(pending_notice.c_str());
  pending_notice.clear();
}

void platform_block_exit_signals() {
  sigset_t set = exit_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int platform_wait_exit_signal(int timeout_ms) {
  sigset_t set = exit_signals();
  timespec timeout = {timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1'000'000};
  int signal_number = sigtimedwait(&set, nullptr, &timeout);
  return signal_number > 0 ? signal_number : 0;
}

void platform_request_exit(int status) { requested_exit.store(status); }

void platform_lend_window() {
  if (!window_held) return;
  window_held = false;
  window_mutex.unlock();
}

void platform_take_window_back() {
  if (window_held) return;
  window_mutex.lock();
  window_held = true;
}

bool platform_quit_while_lent() {
  if (!window_mutex.try_lock()) return false;
  const bool quit = window_half != nullptr && window_half->quit_queued();
  window_mutex.unlock();
  return quit;
}

void platform_keep_command_line(int argc, char** argv) {
  first_arguments.assign(argv, argv + argc);
  std::error_code error;
  first_directory = std::filesystem::current_path(error).string();
}

void platform_restart(const std::vector<std::string>& extra) {
  std::vector<std::string> arguments = first_arguments;
  if (arguments.empty()) arguments.push_back("qvplay");
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // Nothing of this process may stay open in the next one (the audio device,
  // the game's files).
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(fds)) {
      int fd = std::atoi(entry->d_name);
      if (fd > 2) fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    closedir(fds);
  }
  if (!first_directory.empty() && chdir(first_directory.c_str()) != 0) return;
  execv("/proc/self/exe", argv.data());
}
