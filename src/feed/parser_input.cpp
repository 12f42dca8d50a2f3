// The feed body on its way to the XML parser.
//
// The bytes go through one buffer: each piece read from the body is checked
// as UTF-8, then processed in place (lone CR to LF, the end of the text at a
// NUL) and handed to the parser from there. Only what depends on the next
// piece is kept back: the first bytes until the byte-order marks are decided,
// and a CR at the end of a piece until it is known whether LF follows.
#include "feed/parser_input.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>

#include "base/import_error.h"

namespace feed {
namespace {

constexpr size_t kBufferSize = 64 * 1024;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Bytes needed to tell whether the body starts with one or two marks.
constexpr size_t kStartBytes = 2 * kByteOrderMark.size();
// The most characters of a line a message quotes.
constexpr size_t kQuoteChars = 40;

}  // namespace

ParserInput::ParserInput(BodyReader& body)
    : body_(body), buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {}

void ParserInput::Start() {
  while (at_start_ && !ended_) Refill();
}

int ParserInput::ReadText(char* buffer, int capacity, uint64_t parser_released) noexcept {
  // Not the parser's current line: it may go back to the line where the tag
  // it reads began, but never to bytes it has let go of.
  while (!kept_quotes_.empty() && kept_quotes_.front().end < parser_released) {
    kept_quotes_.pop_front();
    ++first_kept_line_;
  }
  size_t out = 0;
  const auto wanted = static_cast<size_t>(std::max(capacity, 0));
  while (out < wanted) {
    if (ready_ < ready_end_) {
      const size_t n = std::min(wanted - out, ready_end_ - ready_);
      std::memcpy(buffer + out, buffer_.get() + ready_, n);
      ready_ += n;
      out += n;
      continue;
    }
    if (!feeding_ || ended_) break;
    try {
      Refill();
    } catch (...) {
      failure_ = std::current_exception();
      feeding_ = false;
      return -1;
    }
  }
  return static_cast<int>(out);
}

void ParserInput::KeepLine(int line) {
  if (error_line_ != 0) return;
  error_line_ = line;
  if (line < line_) {
    error_line_ended_ = true;
    if (line == 1) {
      error_line_quote_ = first_line_quote_;
    } else if (line >= first_kept_line_ &&
               line - first_kept_line_ < static_cast<int>(kept_quotes_.size())) {
      error_line_quote_ = kept_quotes_[line - first_kept_line_].quote;
    }
  }
  keep_quotes_ = false;
  kept_quotes_.clear();
}

std::string ParserInput::LineQuote(int line) const {
  if (line == error_line_ && error_line_ended_) return error_line_quote_;
  if (line == line_) return quote_;
  if (line == 1) return first_line_quote_;
  return "";
}

void ParserInput::Finish() {
  feeding_ = false;
  keep_quotes_ = false;
  kept_quotes_.clear();
  if (failure_) std::rethrow_exception(failure_);
  while (!ended_) Refill();
}

std::optional<std::string> ParserInput::Refusal() const {
  if (!utf8_.Complete()) return kNotUtf8Message;
  const std::string first_line = line_ == 1 ? quote_ : first_line_quote_;
  // A second mark is a character before the document, which XML does not
  // allow. It is refused here rather than left to libxml2, which may take it
  // for a byte-order mark of its own and skip it.
  if (second_mark_) return "Start tag expected, '<' not found\r\nLine: 1\r\n" + first_line;
  if (too_large_) return "The document is too large to be parsed\r\nLine: 1\r\n" + first_line;
  if (nul_found_) {
    return "Char 0x0 out of allowed range\r\nLine: " + std::to_string(nul_line_) + "\r\n" +
           nul_quote_;
  }
  return std::nullopt;
}

void ParserInput::Refill() {
  // What was kept back goes to the front, and the next piece after it.
  std::memmove(buffer_.get(), buffer_.get() + processed_, filled_ - processed_);
  filled_ -= processed_;
  processed_ = ready_ = ready_end_ = 0;
  const size_t n = body_.Read(buffer_.get() + filled_, kBufferSize - filled_);
  if (n == 0) {
    ended_ = true;
    Process(true);
    return;
  }
  body_bytes_ += n;
  if (!not_utf8_ && !utf8_.Add(std::string_view(buffer_.get() + filled_, n))) {
    not_utf8_ = true;
    feeding_ = false;  // Nothing else matters now but the fetch.
  }
  filled_ += n;
  Process(false);
}

void ParserInput::Process(bool last) {
  if (not_utf8_) {
    processed_ = filled_;
    return;
  }
  char* const buffer = buffer_.get();
  size_t begin = 0;
  if (at_start_) {
    if (filled_ < kStartBytes && !last) return;  // Keep it all back.
    at_start_ = false;
    const std::string_view start(buffer, filled_);
    if (start.starts_with(kByteOrderMark)) begin = kByteOrderMark.size();
    if (start.substr(begin).starts_with(kByteOrderMark)) {
      second_mark_ = true;
      feeding_ = false;
    }
  }
  // A CR at the end is kept back until the next piece tells whether LF
  // follows it.
  size_t end = filled_;
  if (!last && end > begin && buffer[end - 1] == '\r') --end;
  processed_ = end;

  // Each CR that no LF follows becomes LF: the parser then counts the lines
  // a reader sees, as XML ends a line there too.
  for (char* cr = static_cast<char*>(std::memchr(buffer + begin, '\r', end - begin)); cr != nullptr;
       cr = static_cast<char*>(std::memchr(cr + 1, '\r', buffer + end - cr - 1))) {
    if (cr + 1 == buffer + filled_ || cr[1] != '\n') *cr = '\n';
  }

  const uint64_t offset = text_bytes_;  // Where this piece starts in the text.
  text_bytes_ += end - begin;
  if (text_bytes_ > static_cast<uint64_t>(INT_MAX) && !too_large_) {
    too_large_ = true;
    feeding_ = false;
  }

  // The text ends for the parser at the first NUL.
  size_t text_end = end;
  if (!nul_found_) {
    if (const void* nul = std::memchr(buffer + begin, '\0', end - begin)) {
      text_end = static_cast<const char*>(nul) - buffer;
      Track(buffer + begin, text_end - begin, offset);
      nul_found_ = true;
      nul_line_ = line_;
      nul_quote_ = quote_;
      Track(buffer + text_end, end - text_end, offset + (text_end - begin));
    } else {
      Track(buffer + begin, end - begin, offset);
    }
  } else {
    Track(buffer + begin, end - begin, offset);
  }

  if (feeding_) {
    ready_ = begin;
    ready_end_ = text_end;
    if (nul_found_) feeding_ = false;  // Once what precedes the NUL is read.
  } else {
    ready_ = ready_end_ = 0;
  }
}

void ParserInput::Track(const char* p, size_t n, uint64_t offset) {
  while (n > 0) {
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', n));
    const size_t length = eol != nullptr ? static_cast<size_t>(eol - p) : n;
    AddToQuote(p, length);
    if (eol == nullptr) return;
    EndLine(offset + length);
    p += length + 1;
    n -= length + 1;
    offset += length + 1;
  }
}

// The quote is a line's first 40 characters, each with all its bytes; a CR
// is left out (after the lone ones became LF, each one left ends a line).
void ParserInput::AddToQuote(const char* p, size_t n) {
  for (size_t i = 0; i < n && !quote_full_; ++i) {
    const char c = p[i];
    if (c == '\r') continue;
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      if (quote_chars_ == kQuoteChars) {
        quote_full_ = true;
        break;
      }
      ++quote_chars_;
    }
    quote_.push_back(c);
  }
}

void ParserInput::EndLine(uint64_t offset) {
  if (line_ == 1) first_line_quote_ = quote_;
  if (line_ == error_line_) {
    error_line_quote_ = quote_;
    error_line_ended_ = true;
  }
  if (keep_quotes_) {
    kept_quotes_.push_back({offset, quote_});
  } else {
    first_kept_line_ = line_ + 1;
  }
  ++line_;
  quote_.clear();
  quote_chars_ = 0;
  quote_full_ = false;
}

}  // namespace feed
