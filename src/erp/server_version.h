// What the importer needs of a MySQL or MariaDB server that depends on its
// version: the names of the character sets it knows, and whether it lists its
// engines in information_schema. A version is the number the client library
// reads from the server's greeting: major * 10000 + minor * 100 + patch
// (MySQL 5.0.96 is 50096, MariaDB 10.11.6 is 101106).
#ifndef IMPORTER_ERP_SERVER_VERSION_H_
#define IMPORTER_ERP_SERVER_VERSION_H_

#include <string>
#include <string_view>

namespace erp {

// The server's version as the client library read it when the connection
// opened.
struct ServerVersion {
  unsigned long number = 0;  // 50096
  std::string text;          // "5.0.96-log", "10.11.6-MariaDB-0+deb12u1"
};

// Returns true when a server of `version` knows the character sets utf8mb4
// and utf8mb3 by those names: MySQL from 5.5.3, MariaDB from 5.5. Older
// servers (MySQL 5.0, 5.1, 5.5.0 to 5.5.2; MariaDB 5.1 to 5.3) know neither:
// they ignore a greeting that asks for utf8mb4 and refuse "SET NAMES
// utf8mb4" or "SET NAMES utf8mb3". Never fails.
bool KnowsUtf8mb4(unsigned long version);

// Returns true when a server of `version` has information_schema.ENGINES,
// which says which engines have transactions: MySQL and MariaDB from 5.1.5.
// Never fails.
bool HasEnginesTable(unsigned long version);

// Returns the name under which the session of a server of `version` is given
// the character set `charset` (one that TextColumns::ConnectionCharset
// chooses: utf8mb4, utf8mb3, utf8, latin1 or ascii). Where the server knows
// utf8mb4, `charset` itself; where it does not, "utf8" for utf8mb4, utf8mb3
// and utf8 (its utf8 holds U+0000 to U+FFFF), and the name itself for the
// others. Never fails.
std::string SessionCharsetName(std::string_view charset, unsigned long version);

// Returns true when the character-set names `a` and `b` mean the same set on
// the server: equal without regard to case, utf8 and utf8mb3 counting as one.
// Never fails.
bool SameCharset(std::string_view a, std::string_view b);

}  // namespace erp

#endif  // IMPORTER_ERP_SERVER_VERSION_H_
