// Strict UTF-8 decoding of the feed body.
#include "feed/utf8.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/import_error.h"

namespace {

const char kNoMapping[] =
    "No mapping for the Unicode character exists in the target multi-byte code page";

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

TEST(ValidateUtf8Test, Accepted) {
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
  };
  for (const std::string& body : cases) {
    std::string_view text;
    EXPECT_NO_THROW(text = feed::ValidateUtf8(body)) << Hex(body);
    EXPECT_EQ(text, body) << Hex(body);
    EXPECT_EQ(text.data(), body.data()) << "copied: " << Hex(body);
  }
}

TEST(ValidateUtf8Test, Refused) {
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
  for (const std::string& body : cases) {
    try {
      feed::ValidateUtf8(body);
      ADD_FAILURE() << "accepted " << Hex(body);
    } catch (const base::ImportError& e) {
      EXPECT_STREQ(e.what(), kNoMapping) << Hex(body);
    }
  }
}

TEST(ValidateUtf8Test, ByteOrderMarkStaysInTheText) {
  // The mark is the character U+FEFF; removing it is the parse's work.
  const std::string cases[] = {
      "\xEF\xBB\xBF<a/>",
      "\xEF\xBB\xBF",
      "\xEF\xBB\xBF\xEF\xBB\xBFx",
      "<a/>\xEF\xBB\xBF",
  };
  for (const std::string& body : cases) {
    std::string_view text = feed::ValidateUtf8(body);
    EXPECT_EQ(text, body) << Hex(body);
    EXPECT_EQ(text.data(), body.data()) << "copied: " << Hex(body);
  }
}

TEST(ValidateUtf8Test, LargeMixedBody) {
  // Many blocks of mostly ASCII with multi-byte characters at every offset;
  // one bad byte at the very end still fails the whole body.
  std::string body;
  for (int i = 0; i < 100000; ++i) {
    body += "<Nome>Jo";
    body.append(static_cast<size_t>(i % 9), 'a');
    body += "\xC3\xA3o \xF0\x9F\x98\x80</Nome>";
  }
  EXPECT_EQ(feed::ValidateUtf8(body).size(), body.size());
  body += "\xC3";
  EXPECT_THROW(feed::ValidateUtf8(body), base::ImportError);
}

}  // namespace
