// Small in-memory tar and bzip2 writers for tests: headers are built field by
// field so a test can break exactly the byte it is about.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using bytes_t = std::vector<uint8_t>;

struct tar_member_t {
  std::string name;
  std::string contents;
  // The 12-byte size field as written; empty means eleven octal digits and a NUL.
  std::string size_field;
};

// Appends one header block (name, mode, size, checksum, type '0') and the
// contents padded to whole blocks.
void tar_append(bytes_t& archive, const tar_member_t& member);
// Appends `count` all-zero blocks.
void tar_append_zero_blocks(bytes_t& archive, int count);
// The members followed by the two zero blocks that end an archive.
bytes_t tar_archive(const std::vector<tar_member_t>& members);

bytes_t bzip2_compress(const bytes_t& input);
bytes_t bytes_of(const std::string& text);
void write_file(const std::string& path, const bytes_t& bytes);
bytes_t read_file(const std::string& path);

// Runs a shell command; its exit status and what it wrote to stdout and stderr.
struct run_t {
  int status;
  std::string out;
};
run_t run_command(const std::string& command);
std::string octal_size_field(uint64_t size);
