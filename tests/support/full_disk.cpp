// Full disks for tests: a file size limit, or a small tmpfs filled up.
#include "tests/support/full_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <vector>

int in_child_with_file_limit(uint64_t bytes, const std::function<int()>& body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    _exit(body());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string with_file_limit(uint64_t bytes, const std::string& command) {
  // An ignored signal stays ignored through exec.
  return "(trap '' XFSZ; exec prlimit --fsize=" + std::to_string(bytes) + " -- " + command + ")";
}

small_disk_t::small_disk_t(const std::filesystem::path& folder, uint64_t bytes) : folder(folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const std::string options = "size=" + std::to_string(bytes);
  mounted = mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

small_disk_t::~small_disk_t() {
  if (mounted) umount(folder.c_str());
}

void small_disk_t::fill() const {
  const int fd = open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::vector<char> block(4096, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  // A last partial block where a whole one no longer fits.
  while (write(fd, block.data(), 1) > 0) {
  }
  close(fd);
}
