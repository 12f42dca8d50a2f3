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
  // The quotes of lines that ended before the bytes the parser let go of are
  // no longer needed. (Its current line is no bound: it may go back to the
  // line where the tag it reads began, but never into bytes it let go of.)
  while (!kept_quotes_.empty() && kept_quotes_.end(0) < parser_released) {
    kept_quotes_.PopFront();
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
      error_line_quote_ = kept_quotes_.quote(line - first_kept_line_);
    }
  }
  keep_quotes_ = false;
  kept_quotes_.Clear();
}

std::string ParserInput::LineQuote(int line) const {
  if (line == error_line_ && error_line_ended_) return error_line_quote_;
  if (line == line_) return quote_.str();
  if (line == 1) return first_line_quote_;
  return "";
}

void ParserInput::Finish() {
  feeding_ = false;
  keep_quotes_ = false;
  kept_quotes_.Clear();
  if (failure_) std::rethrow_exception(failure_);
  while (!ended_) Refill();
}

std::optional<std::string> ParserInput::Refusal() const {
  if (!utf8_.Complete()) return kNotUtf8Message;
  const std::string first_line = LineQuote(1);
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
      nul_quote_ = quote_.str();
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
    if (eol == nullptr) {
      quote_.Add(p, n);
      return;
    }
    const size_t line_bytes = static_cast<size_t>(eol - p);
    const uint64_t end = offset + line_bytes;
    // A CR is left out of the quote. After the lone ones became LF, each CR
    // left stands right before a line break.
    const size_t length = line_bytes > 0 && p[line_bytes - 1] == '\r' ? line_bytes - 1 : line_bytes;
    if (quote_.size() == 0 && length <= kQuoteChars && line_ > 1 && keep_quotes_ &&
        line_ != error_line_) {
      // The common case, a whole short line: kept as it stands.
      kept_quotes_.Push(end, p, length);
      ++line_;
    } else {
      quote_.Add(p, length);
      EndLine(end);
    }
    p += line_bytes + 1;
    n -= line_bytes + 1;
    offset += line_bytes + 1;
  }
}

void ParserInput::Quote::Add(const char* p, size_t n) {
  if (full_ || n == 0) return;
  if (size_ == 0 && n <= kQuoteChars) {
    // The common case, a whole short line: its characters go uncounted
    // unless more of the line comes.
    std::memcpy(bytes_, p, n);
    size_ = static_cast<uint8_t>(n);
    chars_ = kUncounted;
    return;
  }
  if (chars_ == kUncounted) {
    chars_ = 0;
    for (size_t i = 0; i < size_; ++i) {
      chars_ += (static_cast<unsigned char>(bytes_[i]) & 0xC0) != 0x80;
    }
  }
  size_t i = 0;
  for (; i < n; ++i) {
    if ((static_cast<unsigned char>(p[i]) & 0xC0) == 0x80) continue;  // Within a character.
    if (chars_ == kQuoteChars) {
      full_ = true;
      break;
    }
    ++chars_;
  }
  std::memcpy(bytes_ + size_, p, i);
  size_ += static_cast<uint8_t>(i);
}

void ParserInput::EndLine(uint64_t offset) {
  if (line_ == 1) first_line_quote_ = quote_.str();
  if (line_ == error_line_) {
    error_line_quote_ = quote_.str();
    error_line_ended_ = true;
  }
  if (keep_quotes_) {
    kept_quotes_.Push(offset, quote_.data(), quote_.size());
  } else {
    first_kept_line_ = line_ + 1;
  }
  ++line_;
  quote_.Clear();
}

std::string ParserInput::EndedLines::quote(size_t i) const {
  const size_t at = head_ + i;
  const size_t begin = starts_[at];
  const size_t end = at + 1 < starts_.size() ? starts_[at + 1] : bytes_.size();
  return bytes_.substr(begin, end - begin);
}

void ParserInput::EndedLines::Push(uint64_t end, const char* quote, size_t size) {
  ends_.push_back(end);
  starts_.push_back(static_cast<uint32_t>(bytes_.size()));
  bytes_.append(quote, size);
}

void ParserInput::EndedLines::PopFront() {
  ++head_;
  // Once the lines gone outnumber those kept, the kept ones move to the
  // front, where their storage is reused.
  if (head_ >= 1024 && head_ * 2 >= ends_.size()) {
    const uint32_t dropped =
        head_ < starts_.size() ? starts_[head_] : static_cast<uint32_t>(bytes_.size());
    ends_.erase(ends_.begin(), ends_.begin() + static_cast<ptrdiff_t>(head_));
    starts_.erase(starts_.begin(), starts_.begin() + static_cast<ptrdiff_t>(head_));
    for (uint32_t& start : starts_) start -= dropped;
    bytes_.erase(0, dropped);
    head_ = 0;
  }
}

void ParserInput::EndedLines::Clear() {
  ends_.clear();
  starts_.clear();
  bytes_.clear();
  head_ = 0;
}

}  // namespace feed
