// Compressed script streams: the fixed code, the reader that lua_load pulls
// pieces from, the whole-stream decoder, and the writer.
#include "formats/bstream.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int SYMBOLS = 64;
constexpr int END_SYMBOL = 54;
constexpr int ESCAPE_SYMBOL = 63;
constexpr size_t RUN_WRITE_MAX = 511;

struct token_t {
  const char* text;  // null for the end code and the escape
  size_t length;
  const char* code;  // the code word, first bit first
};

// Lua 5.3's reserved words, "self", its operators and punctuation, and the
// whitespace characters, each with its code word.
constexpr token_t tokens[SYMBOLS] = {
    {" ", 1, "0"},
    {".", 1, "100"},
    {"=", 1, "1010"},
    {"end", 3, "1011000"},
    {"if", 2, "10110010"},
    {"==", 2, "10110011"},
    {"function", 8, "101101000"},
    {"local", 5, "101101001"},
    {"<=", 2, "1011010100"},
    {"while", 5, "1011010101"},
    {":", 1, "10110101100"},
    {"<", 1, "10110101101"},
    {"-", 1, "10110101110"},
    {"for", 3, "10110101111"},
    {"then", 4, "10110110"},
    {"and", 3, "1011011100"},
    {">=", 2, "10110111010"},
    {">", 1, "10110111011"},
    {"elseif", 6, "1011011110"},
    {"else", 4, "10110111110"},
    {"%", 1, "101101111110"},
    {"nil", 3, "101101111111"},
    {"self", 4, "10111"},
    {"\n", 1, "1100"},
    {"true", 4, "11010000"},
    {",", 1, "11010001"},
    {"[", 1, "1101001"},
    {")", 1, "110101"},
    {"(", 1, "110110"},
    {"]", 1, "1101110"},
    {"false", 5, "11011110"},
    {"{", 1, "11011111000"},
    {"}", 1, "11011111001"},
    {"do", 2, "1101111101"},
    {"+", 1, "1101111110"},
    {"~=", 2, "1101111111000"},
    {"return", 6, "11011111110010"},
    {"/", 1, "1101111111001100"},
    {"^", 1, "1101111111001101"},
    {"#", 1, "110111111100111"},
    {"or", 2, "110111111101"},
    {"not", 3, "110111111110"},
    {"//", 2, "1101111111110"},
    {"in", 2, "110111111111100"},
    {"*", 1, "110111111111101"},
    {"until", 5, "11011111111111000"},
    {"|", 1, "1101111111111100100000"},
    {"goto", 4, "1101111111111100100001"},
    {"break", 5, "1101111111111100100010"},
    {">>", 2, "11011111111111001000110"},
    {"\t", 1, "11011111111111001000111"},
    {"~", 1, "11011111111111001001000"},
    {"::", 2, "11011111111111001001001"},
    {";", 1, "11011111111111001001010"},
    {nullptr, 0, "11011111111111001001011"},
    {"<<", 2, "11011111111111001001100"},
    {"\v", 1, "11011111111111001001101"},
    {"\r", 1, "11011111111111001001110"},
    {"\f", 1, "11011111111111001001111"},
    {"...", 3, "1101111111111100101"},
    {"repeat", 6, "110111111111110011"},
    {"&", 1, "1101111111111101"},
    {"..", 2, "110111111111111"},
    {nullptr, 0, "111"},
};

// The code tree: 63 inner nodes and 64 leaves. A child index below 0 is a
// leaf holding symbol −(index + 1).
struct node_t {
  int16_t child[2];
};

struct code_tree_t {
  std::array<node_t, SYMBOLS - 1> nodes{};
};

code_tree_t build_tree() {
  code_tree_t tree;
  int used = 1;
  for (auto& node : tree.nodes) node.child[0] = node.child[1] = 0;
  for (int symbol = 0; symbol < SYMBOLS; ++symbol) {
    int node = 0;
    const char* bit = tokens[symbol].code;
    for (; bit[1] != 0; ++bit) {
      int16_t& next = tree.nodes[node].child[*bit - '0'];
      if (next == 0) next = static_cast<int16_t>(used++);
      node = next;
    }
    tree.nodes[node].child[*bit - '0'] = static_cast<int16_t>(-(symbol + 1));
  }
  return tree;
}

