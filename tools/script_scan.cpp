// The names in a game's Lua source: a small lexer of Lua 5.3, and over its
// tokens the chains of operands joined with "..", the functions that build
// names from their parameters, and the calls that give them arguments. It
// judges no syntax (qvr compiles the scripts for that): what it does not
// understand it takes as a hole.
#include "tools/script_scan.h"

#include <algorithm>
#include <array>

namespace {

struct token_t {
  enum kind_t { name, keyword, string, long_string, number, symbol, end } kind;
  std::string text;  // a string's contents as written
  int line;
};

constexpr std::array<const char*, 22> KEYWORDS = {"and", "break", "do", "else", "elseif", "end", "false", "for",
                                                  "function", "goto", "if", "in", "local", "nil", "not", "or",
                                                  "repeat", "return", "then", "true", "until", "while"};

bool is_keyword(std::string_view word) {
  return std::any_of(KEYWORDS.begin(), KEYWORDS.end(), [&](const char* keyword) { return word == keyword; });
}

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_char(char c) { return is_name_start(c) || is_digit(c); }
// The letter before a number's exponent, after which a sign belongs to the number.
bool is_exponent(char c) { return c == 'e' || c == 'E' || c == 'p' || c == 'P'; }

// The names a "-- qvr: ignore NAME..." comment lists.
void read_directive(std::string_view comment, std::vector<std::string>& ignored) {
  auto skip_blanks = [&] {
    while (!comment.empty() && (comment.front() == ' ' || comment.front() == '\t')) comment.remove_prefix(1);
  };
  skip_blanks();
  if (comment.substr(0, 4) != "qvr:") return;
  comment.remove_prefix(4);
  skip_blanks();
  if (comment.substr(0, 6) != "ignore" || comment.size() == 6 || (comment[6] != ' ' && comment[6] != '\t')) return;
  comment.remove_prefix(6);
  size_t start = 0;
  while (start < comment.size()) {
    const size_t end = std::min(comment.find_first_of(" \t\r\n,", start), comment.size());
    if (end > start) ignored.emplace_back(comment.substr(start, end - start));
    start = end + 1;
  }
}

class lexer_t {
 public:
  explicit lexer_t(std::string_view source) : source_(source) {}

  std::vector<token_t> tokens(std::vector<std::string>& ignored) {
    std::vector<token_t> tokens;
    while (i_ < source_.size()) {
      const char c = source_[i_];
      if (c == '\n') {
        ++line_, ++i_;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++i_;
      } else if (source_.substr(i_, 2) == "--") {
        i_ += 2;
        std::string_view text;
        if (!long_bracket(text)) {
          const size_t stop = std::min(source_.find('\n', i_), source_.size());
          text = source_.substr(i_, stop - i_);
          i_ = stop;
        }
        read_directive(text, ignored);
      } else if (c == '[' && (source_.substr(i_, 2) == "[[" || source_.substr(i_, 2) == "[=")) {
        const int line = line_;
        std::string_view text;
        if (long_bracket(text)) tokens.push_back({token_t::long_string, std::string(text), line});
        else tokens.push_back({token_t::symbol, "[", line}), ++i_;
      } else if (c == '"' || c == '\'') {
        tokens.push_back({token_t::string, quoted(c), line_});
      } else if (is_name_start(c)) {
        size_t j = i_;
        while (j < source_.size() && is_name_char(source_[j])) ++j;
        const std::string word(source_.substr(i_, j - i_));
        tokens.push_back({is_keyword(word) ? token_t::keyword : token_t::name, word, line_});
        i_ = j;
      } else if (is_digit(c) || (c == '.' && i_ + 1 < source_.size() && is_digit(source_[i_ + 1]))) {
        size_t j = i_ + 1;
        while (j < source_.size() &&
               (is_name_char(source_[j]) || source_[j] == '.' || ((source_[j] == '+' || source_[j] == '-') && is_exponent(source_[j - 1]))))
          ++j;
        tokens.push_back({token_t::number, std::string(source_.substr(i_, j - i_)), line_});
        i_ = j;
      } else {
        size_t length = 1;
        if (source_.substr(i_, 3) == "...") length = 3;
        else
          for (const char* pair : {"..", "==", "~=", "<=", ">=", "//", "::", "<<", ">>"})
            if (source_.substr(i_, 2) == pair) length = 2;
        tokens.push_back({token_t::symbol, std::string(source_.substr(i_, length)), line_});
        i_ += length;
      }
    }
    tokens.push_back({token_t::end, "", line_});
    return tokens;
  }

