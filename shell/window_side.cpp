// Loading the player's modules (shell/window_side.h): the window's when a
// window is to open, the menu's when the window first needs it.
#include "shell/window_side.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

const window_side_t* loaded = nullptr;

// Where a module may be, in the order it is looked for: beside the program
// (but for a packaged player), then where it is installed, relative to the
// program's folder (QVPLAY_MODULE_FROM_PROGRAM).
std::vector<fs::path> module_places(const char* file) {
  std::error_code error;
  const fs::path folder = fs::read_symlink("/proc/self/exe", error).parent_path();
  std::vector<fs::path> places;
#ifndef QVPLAY_PACKAGED
  places.push_back(folder / file);
#endif
  places.push_back((folder / QVPLAY_MODULE_FROM_PROGRAM / file).lexically_normal());
  return places;
}

}  // namespace

void* shell_load_module(const char* file, bool global, std::string& problem) {
  const std::vector<fs::path> places = module_places(file);
  std::error_code error;
  fs::path path;
  for (const fs::path& place : places) {
    if (!fs::exists(place, error)) continue;
    path = place;
    break;
  }
  if (path.empty()) {
    problem = "cannot load " + places.back().string() + ": there is no such file";
    return nullptr;
  }
  // Every symbol bound now: a module that does not fit the program fails
  // here, not in the middle of a game.
  void* module = dlopen(path.c_str(), RTLD_NOW | (global ? RTLD_GLOBAL : RTLD_LOCAL));
  if (module == nullptr) problem = "cannot load " + path.string() + ": " + dlerror();
  return module;
}

bool window_side_load(std::string& problem) {
  if (loaded != nullptr) return true;
  // The menu's module takes the window's symbols.
  void* module = shell_load_module("qvplay_window.so", true, problem);
  if (module == nullptr) return false;
  loaded = static_cast<const window_side_t*>(dlsym(module, QVPLAY_WINDOW_SIDE_SYMBOL));
  if (loaded == nullptr) problem = "the window's module has no " QVPLAY_WINDOW_SIDE_SYMBOL;
  return loaded != nullptr;
}

const window_side_t* window_side() { return loaded; }