const code_tree_t& code_tree() {
  static const code_tree_t tree = build_tree();
  return tree;
}

// The next bit, or -1 once the data is used up.
int read_bit(bsstate_t* state) {
  if (state->cursor >= state->end) return -1;
  int bit = (*state->cursor & state->mask) != 0;
  state->mask >>= 1;
  if (state->mask == 0) {
    ++state->cursor;
    state->mask = 128;
  }
  return bit;
}

// The next symbol, or -1 once the data is used up.
int read_symbol(bsstate_t* state) {
  const code_tree_t& tree = code_tree();
  int node = 0;
  for (;;) {
    int bit = read_bit(state);
    if (bit < 0) return -1;
    int next = tree.nodes[node].child[bit];
    if (next < 0) return -(next + 1);
    node = next;
  }
}

// ---- The whole stream at once, for loading: a 64-bit window of bits and a
// table of every 12-bit prefix, so that most symbols take one lookup.

constexpr int TABLE_BITS = 12;

struct table_entry_t {
  uint8_t symbol;  // the symbol, when length is not 0
  uint8_t length;  // bits of the symbol's code; 0: longer than TABLE_BITS
  int16_t node;    // then the tree node the prefix leads to
};

struct code_table_t {
  std::array<table_entry_t, 1 << TABLE_BITS> entries{};
};

code_table_t build_table() {
  code_table_t table;
  const code_tree_t& tree = code_tree();
  for (uint32_t prefix = 0; prefix < table.entries.size(); ++prefix) {
    int node = 0;
    table_entry_t& entry = table.entries[prefix];
    entry.node = 0;
    for (int bit = 0; bit < TABLE_BITS; ++bit) {
      int next = tree.nodes[node].child[(prefix >> (TABLE_BITS - 1 - bit)) & 1];
      if (next < 0) {
        entry.symbol = static_cast<uint8_t>(-(next + 1));
        entry.length = static_cast<uint8_t>(bit + 1);
        break;
      }
      node = next;
      entry.node = static_cast<int16_t>(node);
    }
  }
  return table;
}

const code_table_t& code_table() {
  static const code_table_t table = build_table();
  return table;
}

struct bit_window_t {
  const uint8_t* next;  // the next byte to take into the window
  const uint8_t* end;
  uint64_t bits = 0;    // the window, its first bit highest
  int count = 0;        // bits in the window

  void fill() {
    if (count > 56) return;
    if (end - next >= 8) {
      // Eight bytes at once; the bits past the whole bytes taken are the
      // data's own next bits, and the next fill puts the same ones there.
      uint64_t word;
      std::memcpy(&word, next, 8);
      bits |= __builtin_bswap64(word) >> count;
      const int taken = (63 - count) >> 3;
      next += taken;
      count += taken * 8;
      return;
    }
    while (count <= 56 && next < end) {
      bits |= static_cast<uint64_t>(*next++) << (56 - count);
      count += 8;
    }
  }
  // Bits read so far, from the stream's start.
  size_t consumed(const uint8_t* start) const { return static_cast<size_t>(next - start) * 8 - count; }
  void skip(int n) {
    bits <<= n;
    count -= n;
  }
};

// The next symbol, or -1 when the data ends before it does.
inline int next_symbol(bit_window_t& window, const code_table_t& table) {
  window.fill();
  if (window.count == 0) return -1;
  const table_entry_t& entry = table.entries[window.bits >> (64 - TABLE_BITS)];
  if (entry.length != 0) {
    if (entry.length > window.count) return -1;
    window.skip(entry.length);
    return entry.symbol;
  }
  // One of the rare long codes: on down the tree from where the table left off.
  if (window.count < TABLE_BITS) return -1;
  window.skip(TABLE_BITS);
  const code_tree_t& tree = code_tree();
  int node = entry.node;
  for (;;) {
    window.fill();
    if (window.count == 0) return -1;
    int next = tree.nodes[node].child[window.bits >> 63];
    window.skip(1);
    if (next < 0) return -(next + 1);
    node = next;
  }
}

