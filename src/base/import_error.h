// The error raised by every operation of the importer: an exception that
// carries the message shown to the user, unchanged. It sits below every layer
// (feed, erp, import, shell), so that none of them depends on another only to
// report a failure.
#ifndef IMPORTER_BASE_IMPORT_ERROR_H_
#define IMPORTER_BASE_IMPORT_ERROR_H_

#include <stdexcept>
#include <string>

namespace base {

class ImportError : public std::runtime_error {
 public:
  explicit ImportError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace base

#endif  // IMPORTER_BASE_IMPORT_ERROR_H_
