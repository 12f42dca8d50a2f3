/*
 * On Windows, switches standard output and standard error to binary mode, skipping a stream
 * without a descriptor; elsewhere it does nothing.
 */
#include "shell/standard_streams.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <initializer_list>
#endif

namespace shell {

void UseStandardStreamsAsBytes() {
#ifdef _WIN32
  for (std::FILE* stream : {stdout, stderr}) {
    const int descriptor = _fileno(stream);
    if (descriptor >= 0) _setmode(descriptor, _O_BINARY);
  }
#endif
}

}  // namespace shell