// The tokens' texts, each padded to eight bytes.
struct padded_tokens_t {
  char text[SYMBOLS][8];
};

const padded_tokens_t& padded_tokens() {
  static const padded_tokens_t padded = [] {
    padded_tokens_t made{};
    for (int symbol = 0; symbol < SYMBOLS; ++symbol)
      if (tokens[symbol].text != nullptr) std::memcpy(made.text[symbol], tokens[symbol].text, tokens[symbol].length);
    return made;
  }();
  return padded;
}

// The whole-stream decoder, a buffer at a time: it stops when the room left
// might not hold one more symbol's text, to be called again with more.
struct decoder_t {
  bit_window_t window;
  const uint8_t* start;
  bool done = false;
};

// The most text one symbol gives (a literal run), and the eight bytes a
// token is copied as.
constexpr size_t SYMBOL_TEXT_MAX = BS_RUN_MAX + 8;

size_t decode_symbols(decoder_t& decoder, bit_window_t& window, const code_table_t& table,
                      const padded_tokens_t& padded, char* out, size_t capacity);

// Decodes into `out` (`capacity` bytes, at least SYMBOL_TEXT_MAX) and returns
// the bytes written, with exactly the text the piece reader gives: up to the
// end code, the end of the data, or an empty literal run, and without a run
// that the data cuts short.
size_t decode_some(decoder_t& decoder, char* out, size_t capacity) {
  // The window in a local, which the compiler keeps in registers: the text
  // written through `out` might otherwise alias it.
  bit_window_t window = decoder.window;
  const code_table_t& table = code_table();
  const padded_tokens_t& padded = padded_tokens();
  size_t used = decode_symbols(decoder, window, table, padded, out, capacity);
  decoder.window = window;
  return used;
}

size_t decode_symbols(decoder_t& decoder, bit_window_t& window, const code_table_t& table,
                      const padded_tokens_t& padded, char* out, size_t capacity) {
  size_t used = 0;
  while (capacity - used >= SYMBOL_TEXT_MAX) {
    int symbol = next_symbol(window, table);
    if (symbol < 0 || symbol == END_SYMBOL) {
      decoder.done = true;
      return used;
    }
    if (symbol != ESCAPE_SYMBOL) {
      // Every token fits in eight bytes, and the room always holds eight more.
      std::memcpy(out + used, padded.text[symbol], 8);
      used += tokens[symbol].length;
      continue;
    }
    // A skipped bit when the escape ended on a byte boundary.
    if (window.consumed(decoder.start) % 8 == 0) {
      window.fill();
      if (window.count == 0) {
        decoder.done = true;
        return used;
      }
      window.skip(1);
    }
    size_t count = 0;
    bool whole = false;
    while (count < BS_RUN_MAX) {
      window.fill();
      if (window.count < 8) break;
      const auto character = static_cast<char>(window.bits >> 56);
      window.skip(8);
      if (character == 0) {
        whole = true;
        break;
      }
      out[used + count++] = character;
    }
    // Cut short by the data's end, or empty: the text ends before it.
    if (count == 0 || (!whole && count < BS_RUN_MAX)) {
      decoder.done = true;
      return used;
    }
    used += count;
  }
  return used;
}

struct bit_writer_t {
  std::vector<uint8_t>& out;
  int used = 8;  // bits used in the last byte

  void bit(int value) {
    if (used == 8) {
      out.push_back(0);
      used = 0;
    }
    if (value) out.back() |= static_cast<uint8_t>(0x80 >> used);
    ++used;
  }
  void code(int symbol) {
    for (const char* p = tokens[symbol].code; *p; ++p) bit(*p - '0');
  }
  void byte(uint8_t value) {
    for (int i = 7; i >= 0; --i) bit((value >> i) & 1);
  }
};

// The longest token at the start of `text`, or -1.
int longest_token(std::string_view text) {
  int best = -1;
  size_t best_length = 0;
  for (int symbol = 0; symbol < SYMBOLS; ++symbol) {
    const token_t& token = tokens[symbol];
    if (token.text && token.length > best_length && text.substr(0, token.length) == token.text) {
      best = symbol;
      best_length = token.length;
    }
  }
  return best;
}

}  // namespace

