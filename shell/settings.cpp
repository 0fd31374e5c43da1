// The settings file: parsing, writing and the file itself.
#include "shell/settings.h"

#include <sstream>

#include "files/files.h"
#include "game/buttons.h"

namespace {

std::string trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool parse_number(const std::string& text, int low, int high, int& value) {
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::stoi(text);
  return value >= low && value <= high;
}

bool parse_yes_no(const std::string& text, bool& value) {
  if (text == "yes") value = true;
  else if (text == "no") value = false;
  else return false;
  return true;
}

}  // namespace

settings_t settings_parse(const std::string& text, const std::string& name, std::vector<std::string>& problems,
                          bool (*known_key)(const std::string&)) {
  settings_t settings;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    auto problem = [&](const std::string& what) {
      problems.push_back(name + ":" + std::to_string(number) + ": " + what);
    };
    const size_t comment = line.find('#');
    if (comment != std::string::npos) line.erase(comment);
    line = trim(line);
    if (line.empty()) continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) {
      problem("not KEY = VALUE");
      continue;
    }
    const std::string key = trim(line.substr(0, equals)), value = trim(line.substr(equals + 1));
    bool yes = false;
    if (key == "volume") {
      int volume = 0;
      if (!parse_number(value, 0, 100, volume) || volume % 10 != 0) problem("volume is 0 to 100 in steps of 10");
      else settings.volume = volume;
    } else if (key == "mute") {
      if (!parse_yes_no(value, yes)) problem("mute is yes or no");
      else settings.mute = yes;
    } else if (key == "scale") {
      int scale = 0;
      if (!parse_number(value, 1, 8, scale)) problem("scale is 1 to 8");
      else settings.scale = scale;
    } else if (key == "fullscreen") {
      if (!parse_yes_no(value, yes)) problem("fullscreen is yes or no");
      else settings.fullscreen = yes ? 1 : 0;
    } else if (key == "scaling") {
      if (value == "sharp") settings.smooth = 0;
      else if (value == "smooth") settings.smooth = 1;
      else problem("scaling is sharp or smooth");
    } else if (key.rfind("key.", 0) == 0) {
      const std::string button = key.substr(4);
      uint32_t bits = 0;
      if (button.find('+') != std::string::npos || !game_button_bits(button, bits) || bits == 0) {
        problem("no button called \"" + button + "\"");
        continue;
      }
      key_binding_t binding{button, {}};
      std::istringstream names(value);
      std::string one;
      bool known = true;
      while (std::getline(names, one, ',')) {
        one = trim(one);
        if (one.empty()) continue;
        if (known_key != nullptr && !known_key(one)) {
          problem("no key called \"" + one + "\"");
          known = false;
          break;
        }
        binding.keys.push_back(one);
      }
      if (known) settings.keys.push_back(binding);
    } else {
      problem("no setting called \"" + key + "\"");
    }
  }
  return settings;
}

std::string settings_format(const settings_t& settings) {
  std::string text = "# qvplay's settings (qvplay --help says what each one does)\n";
  text += "volume = " + std::to_string(settings.volume) + "\n";
  text += std::string("mute = ") + (settings.mute ? "yes" : "no") + "\n";
  if (settings.scale != 0) text += "scale = " + std::to_string(settings.scale) + "\n";
  if (settings.fullscreen >= 0) text += std::string("fullscreen = ") + (settings.fullscreen ? "yes" : "no") + "\n";
  if (settings.smooth >= 0) text += std::string("scaling = ") + (settings.smooth ? "smooth" : "sharp") + "\n";
  for (const key_binding_t& binding : settings.keys) {
    text += "key." + binding.button + " =";
    for (size_t i = 0; i < binding.keys.size(); ++i) text += (i ? ", " : " ") + binding.keys[i];
    text += "\n";
  }
  return text;
}

settings_t settings_load(const std::string& path, std::vector<std::string>& problems,
                         bool (*known_key)(const std::string&)) {
  std::string text, problem;
  bool missing = false;
  if (!file_read_whole(path, SETTINGS_SIZE_LIMIT, text, problem, &missing)) {
    if (!missing) problems.push_back(problem);
    return settings_t{};
  }
  return settings_parse(text, path, problems, known_key);
}

bool settings_save(const std::string& path, const settings_t& settings) {
  std::string problem;
  return file_write_whole(path, settings_format(settings), problem);
}
