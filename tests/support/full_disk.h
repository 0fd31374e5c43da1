// Full disks for tests, two ways: a file size limit on the process that
// writes (RLIMIT_FSIZE with SIGXFSZ ignored, so a write fails with EFBIG),
// and a real small file system, a tmpfs filled to the brim, where this
// process may mount one (as root).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

// Runs `body` in a child process whose files may not grow past `bytes`;
// the child's exit status (body's result), or -1.
int in_child_with_file_limit(uint64_t bytes, const std::function<int()>& body);
// `command`, for run_command, with its files limited to `bytes`.
std::string with_file_limit(uint64_t bytes, const std::string& command);

// A tmpfs of `bytes` mounted on `folder` (made when missing) while it lives.
struct small_disk_t {
  std::filesystem::path folder;
  bool mounted = false;

  small_disk_t(const std::filesystem::path& folder, uint64_t bytes);
  small_disk_t(const small_disk_t&) = delete;
  small_disk_t& operator=(const small_disk_t&) = delete;
  ~small_disk_t();
  // Takes every block left with a file named "filler".
  void fill() const;
};
