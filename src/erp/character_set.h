// What the ERP's text columns can hold: which characters (their character
// sets) and how many (their lengths), the texts converted and cut to fit
// them, and the connection's character set chosen from the columns' sets.
// Texts inside the importer are UTF-8.
#ifndef IMPORTER_ERP_CHARACTER_SET_H_
#define IMPORTER_ERP_CHARACTER_SET_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace erp {

// Returns `name` with its ASCII letters in lower case: how the server
// compares the names of character sets, tables and columns. Never fails.
std::string LowerAscii(std::string_view name);

// What a character set can hold, from narrowest to widest. Each holds every
// character of the ones before it.
enum class Repertoire {
  kInvariant,  // ASCII without @ [ \ ] ^ ` { | } ~ and DEL: held by every set (swe7)
  kAscii,   // U+0000 to U+007F; also every set not named below
  kLatin1,  // the server's latin1: ISO-8859-1 with the Windows-1252 letters
  kBmp,     // U+0000 to U+FFFF (utf8mb3, ucs2)
  kAll,     // every character (utf8mb4, utf16, utf32)
};

// Returns the repertoire of the server's character set `charset` ("latin1",
// "utf8mb3", "utf8", ...). A set not named here counts as ASCII only, which
// every such set of the server holds; swe7 puts Swedish letters in place of
// some ASCII signs, so it counts as kInvariant.
Repertoire RepertoireOf(std::string_view charset);

// Returns true when a column of `repertoire` can hold `c`.
bool Holds(Repertoire repertoire, char32_t c);

// Returns the UTF-8 text `text` with every character that `repertoire` cannot
// hold replaced by "?", and likewise every byte that is not part of valid
// UTF-8. Never fails.
std::string FitText(std::string_view text, Repertoire repertoire);
// Appends FitText(text, repertoire) to `out`.
void AppendFittedText(std::string& out, std::string_view text, Repertoire repertoire);

// Returns the first `max_chars` characters of `text`, or `text` itself when it
// has no more. `text` is valid UTF-8 (as FitText returns it), so the cut never
// splits a character; characters are counted as the server counts them for a
// column's length (one per code point). Never fails.
std::string_view CutText(std::string_view text, size_t max_chars);

// Returns the UTF-8 text `text` in the bytes of the connection's character
// set `charset` (one of those ConnectionCharset chooses); a character that the
// set cannot hold becomes "?". Never fails.
std::string EncodeText(std::string_view text, std::string_view charset);

// Returns `bytes`, a text in the connection's character set `charset` (a
// message of the server), as UTF-8. Never fails.
std::string DecodeText(std::string_view bytes, std::string_view charset);

// The ERP's text columns (those with a character set), as the server
// reported them.
class TextColumns {
 public:
  // Records that `table`.`column` holds text in `charset`, that its type is
  // `data_type` ("varchar", "char", "text", ...) and that it holds at most
  // `max_chars` characters (nothing when the server did not say). Names are
  // compared without regard to ASCII case, as the server compares them; a
  // name longer than the server allows is not recorded.
  void Add(std::string_view table, std::string_view column, std::string_view charset,
           std::string_view data_type = {}, std::optional<size_t> max_chars = std::nullopt);

  bool empty() const { return columns_.empty(); }

  // Returns true when `table`.`column` was recorded: it holds text.
  bool Has(std::string_view table, std::string_view column) const;

  // Returns the repertoire of `table`.`column`; for a column not recorded,
  // the narrowest of every recorded column (all characters when none is).
  Repertoire Of(std::string_view table, std::string_view column) const;

  // Returns how many characters `table`.`column` holds when it is a CHAR or
  // VARCHAR column of known length; nothing for the TEXT types (whose limit
  // is in bytes and far beyond any feed text), ENUM and SET, and columns not
  // recorded.
  std::optional<size_t> MaxChars(std::string_view table, std::string_view column) const;

  // What a column can hold of a text: the characters of `repertoire`, and
  // at most `max_chars` of them when that is set.
  struct Fitting {
    Repertoire repertoire = Repertoire::kAll;
    std::optional<size_t> max_chars;
  };
  // Returns the fitting of `table`.`column`: its repertoire (Of) and length
  // (MaxChars). Never fails.
  Fitting FittingOf(std::string_view table, std::string_view column) const;

  // Returns `text` as `table`.`column` holds it: fitted to its repertoire
  // (FitText, "?" for what it cannot hold), then cut to its length (CutText).
  // Still UTF-8. Never fails.
  std::string Fit(std::string_view text, std::string_view table, std::string_view column) const;
  // Makes `fitted` the text `text` as a column of `fitting` holds it (as Fit
  // does), reusing its buffer. `fitted` must not hold `text`.
  static void Fit(std::string_view text, const Fitting& fitting, std::string& fitted);

  // Returns the character set for the connection: the columns' own set when
  // every column has the same one and it is ascii, latin1, utf8mb3 (or utf8)
  // or utf8mb4; otherwise utf8mb4, which carries every fitted text unchanged.
  // Sets whose bytes could hide a quote or backslash inside a character
  // (gbk, big5, sjis, ...) are therefore never the connection's set.
  std::string ConnectionCharset() const;

 private:
  // A name is at most 64 characters of up to 4 bytes.
  static constexpr size_t kMaxName = 64 * 4;
  static constexpr size_t kMaxKey = 2 * kMaxName + 1;

  struct Column {
    std::string charset;    // lower case
    Repertoire repertoire;  // of charset
    std::string data_type;  // lower case
    std::optional<size_t> max_chars;
  };
  // Returns the recorded column `table`.`column`, or null.
  const Column* Find(std::string_view table, std::string_view column) const;
  // Returns the length of `column` (null: not recorded) when it cuts texts.
  static std::optional<size_t> MaxChars(const Column* column);

  // Writes the key of `table`.`column` into `key`: both names with their
  // ASCII letters in lower case (the server compares them without regard to
  // case), a NUL between them, and its length into `length`. Returns false,
  // writing nothing, when either name is longer than the server allows.
  static bool MakeKey(std::string_view table, std::string_view column, char (&key)[kMaxKey],
                      size_t& length);
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
  };

  // By key; looked up without a copy of the names.
  std::unordered_map<std::string, Column, KeyHash, std::equal_to<>> columns_;
  Repertoire narrowest_ = Repertoire::kAll;  // of every recorded column
};

}  // namespace erp

#endif  // IMPORTER_ERP_CHARACTER_SET_H_
