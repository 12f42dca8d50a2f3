// Standard output and error on POSIX: the C library writes their bytes
// unchanged already.
#include "shell/standard_streams.h"

namespace shell {

void UseStandardStreamsAsBytes() {}

}  // namespace shell
