// What the installation check tells the person to do where the remedy differs
// between Linux and Windows: the decimal separator of the feed's amounts, the
// trust in the feed server's certificate, and the host by which the database
// server knows the importer's connection. platform_advice_posix.cpp and
// platform_advice_windows.cpp hold them; the build compiles the one for its
// platform.
#ifndef IMPORTER_CHECK_PLATFORM_ADVICE_H_
#define IMPORTER_CHECK_PLATFORM_ADVICE_H_

#include <string>
#include <string_view>

namespace check {

// Returns what to do when the feed's amounts use another decimal separator
// than `separator`, the one this machine reads them with. Never fails.
std::string DecimalSeparatorAdvice(std::string_view separator);

// Returns where the importer looks for the authority that must have signed
// the feed server's certificate, with `ca_file` the stored CA file (empty:
// the system's own store), and what to do when it is not there. Never fails.
std::string TrustAdvice(std::string_view ca_file);

// Returns what to say of the host part of the importer's database account
// when the database host is "localhost": how this platform reaches it.
std::string LocalhostAccountAdvice();

}  // namespace check

#endif  // IMPORTER_CHECK_PLATFORM_ADVICE_H_