void bsinit(bsstate_t* state, const uint8_t* data, size_t size) {
  state->cursor = data;
  state->end = data + size;
  state->mask = 128;
  state->ended = false;
}

bsstate_t* bsnew(const uint8_t* data, size_t size) {
  auto* state = static_cast<bsstate_t*>(std::malloc(sizeof(bsstate_t)));
  if (state != nullptr) bsinit(state, data, size);
  return state;
}

const char* bsread(lua_State*, void* opaque, size_t* size) {
  auto* state = static_cast<bsstate_t*>(opaque);
  *size = 0;
  if (state->ended) return nullptr;
  int symbol = read_symbol(state);
  if (symbol < 0 || symbol == END_SYMBOL) {
    state->ended = true;
    return nullptr;
  }
  if (symbol != ESCAPE_SYMBOL) {
    *size = tokens[symbol].length;
    return tokens[symbol].text;
  }
  // A literal run: a skipped bit when the escape ended on a byte boundary,
  // then characters up to a zero one or up to the buffer's size.
  if (state->mask == 128) read_bit(state);
  size_t count = 0;
  while (count < BS_RUN_MAX) {
    int character = 0;
    for (int i = 0; i < 8; ++i) {
      int bit = read_bit(state);
      if (bit < 0) {
        state->ended = true;
        return nullptr;
      }
      character = character << 1 | bit;
    }
    if (character == 0) break;
    state->buffer[count++] = static_cast<uint8_t>(character);
  }
  *size = count;
  return reinterpret_cast<const char*>(state->buffer);
}

bool bswrite(std::string_view text, std::vector<uint8_t>& out) {
  if (text.find('\0') != std::string_view::npos) return false;
  bit_writer_t writer{out};
  size_t position = 0;
  while (position < text.size()) {
    int symbol = longest_token(text.substr(position));
    if (symbol >= 0) {
      writer.code(symbol);
      position += tokens[symbol].length;
      continue;
    }
    // Gather the bytes up to the next token into runs of at most 511.
    size_t run_end = position;
    while (run_end < text.size() && run_end - position < RUN_WRITE_MAX && longest_token(text.substr(run_end)) < 0)
      ++run_end;
    writer.code(ESCAPE_SYMBOL);
    if (writer.used == 8) writer.bit(0);
    for (size_t i = position; i < run_end; ++i) writer.byte(static_cast<uint8_t>(text[i]));
    writer.byte(0);
    position = run_end;
  }
  writer.code(END_SYMBOL);
  return true;
}

std::string bsdecode_pieces(const uint8_t* data, size_t size) {
  bsstate_t state;
  bsinit(&state, data, size);
  std::string text;
  size_t length;
  // An empty piece ends the text for Lua's loader, so it ends it here too.
  while (const char* piece = bsread(nullptr, &state, &length)) {
    if (length == 0) break;
    text.append(piece, length);
  }
  return text;
}

std::string bsdecode(const uint8_t* data, size_t size) {
  decoder_t decoder{{data, data + size}, data};
  std::string text;
  while (!decoder.done) {
    const size_t before = text.size();
    text.resize(before + 65536);
    text.resize(before + decode_some(decoder, text.data() + before, 65536));
  }
  return text;
}

char* bsdecode_bounded(const uint8_t* data, size_t size, size_t limit, size_t* length) {
  decoder_t decoder{{data, data + size}, data};
  size_t capacity = 0, used = 0;
  char* text = nullptr;
  while (!decoder.done) {
    if (capacity - used < 65536) {
      capacity = capacity * 2 + 65536;
      auto* grown = static_cast<char*>(std::realloc(text, capacity));
      if (grown == nullptr || used > limit) {
        std::free(grown != nullptr ? grown : text);
        return nullptr;
      }
      text = grown;
    }
    used += decode_some(decoder, text + used, capacity - used);
  }
  if (used > limit) {
    std::free(text);
    return nullptr;
  }
  *length = used;
  return text;
}
