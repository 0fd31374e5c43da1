// Loading the window's module (shell/window_side.h) when a window is to open.
#include "shell/window_side.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char MODULE_FILE[] = "qvplay_window.so";
const window_side_t* loaded = nullptr;

// Where the module may be, in the order it is looked for: where it is
// installed, relative to the program's folder (QVPLAY_MODULE_FROM_PROGRAM),
// and, but for a packaged player, first beside the program (the build tree).
std::vector<fs::path> module_places() {
  std::error_code error;
  const fs::path folder = fs::read_symlink("/proc/self/exe", error).parent_path();
  std::vector<fs::path> places;
#ifndef QVPLAY_PACKAGED
  places.push_back(folder / MODULE_FILE);
#endif
  places.push_back(folder / QVPLAY_MODULE_FROM_PROGRAM / MODULE_FILE);
  return places;
}

}  // namespace

bool window_side_load(std::string& problem) {
  if (loaded != nullptr) return true;
  const std::vector<fs::path> places = module_places();
  fs::path path = places.back();
  std::error_code error;
  for (const fs::path& place : places) {
    if (!fs::exists(place, error)) continue;
    path = place.lexically_normal();
    break;
  }
  if (!fs::exists(path, error)) {
    problem = "cannot load " + path.lexically_normal().string() + ": there is no such file";
    return false;
  }
  // Every symbol bound now: a module that does not fit the program fails
  // here, not in the middle of a game.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  const char* why = module == nullptr ? dlerror() : nullptr;
  if (module != nullptr) loaded = static_cast<const window_side_t*>(dlsym(module, QVPLAY_WINDOW_SIDE_SYMBOL));
  if (module != nullptr && loaded == nullptr) why = "it has no " QVPLAY_WINDOW_SIDE_SYMBOL;
  if (loaded != nullptr) return true;
  problem = "cannot load " + path.string() + ": " + (why != nullptr ? why : "unknown error");
  return false;
}

const window_side_t* window_side() { return loaded; }
