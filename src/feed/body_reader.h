// A response body read from its first byte to its last, a piece at a time:
// what the parse reads the feed from, whether it arrives over the network
// (HttpResponse) or is already in memory (TextReader).
#ifndef IMPORTER_FEED_BODY_READER_H_
#define IMPORTER_FEED_BODY_READER_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace feed {

class BodyReader {
 public:
  virtual ~BodyReader() = default;

  // Copies the next bytes of the body, at most `capacity` of them, to
  // `buffer` and returns how many; waits until at least one is there.
  // Returns 0 once the whole body has been read.
  // Throws ImportError when the body cannot be had whole (a failed fetch);
  // every later call throws the same. Bytes returned before it belong to
  // that failed body and must not be used.
  virtual size_t Read(char* buffer, size_t capacity) = 0;

  // Returns the length the body announced before it began (Content-Length),
  // or 0 when it announced none. Known once Read has returned.
  virtual uint64_t AnnouncedLength() const { return 0; }
};

// A body that is already in memory: `text`, which must outlive the reader.
class TextReader : public BodyReader {
 public:
  explicit TextReader(std::string_view text) : left_(text) {}

  size_t Read(char* buffer, size_t capacity) override {
    const size_t n = std::min(capacity, left_.size());
    std::memcpy(buffer, left_.data(), n);
    left_.remove_prefix(n);
    return n;
  }

  uint64_t AnnouncedLength() const override { return size_; }

 private:
  std::string_view left_;
  uint64_t size_ = left_.size();
};

}  // namespace feed

#endif  // IMPORTER_FEED_BODY_READER_H_
