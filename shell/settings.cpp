// The settings file: parsing, writing and the file itself.
#include "shell/settings.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>

#include "files/files.h"
#include "game/buttons.h"

namespace {

// Blanks are spaces, tabs and carriage returns, so a line from a file with CRLF endings loses its
// "\r"; an all-blank text gives "".
std::string trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Only plain digits, at most four, reach stoi, so it cannot throw or overflow; signs and inner
// spaces are refused. `value` is written even when it is out of range and false is returned.
bool parse_number(const std::string& text, int low, int high, int& value) {
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::stoi(text);
  return value >= low && value <= high;
}

// Exactly "yes" or "no" in lowercase; on anything else `value` is left as it was.
bool parse_yes_no(const std::string& text, bool& value) {
  if (text == "yes") value = true;
  else if (text == "no") value = false;
  else return false;
  return true;
}

// Each character goes to tolower as unsigned char, so bytes above 127 cannot be negative
// arguments.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The line that says `key`'s value in `settings` ("volume = 80"), or "" when
// `settings` leaves it unset.
std::string setting_line(const settings_t& settings, const std::string& key) {
  // Unset fields (scale 0, a negative fullscreen or smooth) give "", so no line is written or
  // appended for them.
  if (key == "volume") return "volume = " + std::to_string(settings.volume);
  if (key == "mute") return std::string("mute = ") + (settings.mute ? "yes" : "no");
  if (key == "scale") return settings.scale != 0 ? "scale = " + std::to_string(settings.scale) : "";
  if (key == "fullscreen")
    return settings.fullscreen >= 0 ? std::string("fullscreen = ") + (settings.fullscreen ? "yes" : "no") : "";
  if (key == "scaling") return settings.smooth >= 0 ? std::string("scaling = ") + (settings.smooth ? "smooth" : "sharp") : "";
  if (key == "lcd") return std::string("lcd = ") + lcd_level_name(settings.lcd.level);
  if (key == "lcd.contrast") return "lcd.contrast = " + std::to_string(settings.lcd.contrast);
  if (key == "lcd.unlit") return std::string("lcd.unlit = ") + lcd_unlit_name(settings.lcd.unlit);
  // A binding gives "key.BUTTON = k1, k2", or "key.BUTTON =" when it has no keys; a key named by
  // no field or binding gives "".
  std::string line;
  for (const key_binding_t& binding : settings.keys) {
    if ("key." + binding.button != key) continue;
    line = key + " =";  // the last binding of a button is the one that holds
    for (size_t i = 0; i < binding.keys.size(); ++i) line += (i ? ", " : " ") + binding.keys[i];
  }
  return line;
}

// Every key `settings` can say, in the order a new file lists them.
std::vector<std::string> setting_keys(const settings_t& settings) {
  // The fixed keys come first, then each bound button once, in the order of its first binding.
  std::vector<std::string> keys = {"volume", "mute", "scale", "fullscreen", "scaling", "lcd", "lcd.contrast", "lcd.unlit"};
  for (const key_binding_t& binding : settings.keys)
    if (std::find(keys.begin(), keys.end(), "key." + binding.button) == keys.end()) keys.push_back("key." + binding.button);
  return keys;
}

// The key a line sets when the line is usable on its own ("" for comments,
// blank lines and lines settings_parse reports).
std::string usable_key(const std::string& line) {
  // The line is parsed alone, with no check of key names, so a line naming an unknown key still
  // counts; any reported problem makes it unusable.
  std::vector<std::string> problems;
  settings_parse(line, "", problems);
  if (!problems.empty()) return "";
  // The comment is cut before '=' is sought, so an '=' inside a comment names no key.
  std::string text = line.substr(0, line.find('#'));
  const size_t equals = text.find('=');
  return equals == std::string::npos ? "" : trim(text.substr(0, equals));
}

}  // namespace

// Lines are independent: a later line of a key overwrites an earlier one, and a damaged line is
// reported and skipped, leaving the field at its default or its earlier value. Settings are always
// returned, problems or not.
settings_t settings_parse(const std::string& text, const std::string& name, std::vector<std::string>& problems,
                          bool (*known_key)(const std::string&)) {
  settings_t settings;
  // Each key name as bound so far, with its button: one key bound to two
  // buttons would press only one of them.
  std::map<std::string, std::string> bound;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    auto problem = [&](const std::string& what) {
      problems.push_back(name + ":" + std::to_string(number) + ": " + what);
    };
    // A '#' anywhere starts a comment, so no value can hold one.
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
      // Steps of ten from 0 to 100: "85" is refused, and "080" is read as 80.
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
    } else if (key == "lcd") {
      if (const auto level = lcd_level_named(value)) settings.lcd.level = *level;
      else problem("lcd is off, soft or strong");
    } else if (key == "lcd.contrast") {
      int contrast = 0;
      if (!parse_number(value, LCD_CONTRAST_LOW, LCD_CONTRAST_HIGH, contrast))
        problem("lcd.contrast is " + std::to_string(LCD_CONTRAST_LOW) + " to " + std::to_string(LCD_CONTRAST_HIGH));
      else settings.lcd.contrast = contrast;
    } else if (key == "lcd.unlit") {
      if (const auto unlit = lcd_unlit_named(value)) settings.lcd.unlit = *unlit;
      else problem("lcd.unlit is game, on or off");
    } else if (key.rfind("key.", 0) == 0) {
      // A button name holding '+' is refused, so a binding names a single button that
      // game_button_bits knows, with bits that are not zero.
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
      // Keys are separated by commas and empty entries are skipped; the first unknown key drops
      // the whole line, keys before it included.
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
      if (!known) continue;
      // Key names are compared regardless of case. A key already bound to another button is
      // reported, then moved to the later one, and the binding is still kept.
      for (const std::string& name : binding.keys) {
        auto [where, added] = bound.emplace(lower(name), button);
        if (!added && where->second != button)
          problem("the key \"" + name + "\" is bound to " + where->second + " and to " + button);
        where->second = button;
      }
      // Bindings are appended, so a button bound on two lines has two entries; setting_line uses
      // the last.
      settings.keys.push_back(binding);
    } else {
      problem("no setting called \"" + key + "\"");
    }
  }
  return settings;
}

