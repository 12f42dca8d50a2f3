#include "erp/server_version.h"

namespace erp {

namespace {

std::string Lower(std::string_view name) {
  std::string out(name);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

}  // namespace

bool KnowsUtf8mb4(unsigned long version) { return version >= 50503; }

bool HasEnginesTable(unsigned long version) { return version >= 50105; }

std::string SessionCharsetName(std::string_view charset, unsigned long version) {
  const std::string name = Lower(charset);
  if (KnowsUtf8mb4(version)) return name;
  if (name == "utf8mb4" || name == "utf8mb3" || name == "utf8") return "utf8";
  return name;
}

bool SameCharset(std::string_view a, std::string_view b) {
  const auto canonical = [](std::string_view name) {
    std::string lower = Lower(name);
    return lower == "utf8" ? std::string("utf8mb3") : lower;
  };
  return canonical(a) == canonical(b);
}

}  // namespace erp
