/*
 * Converts text between the importer's UTF-8 and what a server column charset can hold. Each
 * charset name maps to a repertoire, and every character outside it, or every invalid UTF-8 byte,
 * becomes '?'; latin1 is encoded and decoded byte by byte through its own table. TextColumns
 * records each column's charset, repertoire, data type and length, keyed by lowercased table and
 * column, and fits a value to one column by repertoire and then by length. Columns it never
 * recorded fall back to the narrowest repertoire added, and it also derives a connection charset
 * from all recorded columns.
 */
#include "erp/character_set.h"

#include <algorithm>
#include <iterator>

namespace erp {

namespace {

// The characters of the server's latin1 at the bytes 0x80 to 0x9F: those of
// Windows-1252, and the control characters themselves where Windows-1252 has
// none (0x81, 0x8D, 0x8F, 0x90, 0x9D). From 0xA0 on, byte and character agree.
constexpr char32_t kLatin1High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Returns the latin1 byte of `c`, or -1 when latin1 has none.
int Latin1Byte(char32_t c) {
  // ASCII and 0xA0 to 0xFF map to the same byte. Any other code point needs the table: U+20AC is
  // found at index 0 and gives 0x80, while U+0080 itself is absent and gives -1.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  const auto* found = std::find(std::begin(kLatin1High), std::end(kLatin1High), c);
  if (found == std::end(kLatin1High)) return -1;
  return 0x80 + static_cast<int>(found - std::begin(kLatin1High));
}

// Reads the character at `text[i]` into `c` and moves `i` past it. Returns
// false, moving `i` one byte on, when the bytes there are not valid UTF-8
// (stray or missing continuation bytes, overlong forms, surrogates, values
// above U+10FFFF).
bool NextCharacter(std::string_view text, size_t& i, char32_t& c) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length;
  char32_t min;
  if (lead < 0x80) {
    c = lead;
    ++i;
    return true;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, min = 0x80, c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, min = 0x800, c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, min = 0x10000, c = lead & 0x07;
  } else {
    ++i;
    return false;
  }
  // A sequence cut short by the end of the text; callers guarantee `i` is inside the text.
  if (text.size() - i < length) {
    ++i;
    return false;
  }
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return false;
    }
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  // `min` rejects overlong forms: E0 80 80 decodes to 0, below 0x800. C3 A9 decodes to (3 << 6) |
  // 0x29 = 0xE9, which is accepted.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return false;
  }
  i += length;
  return true;
}

// Expects a valid code point; no check is made here.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool IsLatin1(std::string_view charset) { return LowerAscii(charset) == "latin1"; }

char LowerAsciiChar(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string LowerAscii(std::string_view name) {
  std::string out(name);
  for (char& ch : out) ch = LowerAsciiChar(ch);
  return out;
}

// Names are compared case-insensitively; any name not listed, known or not, is treated as ASCII
// only.
Repertoire RepertoireOf(std::string_view charset) {
  const std::string name = LowerAscii(charset);
  if (name == "utf8mb4" || name == "utf16" || name == "utf16le" || name == "utf32") {
    return Repertoire::kAll;
  }
  if (name == "utf8mb3" || name == "utf8" || name == "ucs2") return Repertoire::kBmp;
  if (name == "latin1") return Repertoire::kLatin1;
  if (name == "swe7") return Repertoire::kInvariant;
  return Repertoire::kAscii;
}

bool Holds(Repertoire repertoire, char32_t c) {
  switch (repertoire) {
    case Repertoire::kAll:
      return true;
    case Repertoire::kBmp:
      return c <= 0xFFFF;
    case Repertoire::kLatin1:
      return Latin1Byte(c) >= 0;
    case Repertoire::kAscii:
      return c < 0x80;
    case Repertoire::kInvariant:
      // Below 0x7F, minus the listed punctuation that this charset does not keep.
      return c < 0x7F && std::string_view("@[\\]^`{|}~").find(static_cast<char>(c)) ==
                             std::string_view::npos;
  }
  return false;
}

std::string FitText(std::string_view text, Repertoire repertoire) {
  std::string out;
  AppendFittedText(out, text, repertoire);
  return out;
}

void AppendFittedText(std::string& out, std::string_view text, Repertoire repertoire) {
  out.reserve(out.size() + text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    if (repertoire != Repertoire::kInvariant) {
      // Every other repertoire holds all of ASCII: a run of it goes in whole.
      while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
      if (i != start) {
        out.append(text.substr(start, i - start));
        continue;
      }
    }
    char32_t c;
    // A valid but unheld character becomes a single '?' (an emoji into kBmp gives "?"); an invalid
    // byte also gives one '?' and moves one byte on.
    if (NextCharacter(text, i, c) && Holds(repertoire, c)) {
      out.append(text.substr(start, i - start));
    } else {
      out += '?';
    }
  }
}

// At the lead byte of character number max_chars + 1 the text is cut just before it: "aéb" with 2
// gives "aé", and any text with 0 gives "".
std::string_view CutText(std::string_view text, size_t max_chars) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Every byte but a continuation byte (10xxxxxx) begins a character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == max_chars) {
      return text.substr(0, i);
    }
  }
  return text;
}

