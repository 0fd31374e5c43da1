// Reading the table of the bundled games' screens.
#include "tests/support/golden.h"

#include <fstream>
#include <sstream>

// A file that does not open gives no rows. Each field runs to the next tab, and a tick that is not
// a number makes stoull throw.
std::vector<golden_row_t> golden_rows(const std::filesystem::path& folder, const char* name) {
  std::ifstream table(folder / name);
  // Only a table named exactly "screens.tsv" lacks the look column; any other name reads a look
  // between tick and hash.
  const bool with_look = std::string(name) != "screens.tsv";
  std::vector<golden_row_t> rows;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    golden_row_t row;
    std::string tick;
    std::getline(fields, row.game, '\t');
    std::getline(fields, row.input, '\t');
    std::getline(fields, tick, '\t');
    if (with_look) std::getline(fields, row.look, '\t');
    std::getline(fields, row.hash, '\t');
    row.tick = std::stoull(tick);
    rows.push_back(row);
  }
  return rows;
}
