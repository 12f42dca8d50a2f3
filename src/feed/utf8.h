// The strict UTF-8 check of the feed body, made piece by piece as the body
// arrives.
#ifndef IMPORTER_FEED_UTF8_H_
#define IMPORTER_FEED_UTF8_H_

#include <cstddef>
#include <string_view>

namespace feed {

// The message of a body that is not valid UTF-8.
inline constexpr char kNotUtf8Message[] =
    "No mapping for the Unicode character exists in the target multi-byte code page";

// Checks a byte stream as strict UTF-8: no overlong form, no surrogate,
// nothing above U+10FFFF, no stray or missing continuation byte. A sequence
// may be split between two pieces. A byte-order mark is a character like any
// other here (removing it is the parse's work).
class Utf8Check {
 public:
  // Checks the next `piece` of the stream. Returns false when the stream so
  // far holds a byte that no valid UTF-8 can continue from; it then stays
  // false and later pieces are not looked at.
  bool Add(std::string_view piece);

  // Returns true when everything added is valid UTF-8 and no sequence was
  // left unfinished at the end.
  bool Complete() const { return valid_ && held_ == 0; }

 private:
  bool valid_ = true;
  unsigned char pending_[4] = {};  // An unfinished sequence from the last piece.
  size_t held_ = 0;                // Its bytes so far.
};

}  // namespace feed

#endif  // IMPORTER_FEED_UTF8_H_
