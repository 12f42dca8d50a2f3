// Standard output and error on Windows: the C runtime opens them in text
// mode, which would turn each "\n" into "\r\n"; binary mode keeps the bytes.
#include "shell/standard_streams.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <initializer_list>

namespace shell {

void UseStandardStreamsAsBytes() {
  for (std::FILE* stream : {stdout, stderr}) {
    const int descriptor = _fileno(stream);
    if (descriptor >= 0) _setmode(descriptor, _O_BINARY);
  }
}

}  // namespace shell
