// The player's share folder and the user's data folder.
#include "files/home.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "files/files.h"

namespace fs = std::filesystem;

namespace {

// The menu's font is the one file of the share folder copied alone.
constexpr uint64_t MENU_FILE_LIMIT = 64u << 20;

bool has_menu_files(const fs::path& folder) {
  std::error_code error;
  return fs::exists(folder / "img" / "menu.png", error) && fs::exists(folder / "tahoma.ttf", error);
}

// Each failure is told: a later success never hides an earlier one.
void note_failure(std::string& problems, const std::string& problem) {
  problems += (problems.empty() ? "" : "; ") + problem;
}

// Copies `from` (a file, or what a folder holds) into `into`, a place of our
// own that becomes `shown`.
bool copy_into(const fs::path& from, const fs::path& into, const fs::path& shown, std::string& problems) {
  std::error_code error;
  fs::copy(from, into, fs::copy_options::recursive, error);
  if (error) note_failure(problems, "cannot copy " + from.string() + " to " + shown.string() + ": " + error.message());
  return !error;
}

// `from` (a file or a folder) copied to `to`, which appears whole or not at all.
bool copy_whole(const fs::path& from, const fs::path& to, std::string& problems) {
  std::error_code error;
  if (fs::is_directory(from, error)) {
    folder_writer_t folder;
    if (!folder_begin(folder, to.string())) {
      note_failure(problems, folder.problem);
      return false;
    }
    if (!copy_into(from, folder.temporary, to, problems)) return false;
    if (!folder_finish(folder)) note_failure(problems, folder.problem);
    return folder.problem.empty();
  }
  std::vector<uint8_t> bytes;
  std::string problem;
  if (file_read_whole(from.string(), MENU_FILE_LIMIT, bytes, problem) && file_write_whole(to.string(), bytes, problem))
    return true;
  note_failure(problems, problem);
  return false;
}

// The bundled games, when the share folder has any.
bool share_has_games(const fs::path& share) {
  std::error_code error;
  return fs::is_directory(share / "roms", error) && !fs::is_empty(share / "roms", error);
}

// The list of the bundled games already offered, one name a line, so that
// an update brings only the new ones and a game the player removed stays
// removed.
constexpr const char* OFFERED_LIST = "bundled.txt";

std::vector<std::string> bundled_games(const fs::path& share) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator entry(share / "roms", error), end; !error && entry != end; entry.increment(error))
    names.push_back(entry->path().filename().string());
  return names;
}

std::vector<std::string> read_offered(const fs::path& data) {
  std::string text, problem;
  std::vector<std::string> names;
  if (!file_read_whole((data / OFFERED_LIST).string(), MENU_FILE_LIMIT, text, problem)) return names;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) names.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

bool write_offered(const fs::path& data, const fs::path& shown, const std::vector<std::string>& names,
                   std::string& problems) {
  std::string text, problem;
  for (const std::string& name : names) text += name + "\n";
  if (file_write_whole((data / OFFERED_LIST).string(), text, problem)) return true;
  note_failure(problems, "cannot write " + (shown / OFFERED_LIST).string() + ": " + problem);
  return false;
}

// The first start's data folder, made whole beside its place and moved there
// complete: a start that fails leaves none, and the next start tries again.
bool make_data_folder(const fs::path& data, const fs::path& share, std::string& problems) {
  folder_writer_t folder;
  if (!folder_begin(folder, data.string())) {
    note_failure(problems, folder.problem);
    return false;
  }
  const fs::path made = folder.temporary;
  std::error_code error;
  for (const char* sub : {"roms", "high"})
    if (!fs::create_directory(made / sub, error))
      note_failure(problems, "cannot make " + (data / sub).string() + ": " + error.message());
  if (!share.empty() && problems.empty()) {
    for (const char* item : {"img", "snd", "tahoma.ttf"})
      if (!copy_into(share / item, made / item, data / item, problems)) break;
    if (problems.empty() && share_has_games(share)) copy_into(share / "roms", made / "roms", data / "roms", problems);
    if (problems.empty()) write_offered(made, data, bundled_games(share), problems);
  }
  if (!problems.empty()) return false;
  if (!folder_finish(folder)) note_failure(problems, folder.problem);
  return problems.empty();
}

