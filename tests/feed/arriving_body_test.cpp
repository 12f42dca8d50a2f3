// Parsing the feed as it arrives: the outcome never depends on how the body
// is cut into pieces, a failed fetch wins over whatever the part received
// held, then invalid UTF-8 anywhere, then the refusals of the whole body,
// then the parse error.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "base/import_error.h"
#include "feed/body_reader.h"
#include "feed/utf8.h"
#include "feed/xml_document.h"
#include "support/arriving_body.h"

namespace feed {
namespace {

using namespace std::string_literals;

// A body handed out in pieces of `piece` bytes; the fetch fails with
// `failure` once `fail_after` bytes were read, when that is set.
test_support::PiecesBody Pieces(std::string_view body, size_t piece,
                                size_t fail_after = test_support::PiecesBody::kNever,
                                std::string failure = "") {
  return test_support::PiecesBody(body, [piece] { return piece; }, fail_after, std::move(failure));
}

// Returns the tree parsed from `body`, or "error: " and the message.
std::string Outcome(BodyReader& body) {
  XmlDocument document;
  const std::string outcome = test_support::ParseOutcome(document, body);
  if (outcome.starts_with("error: ")) {
    EXPECT_FALSE(document.DocumentElement()) << outcome;
  }
  return outcome;
}

std::string Error(const std::string& message) { return "error: " + message; }

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A document of many orders, far longer than any piece or parser read.
const std::string kLongFeed =
    "<pedidos>\r\n" +
    Repeat("  <pedido><Codigo>7</Codigo><Nome>Jo\xC3\xA3o</Nome></pedido>\r\n", 3000) +
    "</pedidos>\r\n";

TEST(ArrivingBodyTest, PiecesChangeNothing) {
  const std::string cases[] = {
      "",
      "<p>x</p>",
      "\xEF\xBB\xBF<p>x</p>",
      "\xEF\xBB\xBF",
      "\xEF\xBB\xBF\xEF\xBB\xBF<p/>",
      "<p>a\rb\r\r\nc</p>\r",
      "<a>\r<b>\r</a>",
      "<p>\n<q>\0</q></p>"s,
      "<p>\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80</p>",
      "<p>\xC3</p>",
      "<!DOCTYPE p><p/>",
      kLongFeed,
      kLongFeed + "<extra/>",
      // An error inside a start tag that spans lines: the parser may report
      // the line where the tag began, after it has read on.
      "<r>" + Repeat("\n", 5000) + "<a\n b='1'\n c='2'\n" + Repeat(" d='3'\n", 2000) +
          " b='dup'/></r>",
      // The line of the error goes on far past where the parser stops.
      "<r>\n<!DOCTYPE r [<!ENTITY e \"" + std::string(70000, 'e') + "\">]>",
      // One line of 300,000 bytes, the error at its end.
      "<r>" + Repeat("<a>\xC3\xA3</a>", 30000) + "</b>",
  };
  for (const std::string& body : cases) {
    TextReader whole_body(body);
    const std::string whole = Outcome(whole_body);
    for (size_t piece : {1, 2, 3, 5, 4000, 4096, 65536}) {
      auto pieces = Pieces(body, piece);
      EXPECT_EQ(Outcome(pieces), whole) << body.substr(0, 60) << " in pieces of " << piece;
    }
  }
}

TEST(ArrivingBodyTest, ErrorLineQuotedAsItReadsInTheWholeBody) {
  const struct {
    std::string body;
    std::string message;
  } cases[] = {
      // The parser stops at the declaration, at the end of its first reads;
      // the line's quote is taken from bytes it never asked for.
      {"<!--" + std::string(3990, 'x') + "-->\n<!DOCTYPE r [<!ENTITY e \"" +
           std::string(70000, 'e') + "\">]><r/>",
       "DTD is prohibited\r\nLine: 2\r\n<!DOCTYPE r [<!ENTITY e \"" + std::string(15, 'e')},
      {"<r>" + Repeat("<a>\xC3\xA3</a>", 30000) + "</b>",
       "Opening and ending tag mismatch: r line 1 and b\r\nLine: 1\r\n<r>" +
           Repeat("<a>\xC3\xA3</a>", 4) + "<a>\xC3\xA3<"},
      // A lone CR ends line 1 for the quote, as for the line count.
      {"\xEF\xBB\xBF\xEF\xBB\xBF<p>\rx</p>",
       "Start tag expected, '<' not found\r\nLine: 1\r\n\xEF\xBB\xBF<p>"},
  };
  for (const auto& c : cases) {
    for (size_t piece : {1, 4000, 65536}) {
      auto pieces = Pieces(c.body, piece);
      EXPECT_EQ(Outcome(pieces), Error(c.message))
          << c.body.substr(0, 60) << " in pieces of " << piece;
    }
  }
}

TEST(ArrivingBodyTest, WhatTheWholeBodyHoldsWinsOverTheParse) {
  const std::string broken = "<a></b>\n" + kLongFeed;
  const struct {
    std::string body;
    std::string message;
  } cases[] = {
      // Invalid UTF-8 anywhere, even long after the parser gave up.
      {broken + "\xFF", kNotUtf8Message},
      {broken + "<x>\xC3", kNotUtf8Message},
      {kLongFeed + "\xE2\x82", kNotUtf8Message},
      {"<p>\0</p>"s + broken + "\xC0\x80", kNotUtf8Message},
      // Then a second mark, then a NUL, wherever they stand.
      {"\xEF\xBB\xBF\xEF\xBB\xBF" + broken + "\0"s,
       "Start tag expected, '<' not found\r\nLine: 1\r\n\xEF\xBB\xBF<a></b>"},
      {broken + "\n<n>\0</n>"s, "Char 0x0 out of allowed range\r\nLine: 3005\r\n<n>"},
      {kLongFeed + "\0"s + "</junk>", "Char 0x0 out of allowed range\r\nLine: 3003\r\n"},
      // Only then the parse error.
      {broken, "Opening and ending tag mismatch: a line 1 and b\r\nLine: 1\r\n<a></b>"},
  };
  for (const auto& c : cases) {
    for (size_t piece : {1, 4096, 65536}) {
      auto pieces = Pieces(c.body, piece);
      EXPECT_EQ(Outcome(pieces), Error(c.message))
          << c.body.substr(0, 40) << " in pieces of " << piece;
    }
  }
}

TEST(ArrivingBodyTest, FailedFetchWinsWhateverItsPartHeld) {
  const std::string kFailure = "transfer closed with 100 bytes remaining to read";
  const std::string bodies[] = {
      kLongFeed,                           // good so far
      "<a></b>\n" + kLongFeed,             // broken XML
      kLongFeed + "\xFF" + kLongFeed,      // invalid UTF-8
      "<!DOCTYPE a>" + kLongFeed,          // refused at once
      "\0"s + kLongFeed,                   // a NUL first
      "\xEF\xBB\xBF\xEF\xBB\xBF" + kLongFeed,  // two marks
  };
  for (const std::string& body : bodies) {
    for (size_t fail_after : {size_t{0}, size_t{1}, size_t{5000}, body.size()}) {
      auto pieces = Pieces(body, 4096, fail_after, kFailure);
      EXPECT_EQ(Outcome(pieces), Error(kFailure))
          << body.substr(0, 20) << " failing after " << fail_after;
    }
  }
}

// A body of `size` bytes: a broken start, then spaces; made as it is read.
class HugeBody : public BodyReader {
 public:
  explicit HugeBody(uint64_t size) : left_(size) {}
  size_t Read(char* buffer, size_t capacity) override {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(capacity, left_));
    std::memset(buffer, ' ', n);
    if (!started_ && n >= 3) std::memcpy(buffer, "<a>", 3), started_ = true;
    left_ -= n;
    return n;
  }

 private:
  uint64_t left_;
  bool started_ = false;
};

TEST(ArrivingBodyTest, TextOverTwoGigabytesIsRefused) {
  // Never held in memory: read, checked and dropped as it arrives.
  HugeBody at_limit(uint64_t{INT_MAX});
  EXPECT_EQ(Outcome(at_limit),
            Error("xmlSAX2Characters: huge text node\r\nLine: 1\r\n<a>" + std::string(37, ' ')));
  HugeBody over(uint64_t{INT_MAX} + 1);
  EXPECT_EQ(Outcome(over), Error("The document is too large to be parsed\r\nLine: 1\r\n<a>" +
                                 std::string(37, ' ')));
}

}  // namespace
}  // namespace feed
