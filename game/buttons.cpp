// The buttons' names, as input files, records and settings write them.
#include "game/buttons.h"

#include <algorithm>
#include <cctype>
#include <iterator>

// Splits the text at each '+' and looks every piece up in BUTTON_NAMES, ORing its bit in, so "l+L"
// gives PSP_LTRIGGER once. An empty piece matches no name, so "", "cross+" and "+cross" are
// refused. Only "-" alone means no buttons.
bool game_button_bits(std::string_view names, uint32_t& bits) {
  bits = 0;
  if (names == "-") return true;
  size_t start = 0;
  for (;;) {
    const size_t end = names.find('+', start);
    const std::string_view name = names.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Only the text's characters are lowered, which works because the table's names are all
    // lowercase; the lengths must match too, so "cro" does not find "cross".
    const button_name_t* found = std::find_if(std::begin(BUTTON_NAMES), std::end(BUTTON_NAMES), [&](const button_name_t& b) {
      return std::equal(name.begin(), name.end(), b.name, b.name + std::char_traits<char>::length(b.name),
                        [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == y; });
    });
    if (found == std::end(BUTTON_NAMES)) return false;
    bits |= found->bit;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// Names come in BUTTON_NAMES order, not bit order: PSP_CROSS|PSP_UP gives "up+cross". Bits outside
// the table are dropped, so parsing the result gives back only the known bits.
std::string game_button_names(uint32_t bits) {
  std::string names;
  for (const button_name_t& b : BUTTON_NAMES)
    if (bits & b.bit) names += (names.empty() ? "" : "+") + std::string(b.name);
  return names.empty() ? "-" : names;
}
