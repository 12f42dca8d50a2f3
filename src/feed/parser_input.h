// The feed body on its way to the XML parser: read from its BodyReader a
// piece at a time, checked and made ready for the parser as it goes, so that
// the parse can run while the body is still arriving and no copy of the whole
// body is ever held.
//
// On the way, the body is checked as strict UTF-8; one byte-order mark at its
// start is removed and a second one refuses it; each lone CR becomes LF (XML
// ends a line there, the parser counts lines by LF alone); the text ends for
// the parser at a NUL (which the parser would take for the end of the input);
// a text beyond the parser's 2 GB is refused. Whatever the parser finds, the
// rest of the body is still read to its end, so that a failed fetch, then
// invalid UTF-8 anywhere, then these refusals, in this order, win over any
// parse error.
#ifndef IMPORTER_FEED_PARSER_INPUT_H_
#define IMPORTER_FEED_PARSER_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feed/body_reader.h"
#include "feed/utf8.h"

namespace feed {

class ParserInput {
 public:
  // Reads from `body`, which must outlive this input.
  explicit ParserInput(BodyReader& body);
  ParserInput(const ParserInput&) = delete;
  ParserInput& operator=(const ParserInput&) = delete;

  // Reads the first bytes of the body, as many as the byte-order-mark rules
  // need. Throws the body's ImportError.
  void Start();

  // Returns true when the body held no byte at all (after Start).
  bool EmptyBody() const { return ended_ && body_bytes_ == 0; }

  // Returns true while the parser is still to be given text: nothing found
  // so far refuses the body.
  bool Open() const { return feeding_; }

  // The parser's read: copies up to `capacity` bytes of text to `buffer`,
  // every one it asks for until the text ends, and returns how many; 0 at
  // the end of the text or where a refusal ends it early; -1 when the body
  // failed (Finish throws that failure). `parser_released` is how many bytes
  // from the start of the text the parser has let go of: it never reports an
  // error on a line that ended before them, so their quotes are let go too.
  // Never throws.
  int ReadText(char* buffer, int capacity, uint64_t parser_released) noexcept;

  // Keeps line `line` (1-based), on which the parser has found its first
  // error, for LineQuote: a line that had not ended before what the parser
  // let go of at the last ReadText. Only the first call counts.
  void KeepLine(int line);

  // Returns the first 40 characters of the line given to KeepLine (or of
  // line 1) without its line break, as far as the body has been read.
  std::string LineQuote(int line) const;

  // Ends the parser's text and reads the rest of the body through the same
  // checks. Throws the body's ImportError, including one that ReadText met.
  void Finish();

  // After Finish: the message of the first refusal the whole body earns
  // (invalid UTF-8; a second byte-order mark; a text over 2 GB; a NUL), or
  // nothing when the body is left to the parser's judgement.
  std::optional<std::string> Refusal() const;

 private:
  // Reads the next piece of the body and makes it ready; at the end of the
  // body, makes the last bytes ready. Throws the body's ImportError.
  void Refill();
  // Makes ready what the buffer holds, keeping back the bytes whose meaning
  // depends on what follows unless `last` (the body has ended).
  void Process(bool last);
  // Follows the lines of text [p, p + n), which starts at `offset` in the
  // text: numbers and quotes.
  void Track(const char* p, size_t n, uint64_t offset);
  void EndLine(uint64_t offset);

  BodyReader& body_;
  std::unique_ptr<char[]> buffer_;
  size_t filled_ = 0;       // buffer_[0, filled_) holds bytes read.
  size_t processed_ = 0;    // buffer_[processed_, filled_): kept back for the next piece.
  size_t ready_ = 0;        // buffer_[ready_, ready_end_): text the parser is still to get.
  size_t ready_end_ = 0;

  uint64_t body_bytes_ = 0;  // Bytes read from the body.
  uint64_t text_bytes_ = 0;  // Bytes of text: the body without its byte-order mark.
  bool ended_ = false;       // The body has been read to its end.
  bool at_start_ = true;     // The byte-order marks are still to be looked for.
  bool feeding_ = true;      // The parser is still to be given text.
  std::exception_ptr failure_;  // The body's failure met by ReadText.

  Utf8Check utf8_;
  bool not_utf8_ = false;
  bool second_mark_ = false;
  bool too_large_ = false;
  bool nul_found_ = false;
  int nul_line_ = 0;
  std::string nul_quote_;  // The NUL's line up to the NUL.

  // The first 40 characters of a line, each with all its bytes, as far as
  // the line has been read; without its CR.
  class Quote {
   public:
    // Adds the next `n` bytes of the line at `p`; those past the 40th
    // character are left out.
    void Add(const char* p, size_t n);
    std::string str() const { return std::string(bytes_, size_); }
    const char* data() const { return bytes_; }
    size_t size() const { return size_; }
    void Clear() { size_ = chars_ = 0, full_ = false; }

   private:
    static constexpr uint8_t kUncounted = 255;
    char bytes_[4 * 40];    // At most four bytes a character.
    uint8_t size_ = 0;
    uint8_t chars_ = 0;     // Characters in bytes_, or kUncounted.
    bool full_ = false;     // It has all 40; what follows is left out.
  };

  // Lines: the number and quote of the line being read; line 1's quote once
  // it has ended; the quotes of the ended lines the parser may still report,
  // each with where its line break is in the text.
  class EndedLines {
   public:
    size_t size() const { return ends_.size() - head_; }
    bool empty() const { return size() == 0; }
    // Returns where line `i` (0: the oldest kept) ended in the text.
    uint64_t end(size_t i) const { return ends_[head_ + i]; }
    // Returns the quote of line `i`.
    std::string quote(size_t i) const;
    void Push(uint64_t end, const char* quote, size_t size);
    void PopFront();
    void Clear();

   private:
    // All in the order the lines ended, from head_ on; the quotes one after
    // another in bytes_. Storage is reused once the oldest have gone, so
    // following millions of short lines allocates nothing once warmed up.
    std::vector<uint64_t> ends_;
    std::vector<uint32_t> starts_;  // Where each quote begins in bytes_.
    std::string bytes_;
    size_t head_ = 0;
  };
  int line_ = 1;
  Quote quote_;
  std::string first_line_quote_;
  bool keep_quotes_ = true;            // Until the parser's error line is known.
  int first_kept_line_ = 1;
  EndedLines kept_quotes_;             // Lines first_kept_line_ .. line_ - 1.
  int error_line_ = 0;                 // The line given to KeepLine; 0: none.
  bool error_line_ended_ = false;
  std::string error_line_quote_;       // Its quote, once it has ended.
};

}  // namespace feed

#endif  // IMPORTER_FEED_PARSER_INPUT_H_