// A new file writes volume and mute always, scale, fullscreen and scaling only when they are set,
// and the key bindings in their order.
std::string settings_format(const settings_t& settings) {
  std::string text = "# qvplay's settings (qvplay --help says what each one does)\n";
  text += "volume = " + std::to_string(settings.volume) + "\n";
  text += std::string("mute = ") + (settings.mute ? "yes" : "no") + "\n";
  if (settings.scale != 0) text += "scale = " + std::to_string(settings.scale) + "\n";
  if (settings.fullscreen >= 0) text += std::string("fullscreen = ") + (settings.fullscreen ? "yes" : "no") + "\n";
  if (settings.smooth >= 0) text += std::string("scaling = ") + (settings.smooth ? "smooth" : "sharp") + "\n";
  // The look's lines once they differ from the default.
  const settings_t plain;
  for (const char* key : {"lcd", "lcd.contrast", "lcd.unlit"})
    if (const std::string line = setting_line(settings, key); line != setting_line(plain, key)) text += line + "\n";
  for (const key_binding_t& binding : settings.keys) {
    text += "key." + binding.button + " =";
    for (size_t i = 0; i < binding.keys.size(); ++i) text += (i ? ", " : " ") + binding.keys[i];
    text += "\n";
  }
  return text;
}

// A missing file is no problem and gives the defaults; any other failed read is reported and also
// gives the defaults, with nothing parsed.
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

// An existing file keeps its own lines, comments and order. For each key, its last usable line is
// replaced only when it means something else, and a key with no line is appended only when it
// differs from the default.
std::string settings_rewrite(const std::string& text, const settings_t& settings) {
  if (text.empty()) return settings_format(settings);
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  std::string appended;
  for (const std::string& key : setting_keys(settings)) {
    const std::string wanted = setting_line(settings, key);
    // The last usable line of the key is the one settings_parse keeps.
    std::string* said = nullptr;
    for (std::string& line : lines)
      if (usable_key(line) == key) said = &line;
    std::vector<std::string> ignored;
    if (said == nullptr) {
      // settings_parse of an empty text gives the defaults, so a key at its default adds no line.
      if (wanted != setting_line(settings_parse("", "", ignored), key)) appended += wanted + "\n";
      continue;
    }
    // A line that already means the wanted value stays byte for byte, spacing and comment
    // included.
    if (setting_line(settings_parse(*said, "", ignored), key) == wanted) continue;
    // The line's own comment and line ending stay.
    const size_t comment = said->find('#');
    std::string kept;
    if (comment != std::string::npos) {
      // The kept part starts at the blanks before '#': "volume = 70   # loud" becomes "volume = 80
      // # loud". A carriage return comes after the comment, so it stays inside that part.
      const size_t value_end = said->find_last_not_of(" \t", comment == 0 ? 0 : comment - 1);
      kept = said->substr(value_end == std::string::npos ? comment : value_end + 1);
    } else if (!said->empty() && said->back() == '\r') {
      kept = "\r";
    }
    *said = wanted + kept;
  }
  std::string rewritten;
  // The lines are joined with "\n", and the last gets one only if the original text ended with
  // one.
  for (size_t i = 0; i < lines.size(); ++i) rewritten += lines[i] + (i + 1 < lines.size() || text.back() == '\n' ? "\n" : "");
  // Appended lines always start on a line of their own.
  if (!appended.empty() && rewritten.back() != '\n') rewritten += "\n";
  return rewritten + appended;
}

bool settings_save(const std::string& path, const settings_t& settings, std::string& problem) {
  // A file that cannot be read as settings (a link, a folder's worth) is
  // replaced by the settings alone: a planted link lends no one's lines.
  std::string text, ignored;
  std::error_code error;
  // Any error from reading is dropped; it only makes the text empty, so the whole file is written
  // from the settings.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error)) ||
      !file_read_whole(path, SETTINGS_SIZE_LIMIT, text, ignored))
    text.clear();
  return file_write_whole(path, settings_rewrite(text, settings), problem);
}

// "return" is shown as "ENTER"; any other name is uppercased byte by byte, so "space" becomes
// "SPACE".
std::string settings_key_cap(const std::string& key_name) {
  std::string cap = key_name == "return" ? "enter" : key_name;
  for (char& c : cap) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return cap;
}
