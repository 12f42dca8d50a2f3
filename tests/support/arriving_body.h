// For the tests and the fuzz target of the parse as the body arrives: a body
// in memory handed out the way a network hands it out (in pieces of changing
// sizes, and, when asked, cut short by a failed fetch), and what a parse of
// it gave, written out as text so that two parses can be compared.
#ifndef IMPORTER_TESTS_SUPPORT_ARRIVING_BODY_H_
#define IMPORTER_TESTS_SUPPORT_ARRIVING_BODY_H_

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/import_error.h"
#include "feed/body_reader.h"
#include "feed/xml_document.h"

namespace test_support {

class PiecesBody : public feed::BodyReader {
 public:
  static constexpr size_t kNever = static_cast<size_t>(-1);

  // Hands out `body` (which must outlive this) in pieces of at most
  // `next_size()` bytes each; once `fail_after` bytes were read, every read
  // throws ImportError(`failure`).
  PiecesBody(std::string_view body, std::function<size_t()> next_size, size_t fail_after = kNever,
             std::string failure = "")
      : left_(body),
        next_size_(std::move(next_size)),
        fail_after_(fail_after),
        failure_(std::move(failure)) {}

  size_t Read(char* buffer, size_t capacity) override {
    if (read_ == fail_after_) throw base::ImportError(failure_);
    size_t n = std::min({capacity, left_.size(), std::max<size_t>(next_size_(), 1)});
    if (fail_after_ != kNever) n = std::min(n, fail_after_ - read_);
    std::memcpy(buffer, left_.data(), n);
    left_.remove_prefix(n);
    read_ += n;
    return n;
  }

 private:
  std::string_view left_;
  std::function<size_t()> next_size_;
  size_t fail_after_;
  std::string failure_;
  size_t read_ = 0;
};

// Returns every node below and at `node`: name, text ("!" where it has no
// single text) and children; "<no tree>" for the null node.
inline std::string TreeText(const feed::XmlNode& node) {
  if (!node) return "<no tree>";
  std::string out = node.NodeName();
  try {
    out += "=" + node.Text();
  } catch (const base::ImportError&) {
    out += "!";
  }
  out += "(";
  for (int i = 0; i < node.ChildCount(); ++i) out += TreeText(node.Child(i)) + ",";
  return out + ")";
}

// Parses `body` into `document` and returns the tree it holds then
// (TreeText of its document element), or "error: " and the message.
inline std::string ParseOutcome(feed::XmlDocument& document, feed::BodyReader& body) {
  try {
    document.LoadFromXML(body);
  } catch (const base::ImportError& e) {
    return std::string("error: ") + e.what();
  }
  return TreeText(document.DocumentElement());
}

}  // namespace test_support

#endif  // IMPORTER_TESTS_SUPPORT_ARRIVING_BODY_H_
