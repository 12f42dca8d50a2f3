// Strict UTF-8 checking of the feed body, whole and in pieces.
#include "feed/utf8.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

// Returns the bytes of `s` as \xNN escapes, for failure messages.
std::string Hex(const std::string& s) {
  std::string out;
  char buffer[8];
  for (unsigned char c : s) {
    std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
    out += buffer;
  }
  return out;
}

// Returns whether `body` passes the check when added in pieces of
// `piece_size` bytes (0: in one piece).
bool Passes(std::string_view body, size_t piece_size) {
  feed::Utf8Check check;
  if (piece_size == 0) {
    check.Add(body);
  } else {
    for (size_t at = 0; at < body.size(); at += piece_size) check.Add(body.substr(at, piece_size));
  }
  return check.Complete();
}

// Returns whether `body` passes when split in two at `cut`.
bool PassesCutAt(std::string_view body, size_t cut) {
  feed::Utf8Check check;
  check.Add(body.substr(0, cut));
  check.Add(std::string_view());
  check.Add(body.substr(cut));
  return check.Complete();
}

// Expects `body` to pass (or fail) the same whole, byte by byte, in pieces of
// 3 and 7 bytes, and cut in two at every place.
void ExpectEverySplit(const std::string& body, bool valid) {
  for (size_t piece_size : {0, 1, 3, 7}) {
    EXPECT_EQ(Passes(body, piece_size), valid) << Hex(body) << " in pieces of " << piece_size;
  }
  for (size_t cut = 0; cut <= body.size(); ++cut) {
    EXPECT_EQ(PassesCutAt(body, cut), valid) << Hex(body) << " cut at " << cut;
  }
}

TEST(Utf8CheckTest, Accepted) {
  const std::string cases[] = {
      "",
      "plain ASCII <xml/>",
      std::string("nul\0inside", 10),
      "\x7F",
      "\xC2\x80",                  // U+0080, first two-byte
      "\xDF\xBF",                  // U+07FF
      "\xE0\xA0\x80",              // U+0800, first three-byte
      "\xED\x9F\xBF",              // U+D7FF, just below the surrogates
      "\xEE\x80\x80",              // U+E000, just above them
      "\xEF\xBF\xBD",              // U+FFFD
      "\xF0\x90\x80\x80",          // U+10000, first four-byte
      "\xF4\x8F\xBF\xBF",          // U+10FFFF, the last code point
      "Jos\xC3\xA9 Concei\xC3\xA7\xC3\xA3o",
      "01234567\xC3\xA7" "89abcdef\xE2\x82\xAC",  // multi-byte at block edges
      // A byte-order mark is a character like any other here; removing it
      // is the parse's work.
      "\xEF\xBB\xBF<a/>",
      "\xEF\xBB\xBF\xEF\xBB\xBFx",
      "<a/>\xEF\xBB\xBF",
  };
  for (const std::string& body : cases) ExpectEverySplit(body, true);
}

TEST(Utf8CheckTest, Refused) {
  const std::string cases[] = {
      "\x80",                      // stray continuation byte
      "abc\xBF",                   // stray continuation at the end
      "\xC0\x80",                  // overlong NUL
      "\xC1\xBF",                  // overlong
      "\xE0\x9F\xBF",              // overlong three-byte
      "\xF0\x8F\xBF\xBF",          // overlong four-byte
      "\xED\xA0\x80",              // U+D800, a surrogate
      "\xED\xBF\xBF",              // U+DFFF
      "\xF4\x90\x80\x80",          // U+110000
      "\xF5\x80\x80\x80",
      "\xFE", "\xFF",
      "\xC3",                      // truncated at the end
      "\xE2\x82",
      "\xF0\x9F\x98",
      "\xC3" "A",                  // continuation missing
      "\xE2\x28\xA1",
      "Concei\xE7\xE3o",           // ISO-8859-1 text
      "0123456789abcdef0123456789abcdef\xE7",  // fault after the fast path
      "\xEF\xBB\xBF\xFF",          // BOM, then garbage
  };
  for (const std::string& body : cases) ExpectEverySplit(body, false);
}

TEST(Utf8CheckTest, StaysRefusedWhateverFollows) {
  feed::Utf8Check check;
  EXPECT_FALSE(check.Add("ok \xC3\x28"));
  EXPECT_FALSE(check.Add("all fine from here"));
  EXPECT_FALSE(check.Complete());
  // An unfinished sequence is no fault until the stream ends with it.
  feed::Utf8Check unfinished;
  EXPECT_TRUE(unfinished.Add("\xF0\x9F"));
  EXPECT_FALSE(unfinished.Complete());
  EXPECT_TRUE(unfinished.Add("\x98\x80"));
  EXPECT_TRUE(unfinished.Complete());
}

TEST(Utf8CheckTest, LargeMixedBody) {
  // Many blocks of mostly ASCII with multi-byte characters at every offset;
  // one bad byte at the very end still fails the whole body.
  std::string body;
  for (int i = 0; i < 100000; ++i) {
    body += "<Nome>Jo";
    body.append(static_cast<size_t>(i % 9), 'a');
    body += "\xC3\xA3o \xF0\x9F\x98\x80</Nome>";
  }
  for (size_t piece_size : {0, 4093, 65536}) {
    EXPECT_TRUE(Passes(body, piece_size)) << piece_size;
  }
  body += "\xC3";
  for (size_t piece_size : {0, 4093, 65536}) {
    EXPECT_FALSE(Passes(body, piece_size)) << piece_size;
  }
}

}  // namespace
