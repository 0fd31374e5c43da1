// Fuzz target for high-score files: any file loads, and the store then
// answers lookups and takes new values without touching memory beyond it.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/value_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/value_file_fuzz_" + std::to_string(getpid()) + ".sco";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  vdLoadHighscore(path.c_str());

  uint8_t type = 0;
  const uint8_t* record = qvlua_value_record();
  // Look up every key the file holds, and a few that it may not.
  for (int entry = 0; entry < VALUE_STORE_ENTRIES; ++entry) {
    char key[32];
    std::memcpy(key, record + 8 + 32 * entry, 31);
    key[31] = 0;
    if (const char* value = qvlua_load_value(nullptr, key, &type)) (void)std::strlen(value);
  }
  qvlua_save_value(nullptr, "score", "12345", VALUE_NUMBER);
  qvlua_save_value(nullptr, std::string(40, 'k').c_str(), std::string(100, 'v').c_str(), VALUE_STRING);
  const char* value = qvlua_load_value(nullptr, "score", &type);
  if (value != nullptr && std::strlen(value) > 63) __builtin_trap();
  return 0;
}
