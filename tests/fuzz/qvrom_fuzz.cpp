// Fuzz target for the ROM container: any bytes either open or are refused,
// and an archive that opens can be walked and searched without reading
// outside what the validation accepted.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rom/qvrom.h"
#include "tests/fuzz/fuzz_check.h"

namespace {


struct walk_t {
  int members = 0;
  unsigned sum = 0;
  std::string first_name;
  std::string last_name;
  uint32_t first_size = 0;
  std::vector<unsigned> sums;  // the running sum after each member
};

walk_t walk;

// Reads every byte the entry refers to, so the sanitizer sees any that lies
// outside the buffer, and writes the two caller words.
int visit(const qvrom_entry_t* entry, qvrom_t*) {
  std::string_view name = qvrom_entry_name(*entry);
  FUZZ_CHECK(!name.empty() && name.size() <= 100);
  for (char c : name) walk.sum += static_cast<uint8_t>(c);
  for (uint32_t i = 0; i < entry->size; ++i) walk.sum += entry->data[i];
  *entry->user1 += 1;
  *entry->user2 = walk.sum;
  walk.sums.push_back(walk.sum);
  if (walk.members++ == 0) {
    walk.first_name = name;
    walk.first_size = entry->size;
  }
  walk.last_name = name;
  return 1;
}

// A second walk finds the words that the first wrote, each member's own:
// the container zeroed them, so every member was counted once.
int revisit(const qvrom_entry_t* entry, qvrom_t*) {
  FUZZ_CHECK(walk.members < static_cast<int>(walk.sums.size()));
  FUZZ_CHECK(*entry->user1 == 1 && *entry->user2 == walk.sums[walk.members]);
  ++walk.members;
  return 1;
}

int stop_at_first(const qvrom_entry_t*, qvrom_t*) { return ++walk.members, 0; }

void exercise(const uint8_t* data, size_t size, uint32_t flags) {
  // An exactly sized heap copy: a read past its end is caught.
  std::vector<uint8_t> buffer(data, data + size);
  qvrom_t rom{};
  int result = qvrom_init(&rom, buffer.data(), buffer.size(), flags);
  FUZZ_CHECK(result == QVROM_OK || result == QVROM_INVALID || result == QVROM_OUT_OF_MEMORY);
  // A copy leaves the caller's bytes alone, opened or not.
  if (flags & QVROM_COPY_DATA) FUZZ_CHECK(size == 0 || std::memcmp(buffer.data(), data, size) == 0);
  if (result != QVROM_OK) return;

  walk = walk_t{};
  rom.iterate(&rom, visit);
  const int members = walk.members;
  walk.members = 0;
  rom.iterate(&rom, revisit);
  FUZZ_CHECK(walk.members == members);

  qvrom_entry_t entry{};
  if (members > 0) {
    // The first member of a name is the one found.
    FUZZ_CHECK(rom.find(&entry, &rom, walk.first_name.c_str()) == QVROM_OK);
    FUZZ_CHECK(qvrom_entry_name(entry) == walk.first_name);
    FUZZ_CHECK(entry.size == walk.first_size);
    FUZZ_CHECK(entry.data == reinterpret_cast<const uint8_t*>(entry.name) + 512);
    FUZZ_CHECK(rom.find(&entry, &rom, walk.last_name.c_str()) == QVROM_OK);
    FUZZ_CHECK(qvrom_entry_name(entry) == walk.last_name);

    walk.members = 0;
    rom.iterate(&rom, stop_at_first);
    FUZZ_CHECK(walk.members == 1);
  }
  FUZZ_CHECK(rom.find(&entry, &rom, "") == QVROM_NOT_FOUND);
  FUZZ_CHECK(rom.find(&entry, &rom, std::string(101, 'a').c_str()) == QVROM_NOT_FOUND);
  if (rom.find(&entry, &rom, "main.bs") == QVROM_OK) FUZZ_CHECK(qvrom_entry_name(entry) == "main.bs");
  qvrom_destroy(&rom);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Both ways of opening on every input, so a crash reproduces from the input alone.
  exercise(data, size, 0);
  exercise(data, size, QVROM_COPY_DATA);
  return 0;
}