 private:
  // A long bracket "[==[ ... ]==]" at the position: its contents, and the
  // position after it (or the end, unclosed). False when none starts here.
  bool long_bracket(std::string_view& text) {
    if (i_ >= source_.size() || source_[i_] != '[') return false;
    size_t j = i_ + 1, level = 0;
    while (j < source_.size() && source_[j] == '=') ++level, ++j;
    if (j >= source_.size() || source_[j] != '[') return false;
    const std::string close = "]" + std::string(level, '=') + "]";
    const size_t stop = source_.find(close, j + 1);
    const size_t end = stop == std::string_view::npos ? source_.size() : stop;
    text = source_.substr(j + 1, end - (j + 1));
    line_ += static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    i_ = stop == std::string_view::npos ? source_.size() : stop + close.size();
    return true;
  }

  // A quoted string's contents as written; an unfinished one ends at its line's end.
  std::string quoted(char quote) {
    std::string text;
    size_t j = i_ + 1;
    while (j < source_.size() && source_[j] != quote && source_[j] != '\n') {
      if (source_[j] == '\\' && j + 1 < source_.size()) {
        if (source_[j + 1] == '\n') ++line_;
        text += source_[j++];
      }
      text += source_[j++];
    }
    i_ = j < source_.size() && source_[j] == quote ? j + 1 : j;
    return text;
  }

  std::string_view source_;
  size_t i_ = 0;
  int line_ = 1;
};

void add_piece(std::vector<name_piece_t>& pieces, name_piece_t piece) {
  if (!pieces.empty() && piece.kind == name_piece_t::literal && pieces.back().kind == name_piece_t::literal) {
    pieces.back().text += piece.text;
  } else if (!pieces.empty() && piece.kind == name_piece_t::hole && pieces.back().kind == name_piece_t::hole) {
    pieces.back().text.clear();  // two unknowns in a row are one, of no variable's name
  } else {
    pieces.push_back(std::move(piece));
  }
}

class parser_t {
 public:
  explicit parser_t(std::vector<token_t> tokens) : tokens_(std::move(tokens)), closing_(tokens_.size()) {
    std::vector<size_t> open;
    for (size_t i = 0; i < tokens_.size(); ++i) {
      closing_[i] = i;
      if (is(i, "(") || is(i, "[") || is(i, "{")) open.push_back(i);
      else if ((is(i, ")") || is(i, "]") || is(i, "}")) && !open.empty()) closing_[open.back()] = i, open.pop_back();
    }
    // An unclosed bracket runs to the end.
    for (size_t i : open) closing_[i] = tokens_.size() - 1;
  }

