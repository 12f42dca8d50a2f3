/*
 * Compares a version number with the first release that has a feature (50503 for utf8mb4), and
 * maps character-set names: a server older than that gets "utf8" for every UTF-8 name, and
 * comparisons count "utf8" and "utf8mb3" as one set.
 */
#include "erp/server_version.h"

#include "erp/character_set.h"

namespace erp {

bool KnowsUtf8mb4(unsigned long version) { return version >= 50503; }

bool HasEnginesTable(unsigned long version) { return version >= 50105; }

std::string SessionCharsetName(std::string_view charset, unsigned long version) {
  const std::string name = LowerAscii(charset);
  if (KnowsUtf8mb4(version)) return name;
  if (name == "utf8mb4" || name == "utf8mb3" || name == "utf8") return "utf8";
  return name;
}

bool SameCharset(std::string_view a, std::string_view b) {
  const auto canonical = [](std::string_view name) {
    std::string lower = LowerAscii(name);
    return lower == "utf8" ? std::string("utf8mb3") : lower;
  };
  return canonical(a) == canonical(b);
}

}  // namespace erp