std::string EncodeText(std::string_view text, std::string_view charset) {
  const Repertoire repertoire = RepertoireOf(charset);
  // Every non-latin1 charset keeps UTF-8 bytes, with characters outside its repertoire replaced.
  if (!IsLatin1(charset)) return FitText(text, repertoire);  // UTF-8 or ASCII bytes
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    // Each character becomes one latin1 byte, or '?' when it is invalid or has no byte.
    const int byte = NextCharacter(text, i, c) ? Latin1Byte(c) : -1;
    out += byte >= 0 ? static_cast<char>(byte) : '?';
  }
  return out;
}

std::string DecodeText(std::string_view bytes, std::string_view charset) {
  // Bytes of any other charset are read as UTF-8, with invalid bytes turned into '?'.
  if (!IsLatin1(charset)) return FitText(bytes, Repertoire::kAll);
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const auto byte = static_cast<unsigned char>(ch);
    // Every byte is one character; only 0x80 to 0x9F need the table.
    AppendUtf8(out, byte >= 0x80 && byte < 0xA0 ? kLatin1High[byte - 0x80] : byte);
  }
  return out;
}

void TextColumns::Add(std::string_view table, std::string_view column,
                      std::string_view charset, std::string_view data_type,
                      std::optional<size_t> max_chars) {
  // Updated before the key is made, so even a column that is not stored narrows the fallback; the
  // comparison uses the enum's own ordering.
  narrowest_ = std::min(narrowest_, RepertoireOf(charset));
  char key[kMaxKey];
  size_t length;
  // Names longer than kMaxName are never stored, so Find misses them too and Of falls back to
  // narrowest_.
  if (!MakeKey(table, column, key, length)) return;  // no server names a column so
  // Adding the same table and column again, in any letter case, replaces the earlier entry.
  columns_[std::string(key, length)] =
      Column{LowerAscii(charset), RepertoireOf(charset), LowerAscii(data_type), max_chars};
}

bool TextColumns::MakeKey(std::string_view table, std::string_view column,
                          char (&key)[kMaxKey], size_t& length) {
  length = 0;
  // This length check is what keeps the writes below inside `key`; the NUL between the two names
  // keeps table "ab" with column "c" apart from table "a" with column "bc".
  if (table.size() > kMaxName || column.size() > kMaxName) return false;
  const auto put = [&](std::string_view name) {
    for (char c : name) key[length++] = LowerAsciiChar(c);
  };
  put(table);
  key[length++] = '\0';
  put(column);
  return true;
}

const TextColumns::Column* TextColumns::Find(std::string_view table,
                                             std::string_view column) const {
  char key[kMaxKey];
  size_t length;
  if (!MakeKey(table, column, key, length)) return nullptr;
  const auto found = columns_.find(std::string_view(key, length));
  return found != columns_.end() ? &found->second : nullptr;
}

bool TextColumns::Has(std::string_view table, std::string_view column) const {
  return Find(table, column) != nullptr;
}

Repertoire TextColumns::Of(std::string_view table, std::string_view column) const {
  const Column* found = Find(table, column);
  // An unrecorded column gets the narrowest repertoire among those added.
  return found ? found->repertoire : narrowest_;
}

std::optional<size_t> TextColumns::MaxChars(const Column* found) {
  // Only char and varchar columns get a length limit; other types and unrecorded columns get none.
  if (!found || (found->data_type != "char" && found->data_type != "varchar")) {
    return std::nullopt;
  }
  return found->max_chars;
}

std::optional<size_t> TextColumns::MaxChars(std::string_view table,
                                            std::string_view column) const {
  return MaxChars(Find(table, column));
}

TextColumns::Fitting TextColumns::FittingOf(std::string_view table,
                                            std::string_view column) const {
  const Column* found = Find(table, column);
  return Fitting{found ? found->repertoire : narrowest_, MaxChars(found)};
}

std::string TextColumns::Fit(std::string_view text, std::string_view table,
                             std::string_view column) const {
  std::string fitted;
  Fit(text, FittingOf(table, column), fitted);
  return fitted;
}

void TextColumns::Fit(std::string_view text, const Fitting& fitting, std::string& fitted) {
  // Cleared first so a caller can reuse the same buffer for each value.
  fitted.clear();
  AppendFittedText(fitted, text, fitting.repertoire);
  // A character takes at least one byte: a text no longer in bytes is whole.
  if (fitting.max_chars && fitted.size() > *fitting.max_chars) {
    // Example: "ação" for a varchar(3) column is 6 bytes, more than 3, so it is cut to "açã".
    fitted.resize(CutText(fitted, *fitting.max_chars).size());
  }
}

std::string TextColumns::ConnectionCharset() const {
  // With no columns, or with columns of mixed charsets, the connection uses utf8mb4.
  if (columns_.empty()) return "utf8mb4";
  const std::string& first = columns_.begin()->second.charset;
  for (const auto& [name, facts] : columns_) {
    if (facts.charset != first) return "utf8mb4";
  }
  // A single shared charset is kept only when it is one of these four; any other one, such as
  // swe7, still gets utf8mb4.
  if (first == "ascii" || first == "latin1" || first == "utf8mb3" || first == "utf8") {
    return first;
  }
  return "utf8mb4";
}

}  // namespace erp