// An existing data folder's sub-folder, made when missing.
bool ensure_folder(const fs::path& folder, std::string& problems) {
  std::error_code error;
  if (fs::is_directory(folder, error) || fs::create_directory(folder, error)) return true;
  note_failure(problems, "cannot make " + folder.string() + ": " + error.message());
  return false;
}

}  // namespace

bool home_is_run_directory(const std::string& directory) {
  std::error_code error;
  return fs::is_directory(fs::path(directory) / "roms", error);
}

std::string home_share_folder() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  std::vector<fs::path> candidates;
  if (!error) {
    candidates.push_back(program.parent_path() / ".." / "share" / "qvplay");  // installed
    candidates.push_back(program.parent_path());                           // a folder of its own
  }
  candidates.push_back(QVPLAY_SHARE_DIR);  // where `make install` puts it
#ifdef QVPLAY_RUN_DIR
  candidates.push_back(QVPLAY_RUN_DIR);  // the build's run directory (not in a package)
#endif
  for (const fs::path& candidate : candidates)
    if (has_menu_files(candidate)) return fs::weakly_canonical(candidate, error).string();
  return "";
}

std::string home_data_folder(const std::string& share, std::string& problem) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  fs::path data;
  if (xdg != nullptr && xdg[0] == '/') data = fs::path(xdg) / "qvplay";
  else if (home != nullptr && home[0] == '/') data = fs::path(home) / ".local" / "share" / "qvplay";
  else {
    problem = "neither XDG_DATA_HOME nor HOME says where the user's data goes";
    return "";
  }
  std::error_code error;
  std::string problems;
  if (!fs::exists(fs::symlink_status(data, error))) {
    if (!make_data_folder(data, share, problems)) problem = problems;
    return problems.empty() ? data.string() : "";
  }
  // Made before: whatever it lacks, as the first start would have made it.
  const bool has_roms = ensure_folder(data / "roms", problems);
  ensure_folder(data / "high", problems);
  if (!share.empty()) {
    for (const char* item : {"img", "snd", "tahoma.ttf"})
      if (!fs::exists(fs::symlink_status(data / item, error)))
        copy_whole(fs::path(share) / item, data / item, problems);
    // The bundled games whenever there are none; else the bundled games this
    // folder was never offered (a newer player's), each copied whole beside
    // the user's files, which are never written over.
    if (has_roms && fs::is_empty(data / "roms", error) && share_has_games(share)) {
      folder_writer_t roms;
      if (!folder_begin(roms, (data / "roms").string())) note_failure(problems, roms.problem);
      else if (copy_into(fs::path(share) / "roms", roms.temporary, data / "roms", problems) && !folder_finish(roms))
        note_failure(problems, roms.problem);
      if (problems.empty()) write_offered(data, data, bundled_games(share), problems);
    } else if (has_roms) {
      const std::vector<std::string> bundled = bundled_games(share);
      // A folder made before the list was kept: what it has is what it was
      // offered.
      if (!fs::exists(fs::symlink_status(data / OFFERED_LIST, error))) {
        write_offered(data, data, bundled, problems);
      } else {
        std::vector<std::string> offered = read_offered(data);
        const size_t known = offered.size();
        for (const std::string& name : bundled) {
          if (std::find(offered.begin(), offered.end(), name) != offered.end()) continue;
          if (!fs::exists(fs::symlink_status(data / "roms" / name, error)) &&
              !copy_whole(fs::path(share) / "roms" / name, data / "roms" / name, problems))
            continue;
          offered.push_back(name);
        }
        if (offered.size() != known) write_offered(data, data, offered, problems);
      }
    }
  }
  if (!problems.empty()) {
    problem = problems;
    return "";
  }
  return data.string();
}

std::string home_large_picture_path(const std::string& name) {
  return "img/" + name.substr(0, name.size() >= 3 ? name.size() - 3 : 0) + "jpg";
}

std::string home_small_picture_path(const std::string& name) {
  return "img/" + name.substr(0, name.size() >= 4 ? name.size() - 4 : 0) + "_mini.png";
}
