// The program's timing is taken on Linux only: there the driver times the
// Windows program too, started through wine-run.
#include "program_timing.h"

#include <stdexcept>

namespace bench {

ProgramTiming TimeProgram(const std::vector<std::string>&, double) {
  throw std::runtime_error(
      "the program mode runs on Linux; it times a Windows program started through wine-run");
}

}  // namespace bench
