// Test helpers that write tar archives and bzip2 streams in memory.
#include "tests/support/tar_builder.h"

#include <bzlib.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

// Eleven zero-padded octal digits and a NUL, 12 bytes in all. For example, 512 gives "00000001000"
// and a NUL.
std::string octal_size_field(uint64_t size) {
  char field[13];
  std::snprintf(field, sizeof field, "%011llo", static_cast<unsigned long long>(size));
  return std::string(field, 11) + '\0';
}

// The offsets are name 0 (cut to 100 bytes), mode 100, uid 108, gid 116, size 124, mtime 136,
// checksum 148 and type 156. The checksum is the sum of all 512 bytes with its own field taken as
// eight spaces.
void tar_append(bytes_t& archive, const tar_member_t& member) {
  uint8_t header[512] = {};
  std::memcpy(header, member.name.data(), std::min<size_t>(member.name.size(), 100));
  std::memcpy(header + 100, "0000644", 8);
  std::memcpy(header + 108, "0000000", 8);
  std::memcpy(header + 116, "0000000", 8);
  std::string size_field = member.size_field.empty() ? octal_size_field(member.contents.size())
                                                     : member.size_field;
  // A test's own size field lets it write a bad size; at most 12 bytes are copied.
  std::memcpy(header + 124, size_field.data(), std::min<size_t>(size_field.size(), 12));
  std::memcpy(header + 136, "00000000000", 12);
  header[156] = '0';
  std::memset(header + 148, ' ', 8);
  unsigned checksum = 0;
  for (uint8_t byte : header) checksum += byte;
  // Six octal digits and a NUL fill bytes 148 to 154; byte 155 stays a space.
  std::snprintf(reinterpret_cast<char*>(header + 148), 8, "%06o", checksum);
  archive.insert(archive.end(), header, header + 512);
  archive.insert(archive.end(), member.contents.begin(), member.contents.end());
  // The padding goes up to a whole block. For example, 700 bytes get (512 - 188) % 512 = 324
  // zeros, and empty contents get none.
  archive.resize(archive.size() + (512 - member.contents.size() % 512) % 512, 0);
}

void tar_append_zero_blocks(bytes_t& archive, int count) {
  archive.resize(archive.size() + 512 * static_cast<size_t>(count), 0);
}

bytes_t tar_archive(const std::vector<tar_member_t>& members) {
  bytes_t archive;
  for (const auto& member : members) tar_append(archive, member);
  tar_append_zero_blocks(archive, 2);
  return archive;
}

// The output has room for input that does not shrink: its size plus 1% plus 600 bytes. `length`
// passes in the capacity and comes back as the written size, which the resize keeps. 9 is the
// block size; verbosity and work factor are 0.
bytes_t bzip2_compress(const bytes_t& input) {
  bytes_t output(input.size() + input.size() / 100 + 600 + 1);
  unsigned int length = static_cast<unsigned int>(output.size());
  int result = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(output.data()), &length,
                                        const_cast<char*>(reinterpret_cast<const char*>(input.data())),
                                        static_cast<unsigned int>(input.size()), 9, 0, 0);
  if (result != BZ_OK) throw std::runtime_error("bzip2 compression failed");
  output.resize(length);
  return output;
}

bytes_t bytes_of(const std::string& text) { return bytes_t(text.begin(), text.end()); }

// A path that does not open writes nothing and reports nothing.
void write_file(const std::string& path, const bytes_t& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A missing file reads as no bytes.
bytes_t read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return bytes_t(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

run_t run_command(const std::string& command) {
  // stderr is merged into the captured output; popen runs the text through the shell.
  std::string redirected = command + " 2>&1";
  FILE* pipe = popen(redirected.c_str(), "r");
  run_t run{-1, ""};
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer;
  size_t length;
  while ((length = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.out.append(buffer.data(), length);
  int status = pclose(pipe);
  // -1 when popen failed or the command did not exit normally, for example when it was killed by a
  // signal.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}
