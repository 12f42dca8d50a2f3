// Small helpers shared by the tests of every layer.
#ifndef IMPORTER_TESTS_SUPPORT_TEST_HELPERS_H_
#define IMPORTER_TESTS_SUPPORT_TEST_HELPERS_H_

#include <clocale>
#include <string>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN  // no winsock.h, which would clash with winsock2.h
#endif
#include <windows.h>
// windows.h defines Yield() away (a 16-bit Windows call), which would
// swallow ShellServices::Yield.
#undef Yield
#endif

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

// Switches the decimal separator of the regional settings for as long as it
// lives and restores the previous setting after, even when an assertion fails.
// On Linux that is LC_NUMERIC, switched to the locale `name` ("pt_BR.UTF-8",
// with its comma, is made by scripts/install-deps). On Windows it is the
// user's "Decimal symbol": a comma for a "pt_BR" name, a point for "C" and
// "C.UTF-8".
class NumericLocale {
 public:
#ifdef _WIN32
  explicit NumericLocale(const char* name) : previous_(Separator()) {
    const std::string wanted = name;
    const wchar_t* separator = wanted.rfind("pt_BR", 0) == 0              ? L","
                               : wanted == "C" || wanted == "C.UTF-8" ? L"."
                                                                        : nullptr;
    ok_ = separator != nullptr && SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator);
  }
  ~NumericLocale() {
    const std::wstring wide(previous_.begin(), previous_.end());  // ASCII separators only
    SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, wide.c_str());
  }
#else
  explicit NumericLocale(const char* name) : previous_(std::setlocale(LC_NUMERIC, nullptr)) {
    ok_ = std::setlocale(LC_NUMERIC, name) != nullptr;
  }
  ~NumericLocale() { std::setlocale(LC_NUMERIC, previous_.c_str()); }
#endif
  NumericLocale(const NumericLocale&) = delete;
  NumericLocale& operator=(const NumericLocale&) = delete;

  // Returns true when the locale was switched.
  bool ok() const { return ok_; }

  // Returns the decimal separator the settings give now, read apart from the
  // code under test: LC_NUMERIC's on Linux, the user's own on Windows.
  static std::string Separator() {
#ifdef _WIN32
    wchar_t wide[8] = {};
    GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, wide, 8);
    std::string narrow;
    for (const wchar_t* c = wide; *c != 0; ++c) narrow.push_back(static_cast<char>(*c));
    return narrow;
#else
    return std::localeconv()->decimal_point;
#endif
  }

 private:
  std::string previous_;
  bool ok_ = false;
};

// Returns the host by which the test server knows the importer's connection,
// as its account and its error texts name it: "localhost" over the socket;
// "127.0.0.1" on Windows, where "localhost" is reached over TCP.
inline std::string ImporterClientHost() {
#ifdef _WIN32
  return "127.0.0.1";
#else
  return "localhost";
#endif
}

// Skips the current test on Windows, saying what it needs that Windows (or
// Wine) lacks. Use at the top of the test's body.
#ifdef _WIN32
#define SKIP_ON_WINDOWS(reason) GTEST_SKIP() << "not on Windows: " << (reason)
#else
#define SKIP_ON_WINDOWS(reason) static_cast<void>(0)
#endif

}  // namespace test_support

#endif  // IMPORTER_TESTS_SUPPORT_TEST_HELPERS_H_
