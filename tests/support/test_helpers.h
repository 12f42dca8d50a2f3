// Small helpers shared by the tests of every layer.
#ifndef IMPORTER_TESTS_SUPPORT_TEST_HELPERS_H_
#define IMPORTER_TESTS_SUPPORT_TEST_HELPERS_H_

#include <clocale>
#include <string>

#include "base/import_error.h"

namespace test_support {

// Returns the message of the ImportError that `action` throws, or
// "<no error>" when it throws none.
template <typename Action>
std::string ErrorOf(Action action) {
  try {
    action();
  } catch (const base::ImportError& e) {
    return e.what();
  }
  return "<no error>";
}

// Switches LC_NUMERIC (the decimal separator of the regional settings) to
// `name` for as long as it lives and restores the previous setting after,
// even when an assertion fails. "pt_BR.UTF-8", with its comma, is made by
// scripts/install-deps.
class NumericLocale {
 public:
  explicit NumericLocale(const char* name) : previous_(std::setlocale(LC_NUMERIC, nullptr)) {
    ok_ = std::setlocale(LC_NUMERIC, name) != nullptr;
  }
  ~NumericLocale() { std::setlocale(LC_NUMERIC, previous_.c_str()); }
  NumericLocale(const NumericLocale&) = delete;
  NumericLocale& operator=(const NumericLocale&) = delete;

  // Returns true when the locale was switched.
  bool ok() const { return ok_; }

 private:
  std::string previous_;
  bool ok_ = false;
};

}  // namespace test_support

#endif  // IMPORTER_TESTS_SUPPORT_TEST_HELPERS_H_
