#include "shell/error_report.h"

namespace shell {

namespace {

// Returns the message of the innermost std::exception of the chain that
// starts at `error`, empty or not.
std::string InnermostOf(const std::exception& error) {
  const auto* nested = dynamic_cast<const std::nested_exception*>(&error);
  if (nested != nullptr && nested->nested_ptr()) {
    try {
      std::rethrow_exception(nested->nested_ptr());
    } catch (const std::exception& inner) {
      return InnermostOf(inner);
    } catch (...) {
      // Not a std::exception: it carries no message, so this one is the last.
    }
  }
  return error.what();
}

}  // namespace

std::string InnermostMessage(const std::exception& error) {
  std::string message = InnermostOf(error);
  return message.empty() ? std::string(error.what()) : message;
}

QString WithFullStop(const QString& text) {
  // A code point above U+FFFF ends in a low surrogate, which is above U+002E
  // as well, so the last UTF-16 unit decides.
  if (!text.isEmpty() && text.back().unicode() > u'.')
    return text + QLatin1Char('.');
  return text;
}

QString ErrorReportText(const std::exception& error) {
  return WithFullStop(QString::fromUtf8(InnermostMessage(error)));
}

}  // namespace shell
