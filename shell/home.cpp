// The player's share folder and the user's data folder.
#include "shell/home.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A folder counts as the share folder only when it holds both img/menu.png and tahoma.ttf;
// fs::exists with an error code answers false when a path cannot be checked, so an unreadable
// candidate is passed over.
bool has_menu_files(const fs::path& folder) {
  std::error_code error;
  return fs::exists(folder / "img" / "menu.png", error) && fs::exists(folder / "tahoma.ttf", error);
}

}  // namespace

// A directory is a run directory when a roms/ folder is in it; a file named roms, or a path that
// cannot be checked, answers false.
bool home_is_run_directory(const std::string& directory) {
  std::error_code error;
  return fs::is_directory(fs::path(directory) / "roms", error);
}

std::string home_share_folder() {
  std::error_code error;
  // The running program's own path; when the link cannot be read, only the two built-in folders
  // below are tried.
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  std::vector<fs::path> candidates;
  if (!error) {
    candidates.push_back(program.parent_path() / ".." / "share" / "qvplay");  // installed
    candidates.push_back(program.parent_path());                           // a folder of its own
  }
  candidates.push_back(QVPLAY_SHARE_DIR);  // where `make install` puts it
  candidates.push_back(QVPLAY_RUN_DIR);    // the build's run directory
  // The first candidate with the menu's files wins, in the order pushed; "" when none has them,
  // which home_data_folder takes as having no share folder.
  for (const fs::path& candidate : candidates)
    if (has_menu_files(candidate)) return fs::weakly_canonical(candidate, error).string();
  return "";
}

std::string home_data_folder(const std::string& share, std::string& problem) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  fs::path data;
  // XDG_DATA_HOME is used only when it is an absolute path, HOME likewise; a relative or empty
  // value counts as unset.
  if (xdg != nullptr && xdg[0] == '/') data = fs::path(xdg) / "qvplay";
  else if (home != nullptr && home[0] == '/') data = fs::path(home) / ".local" / "share" / "qvplay";
  else {
    problem = "neither XDG_DATA_HOME nor HOME says where the user's data goes";
    return "";
  }
  std::error_code error;
  // Decided before the folders are made: a missing roms/ marks the first start, the only time the
  // bundled games are copied.
  const bool first_start = !fs::exists(data / "roms", error);
  fs::create_directories(data / "roms", error);
  fs::create_directories(data / "high", error);
  if (error) {
    problem = "cannot make " + data.string() + ": " + error.message();
    return "";
  }
  // Without a share folder the data folder is returned bare, with neither the menu's files nor the
  // bundled games.
  if (share.empty()) return data.string();
  // The menu's files wherever they are missing, and the bundled games once.
  for (const char* item : {"img", "snd", "tahoma.ttf"}) {
    // An item already present is left alone, so a changed image, sound or font stays; a missing
    // folder is copied whole.
    if (fs::exists(data / item, error)) continue;
    fs::copy(fs::path(share) / item, data / item, fs::copy_options::recursive, error);
    if (error) {
      problem = "cannot copy " + (fs::path(share) / item).string() + " to " + data.string() + ": " + error.message();
      return "";
    }
  }
  // Each bundled game is copied unless a file of that name is already in roms/.
  if (first_start)
    for (const auto& entry : fs::directory_iterator(fs::path(share) / "roms", error))
      fs::copy_file(entry.path(), data / "roms" / entry.path().filename(), fs::copy_options::skip_existing, error);
  return data.string();
}
