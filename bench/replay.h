// The floor of an import: the statement texts that one connection sent, read
// back from the server's general log and sent again as fast as the client
// library can.
#ifndef IMPORTER_BENCH_REPLAY_H_
#define IMPORTER_BENCH_REPLAY_H_

#include <string>
#include <vector>

namespace bench {

struct ServerAddress {
  std::string socket;  // empty: over TCP at 127.0.0.1 and `port`
  unsigned port = 0;   // the TCP port; 0 over the socket (on Windows: the test server's)
  std::string user;
  std::string password;  // empty: none (root over the socket)
  std::string database;  // empty: none selected
};

// Returns the texts of the "Query" entries that connection `thread_id` left
// in the table mysql.general_log, in the order the server logged them.
// Throws std::runtime_error with the client's message on failure.
std::vector<std::string> ReadLoggedStatements(const ServerAddress& server,
                                              unsigned long thread_id);

struct ReplayResult {
  double seconds = 0;   // from before connecting to after the last result
  long statements = 0;
  long result_rows = 0;  // rows fetched from the lookups
};

// Connects to `server` (utf8mb4, like the importer) and sends every text of
// `statements` in turn, fetching each result whole. Throws
// std::runtime_error naming the statement when the server refuses one.
ReplayResult Replay(const ServerAddress& server, const std::vector<std::string>& statements);

}  // namespace bench

#endif  // IMPORTER_BENCH_REPLAY_H_