  void scan(script_scan_t& scan) {
    struct chain_at_t {
      size_t start;
      std::vector<name_piece_t> pieces;
    };
    std::vector<chain_at_t> chains;
    std::vector<bool> inside_chain(tokens_.size(), false);
    for (size_t i = 0; i + 1 < tokens_.size(); ++i) {
      // A field (t.name) is part of the operand before it, never a variable.
      const bool field = i >= 1 && (is(i - 1, ".") || is(i - 1, ":"));
      if (!inside_chain[i] && !field) {
        size_t end = i;
        std::vector<name_piece_t> pieces;
        const int joins = chain(i, end, pieces, &inside_chain);
        const bool lone_string = joins == 0 && end == i + 1 && tokens_[i].kind == token_t::string;
        if (joins > 0 || lone_string) {
          const bool unit = lone_string && ((i >= 2 && is(i - 1, "(") && is_name(i - 2, "loadunit")) ||
                                            (i >= 1 && is_name(i - 1, "loadunit")));
          if (std::any_of(pieces.begin(), pieces.end(), [](const name_piece_t& p) { return p.kind == name_piece_t::literal; }))
            scan.names.push_back({pieces, tokens_[i].line, unit});
          chains.push_back({i, std::move(pieces)});
        }
      }
      if (is_name(i, "") && (is(i + 1, "(") || tokens_[i + 1].kind == token_t::string) &&
          !(i >= 1 && is_keyword(i - 1, {"function"})))
        scan.calls.push_back(call(i));
    }
    // The functions whose bodies build names from their parameters.
    for (size_t i = 0; i + 1 < tokens_.size(); ++i) {
      if (tokens_[i].kind != token_t::keyword || tokens_[i].text != "function") continue;
      std::string name;
      size_t at = i + 1;
      while (is_name(at, "") && (is(at + 1, ".") || is(at + 1, ":"))) at += 2;
      if (is_name(at, "")) name = tokens_[at++].text;
      else if (i >= 2 && is(i - 1, "=") && is_name(i - 2, "")) name = tokens_[i - 2].text;  // name = function(...)
      if (name.empty() || !is(at, "(")) continue;
      std::vector<std::string> parameters;
      for (size_t p = at + 1; p < closing_[at]; ++p)
        if (is_name(p, "")) parameters.push_back(tokens_[p].text);
      const size_t body = closing_[at] + 1, body_end = block_end(body);
      name_function_t function{name, {}};
      for (const chain_at_t& found : chains) {
        if (found.start < body || found.start >= body_end) continue;
        std::vector<name_piece_t> pieces;
        bool uses_parameter = false;
        for (const name_piece_t& piece : found.pieces) {
          const auto parameter = std::find(parameters.begin(), parameters.end(), piece.text);
          if (piece.kind == name_piece_t::hole && !piece.text.empty() && parameter != parameters.end()) {
            pieces.push_back({name_piece_t::parameter, piece.text, static_cast<int>(parameter - parameters.begin())});
            uses_parameter = true;
          } else {
            pieces.push_back(piece);
          }
        }
        if (uses_parameter) function.names.push_back(std::move(pieces));
      }
      if (!function.names.empty()) scan.functions.push_back(std::move(function));
    }
  }

 private:
  bool is(size_t i, const char* symbol) const {
    return i < tokens_.size() && tokens_[i].kind == token_t::symbol && tokens_[i].text == symbol;
  }
  // A name token; any name when `text` is "".
  bool is_name(size_t i, const char* text) const {
    return i < tokens_.size() && tokens_[i].kind == token_t::name && (*text == '\0' || tokens_[i].text == text);
  }
  // A string literal, short or long.
  bool is_string(size_t i) const {
    return i < tokens_.size() && (tokens_[i].kind == token_t::string || tokens_[i].kind == token_t::long_string);
  }
  bool is_keyword(size_t i, std::initializer_list<const char*> words) const {
    return i < tokens_.size() && tokens_[i].kind == token_t::keyword &&
           std::any_of(words.begin(), words.end(), [&](const char* word) { return tokens_[i].text == word; });
  }

  // One operand of "..": a primary expression with its suffixes (fields,
  // indexes, calls), and what binds tighter than ".." (arithmetic, unary
  // operators). Its end, or `i` itself when none starts there.
  size_t simple(size_t i) const {
    while (is_keyword(i, {"not"}) || is(i, "-") || is(i, "#") || is(i, "~")) ++i;
    size_t j = i;
    if (is_string(i) || is_name(i, "") || (i < tokens_.size() && tokens_[i].kind == token_t::number) ||
        is_keyword(i, {"nil", "true", "false"}) || is(i, "..."))
      j = i + 1;
    else if (is(i, "(") || is(i, "{"))
      j = closing_[i] + 1;
    else
      return i;
    for (;;) {
      if ((is(j, ".") || is(j, ":")) && is_name(j + 1, "")) j += 2;
      else if (is(j, "[") || is(j, "(") || is(j, "{")) j = closing_[j] + 1;
      else if (is_string(j)) ++j;
      else return j;
    }
  }

  size_t operand(size_t i) const {
    size_t j = simple(i);
    if (j == i) return i;
    while (is(j, "+") || is(j, "-") || is(j, "*") || is(j, "/") || is(j, "//") || is(j, "%") || is(j, "^")) {
      const size_t k = simple(j + 1);
      if (k == j + 1) break;
      j = k;
    }
    return j;
  }

  // The pieces of one operand: a lone short string is text, a lone name a
  // hole of that variable, anything else a hole.
  name_piece_t piece(size_t start, size_t end) const {
    if (end == start + 1 && tokens_[start].kind == token_t::string) return {name_piece_t::literal, tokens_[start].text};
    if (end == start + 1 && tokens_[start].kind == token_t::name) return {name_piece_t::hole, tokens_[start].text};
    return {name_piece_t::hole, ""};
  }

