// qvr: inspects ROM files for game authors: lists, checks and extracts members.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "rom/qvrom.h"
#include "rom/rom_file.h"

namespace {

constexpr int EXIT_USAGE = 1;
constexpr int EXIT_UNREADABLE = 1;
constexpr int EXIT_INVALID = 2;
constexpr int EXIT_NOT_FOUND = 3;

const char USAGE[] =
    "usage: qvr VERB ARGUMENTS\n"
    "\n"
    "  qvr ls ROM            list the members: size in bytes, a tab, the name\n"
    "  qvr check ROM         read the ROM as the player does and say whether it opens, and why not\n"
    "  qvr cat ROM MEMBER    write a member's bytes to standard output\n"
    "\n"
    "Exit status: 0 success, 1 unreadable file or bad usage, 2 invalid ROM, 3 member not found.\n";

// A ROM file opened as the player opens it; closes the handle when done.
struct opened_rom_t {
  std::vector<uint8_t> image;
  qvrom_t rom{};
  qvrom_load_t load;

  explicit opened_rom_t(const char* path) { load = qvrom_load_file(&rom, path, image); }
  ~opened_rom_t() {
    if (load.result == QVROM_OK) qvrom_destroy(&rom);
  }
  opened_rom_t(const opened_rom_t&) = delete;
  opened_rom_t& operator=(const opened_rom_t&) = delete;
};

// Reports why `path` did not open and returns the exit status; 0 when it did.
int refuse_unless_open(const opened_rom_t& opened, const char* path) {
  if (!opened.load.file_opened) {
    std::fprintf(stderr, "qvr: %s\n", opened.load.problem.c_str());
    return EXIT_UNREADABLE;
  }
  if (opened.load.result != QVROM_OK) {
    std::fprintf(stderr, "qvr: %s: %s: %s\n", path, qvrom_error_message(opened.load.result),
                 opened.load.problem.c_str());
    return EXIT_INVALID;
  }
  return 0;
}

int print_member(const qvrom_entry_t* entry, qvrom_t*) {
  std::string_view name = qvrom_entry_name(*entry);
  std::printf("%u\t%.*s\n", entry->size, static_cast<int>(name.size()), name.data());
  return 1;
}

int verb_ls(const char* path) {
  opened_rom_t opened(path);
  if (int status = refuse_unless_open(opened, path)) return status;
  opened.rom.iterate(&opened.rom, print_member);
  return 0;
}

int verb_check(const char* path) {
  opened_rom_t opened(path);
  if (!opened.load.file_opened) return refuse_unless_open(opened, path);
  std::printf("%s\n", qvrom_error_message(opened.load.result));
  if (!opened.load.problem.empty()) {
    if (opened.load.result == QVROM_OK)
      std::printf("warning: %s; the %zu bytes read before it open as a ROM\n", opened.load.problem.c_str(),
                  opened.load.size);
    else
      std::printf("%s\n", opened.load.problem.c_str());
  }
  return opened.load.result == QVROM_OK ? 0 : EXIT_INVALID;
}

int verb_cat(const char* path, const char* member) {
  opened_rom_t opened(path);
  if (int status = refuse_unless_open(opened, path)) return status;
  qvrom_entry_t entry;
  int result = opened.rom.find(&entry, &opened.rom, member);
  if (result != QVROM_OK) {
    std::fprintf(stderr, "%s\n", qvrom_error_message(result));
    return EXIT_NOT_FOUND;
  }
  if (std::fwrite(entry.data, 1, entry.size, stdout) != entry.size || std::fflush(stdout) != 0) {
    std::perror("qvr: writing standard output");
    return EXIT_UNREADABLE;
  }
  return 0;
}

int usage(FILE* out, int status) {
  std::fputs(USAGE, out);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) return usage(stderr, EXIT_USAGE);
  std::string_view verb = args[0];
  if (verb == "--help" || verb == "-h" || verb == "help") return usage(stdout, 0);
  if (verb == "ls" && args.size() == 2) return verb_ls(argv[2]);
  if (verb == "check" && args.size() == 2) return verb_check(argv[2]);
  if (verb == "cat" && args.size() == 3) return verb_cat(argv[2], argv[3]);
  std::fprintf(stderr, "qvr: unknown verb or wrong arguments: %s\n", std::string(verb).c_str());
  return usage(stderr, EXIT_USAGE);
}
