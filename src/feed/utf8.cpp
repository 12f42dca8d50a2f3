// Strict UTF-8 validation of the feed body.
//
// The body may be large (tens of megabytes), and feeds are mostly ASCII, so
// runs of ASCII are skipped eight bytes at a time; multi-byte sequences are
// checked against the well-formed byte ranges of the Unicode standard
// (table 3-7), which excludes overlong forms, surrogates and code points
// above U+10FFFF.
#include "feed/utf8.h"

#include <cstdint>
#include <cstring>

#include "base/import_error.h"

namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ull;

bool InRange(unsigned char c, unsigned char low, unsigned char high) {
  return c >= low && c <= high;
}

// Returns the length of the valid multi-byte sequence that starts at
// `p[0]` (a byte >= 0x80) within `remaining` bytes, or 0 if it is invalid.
size_t SequenceLength(const unsigned char* p, size_t remaining) {
  const unsigned char lead = p[0];
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // Range of the second byte.
  if (InRange(lead, 0xC2, 0xDF)) {
    length = 2;
  } else if (lead == 0xE0) {
    length = 3, low = 0xA0;
  } else if (InRange(lead, 0xE1, 0xEC) || lead == 0xEE || lead == 0xEF) {
    length = 3;
  } else if (lead == 0xED) {
    length = 3, high = 0x9F;  // No surrogates.
  } else if (lead == 0xF0) {
    length = 4, low = 0x90;
  } else if (InRange(lead, 0xF1, 0xF3)) {
    length = 4;
  } else if (lead == 0xF4) {
    length = 4, high = 0x8F;  // Nothing above U+10FFFF.
  } else {
    return 0;  // Continuation byte, C0, C1 or F5..FF.
  }
  if (remaining < length) return 0;
  if (!InRange(p[1], low, high)) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (!InRange(p[k], 0x80, 0xBF)) return 0;
  }
  return length;
}

}  // namespace

std::string_view feed::ValidateUtf8(std::string_view body) {
  const auto* p = reinterpret_cast<const unsigned char*>(body.data());
  const size_t n = body.size();
  size_t i = 0;
  while (i < n) {
    if (n - i >= 8) {
      uint64_t block;
      std::memcpy(&block, p + i, sizeof block);
      if ((block & kHighBits) == 0) {
        i += 8;
        continue;
      }
    }
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    size_t length = SequenceLength(p + i, n - i);
    if (length == 0) {
      throw base::ImportError(
          "No mapping for the Unicode character exists in the target multi-byte code page");
    }
    i += length;
  }
  return body;
}