  // The operands from `i` joined with "..": how many joins, with `end` after
  // the last operand. Each operand after a ".." is marked in `inside`.
  int chain(size_t i, size_t& end, std::vector<name_piece_t>& pieces, std::vector<bool>* inside) const {
    size_t j = operand(i);
    if (j == i) return 0;
    add_piece(pieces, piece(i, j));
    int joins = 0;
    while (is(j, "..")) {
      const size_t k = operand(j + 1);
      if (k == j + 1) break;
      if (inside != nullptr) (*inside)[j + 1] = true;
      add_piece(pieces, piece(j + 1, k));
      j = k;
      ++joins;
    }
    end = j;
    return joins;
  }

  // The call of the function named at `i`: f(a, b), or f"a".
  name_call_t call(size_t i) const {
    name_call_t found{tokens_[i].text, {}, tokens_[i].line};
    if (!is(i + 1, "(")) {
      found.arguments.push_back({{name_piece_t::literal, tokens_[i + 1].text}});
      return found;
    }
    const size_t close = closing_[i + 1];
    size_t start = i + 2;
    while (start < close) {
      size_t stop = start;
      while (stop < close && !is(stop, ",")) stop = is(stop, "(") || is(stop, "[") || is(stop, "{") ? closing_[stop] + 1 : stop + 1;
      size_t end = start;
      std::vector<name_piece_t> pieces;
      chain(start, end, pieces, nullptr);
      if (end != stop || pieces.empty()) pieces = {{name_piece_t::hole, ""}};
      found.arguments.push_back(std::move(pieces));
      start = stop + 1;
    }
    return found;
  }

  // The end of the block that starts at `i` (inside a function, after its
  // parameters): the position of its "end".
  size_t block_end(size_t i) const {
    int depth = 1;
    for (; i + 1 < tokens_.size(); ++i) {
      if (is_keyword(i, {"function", "if", "do", "repeat"})) ++depth;
      else if (is_keyword(i, {"end", "until"}) && --depth == 0) return i;
    }
    return i;
  }

  std::vector<token_t> tokens_;
  std::vector<size_t> closing_;  // for each opening bracket, its closing one
};

}  // namespace

script_scan_t scan_script(std::string_view source) {
  script_scan_t scan;
  parser_t(lexer_t(source).tokens(scan.ignored)).scan(scan);
  return scan;
}

std::vector<script_name_t> names_through_calls(const std::vector<name_function_t>& functions,
                                               const std::vector<name_call_t>& calls) {
  std::vector<script_name_t> names;
  for (const name_call_t& call : calls)
    for (const name_function_t& function : functions) {
      if (function.name != call.function) continue;
      for (const std::vector<name_piece_t>& shape : function.names) {
        script_name_t name{{}, call.line, false};
        for (const name_piece_t& piece : shape) {
          if (piece.kind != name_piece_t::parameter) add_piece(name.pieces, piece);
          else if (static_cast<size_t>(piece.index) >= call.arguments.size()) add_piece(name.pieces, {name_piece_t::hole, ""});
          else
            for (const name_piece_t& given : call.arguments[static_cast<size_t>(piece.index)]) add_piece(name.pieces, given);
        }
        names.push_back(std::move(name));
      }
    }
  return names;
}

bool name_matches(const std::vector<name_piece_t>& pieces, std::string_view text) {
  // Texts in order, a hole before or after them standing for any text.
  size_t at = 0;
  for (size_t p = 0; p < pieces.size(); ++p) {
    if (pieces[p].kind != name_piece_t::literal) continue;
    const std::string& piece = pieces[p].text;
    const bool after_hole = p > 0, last = p + 1 == pieces.size();
    if (!after_hole) {
      if (text.substr(0, piece.size()) != piece) return false;
      at = piece.size();
      if (last) return at == text.size();
      continue;
    }
    if (last) return text.size() >= at + piece.size() && text.substr(text.size() - piece.size()) == piece;
    const size_t found = text.find(piece, at);
    if (found == std::string_view::npos) return false;
    at = found + piece.size();
  }
  // Ended by a hole (or no text at all): the rest is any text.
  return !pieces.empty() && pieces.back().kind != name_piece_t::literal ? true : at == text.size();
}
