// The text of the default error report, the report of an error that leaves an
// event handler: the innermost message of the error, with a full stop added
// when it ends in a character above U+002E.
#ifndef IMPORTER_SHELL_ERROR_REPORT_H_
#define IMPORTER_SHELL_ERROR_REPORT_H_

#include <QString>

#include <exception>
#include <string>

namespace shell {

// Returns the message (UTF-8) of the innermost std::exception that `error`
// wraps (std::nested_exception, followed to the end of the chain), or the
// message of `error` itself when it wraps nothing or when the innermost
// message is empty. Never throws.
std::string InnermostMessage(const std::exception& error);

// Returns `text` with "." appended when it is not empty and its last
// character's code point is above U+002E (a letter, a digit, "?" and every
// non-ASCII character); otherwise `text` unchanged.
QString WithFullStop(const QString& text);

// Returns the text that the default error report shows for `error`.
QString ErrorReportText(const std::exception& error);

}  // namespace shell

#endif  // IMPORTER_SHELL_ERROR_REPORT_H_
