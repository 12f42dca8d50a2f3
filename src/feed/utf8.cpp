// Strict UTF-8 validation of the feed body.
//
// The body may be large (a hundred megabytes), and feeds are mostly ASCII, so
// runs of ASCII are skipped eight bytes at a time; multi-byte sequences are
// checked against the well-formed byte ranges of the Unicode standard
// (table 3-7), which excludes overlong forms, surrogates and code points
// above U+10FFFF.
#include "feed/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace feed {
namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ull;

bool InRange(unsigned char c, unsigned char low, unsigned char high) {
  return c >= low && c <= high;
}

// Returns how many of the `available` bytes at `p` (p[0] >= 0x80) begin a
// well-formed sequence: its whole length when they hold all of it, `available`
// when they are a valid start of one that goes on, 0 when they are not valid.
// `*length` gets the sequence's length.
size_t ValidPrefix(const unsigned char* p, size_t available, size_t* length) {
  const unsigned char lead = p[0];
  unsigned char low = 0x80, high = 0xBF;  // Range of the second byte.
  if (InRange(lead, 0xC2, 0xDF)) {
    *length = 2;
  } else if (lead == 0xE0) {
    *length = 3, low = 0xA0;
  } else if (InRange(lead, 0xE1, 0xEC) || lead == 0xEE || lead == 0xEF) {
    *length = 3;
  } else if (lead == 0xED) {
    *length = 3, high = 0x9F;  // No surrogates.
  } else if (lead == 0xF0) {
    *length = 4, low = 0x90;
  } else if (InRange(lead, 0xF1, 0xF3)) {
    *length = 4;
  } else if (lead == 0xF4) {
    *length = 4, high = 0x8F;  // Nothing above U+10FFFF.
  } else {
    return 0;  // Continuation byte, C0, C1 or F5..FF.
  }
  const size_t present = std::min(available, *length);
  if (present > 1 && !InRange(p[1], low, high)) return 0;
  for (size_t k = 2; k < present; ++k) {
    if (!InRange(p[k], 0x80, 0xBF)) return 0;
  }
  return present;
}

}  // namespace

bool Utf8Check::Add(std::string_view piece) {
  if (!valid_) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
  const size_t n = piece.size();
  size_t i = 0;

  // First finish the sequence the last piece left unfinished.
  if (held_ > 0) {
    size_t length = 0;
    ValidPrefix(pending_, held_, &length);
    while (i < n && held_ < length) {
      pending_[held_++] = p[i++];
      if (ValidPrefix(pending_, held_, &length) == 0) return valid_ = false;
    }
    if (held_ < length) return true;  // Still unfinished: the piece was too short.
    held_ = 0;
  }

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
    size_t length = 0;
    const size_t valid = ValidPrefix(p + i, n - i, &length);
    if (valid == 0) return valid_ = false;
    if (valid < length) {  // The piece ends inside the sequence.
      std::memcpy(pending_, p + i, valid);
      held_ = valid;
      return true;
    }
    i += length;
  }
  return true;
}

}  // namespace feed
