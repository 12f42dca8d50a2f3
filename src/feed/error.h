// The error raised by every operation of the importer: an exception that
// carries the message shown to the user, unchanged.
#ifndef IMPORTER_FEED_ERROR_H_
#define IMPORTER_FEED_ERROR_H_

#include <stdexcept>
#include <string>

class ImportError : public std::runtime_error {
 public:
  explicit ImportError(const std::string& message) : std::runtime_error(message) {}
};

#endif  // IMPORTER_FEED_ERROR_H_
