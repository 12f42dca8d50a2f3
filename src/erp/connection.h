// The ERP database connection (`conexao`) over MariaDB Connector/C. It opens
// itself at the first statement that needs it and stays open until
// Disconnect or the end of the program.
#ifndef IMPORTER_ERP_CONNECTION_H_
#define IMPORTER_ERP_CONNECTION_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "erp/character_set.h"
#include "erp/column_type.h"
#include "erp/query_result.h"
#include "erp/server_version.h"

typedef struct st_mysql MYSQL;
typedef struct st_mysql_res MYSQL_RES;

namespace erp {

struct ConnectionSettings {
  std::string host = "localhost";
  unsigned port = 3306;
  // Empty: the client library's default socket for "localhost", and TCP to
  // 127.0.0.1 at `port` when no server answers there.
  std::string socket;
  std::string database = "erp";
  std::string user = "pedweb";
  std::string password = "318265";
  unsigned connect_timeout_s = 30;  // opening fails after this
  unsigned read_timeout_s = 120;    // a statement's answer must come within this
  unsigned write_timeout_s = 120;
};

// Statement objects bound to a connection must be destroyed before it. The
// connection knows nothing of them: a statement counts its result as closed
// once the connection it was read on has gone (Generation).
class Connection {
 public:
  explicit Connection(ConnectionSettings settings);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens the connection when it is closed (the configured database,
  // auto-commit as the server gives it, and the character set chosen from the
  // ERP's text columns under a name the server knows, set whenever the
  // session the server started is in another one). The session's SQL mode is
  // the server's without ANSI_QUOTES, so that double quotes delimit strings.
  // Throws ImportError("SQL Error: <client text>") when opening fails,
  // ImportError("SQL Error: The client library refused the option <name>")
  // when a time-out cannot be set, and ImportError naming the character set
  // and the server's version when the server refuses the session's character
  // set; the connection then stays closed and the next call tries again.
  void Open() { Handle(); }

  bool Connected() const { return mysql_ != nullptr; }

  // Returns the server's id of the open session, 0 while closed. Never throws.
  unsigned long ThreadId() const;

  // Returns the name of the character set in which the client library writes
  // and escapes texts on the open connection, as the library reports it. On a
  // server that knows no utf8mb4 (Version) whose session is in utf8, the
  // library keeps utf8mb4, which escapes the texts of U+0000 to U+FFFF sent
  // there exactly as utf8 does. Opens the connection when closed; throws as
  // Open.
  std::string ClientCharset();

  // Returns the server's version as the client library read it from the
  // server's greeting when the connection opened. Opens the connection when
  // closed; throws as Open.
  ServerVersion Version();

  // Closes the connection, and so every result its statements hold. Does
  // nothing when closed; never throws.
  void Disconnect();

  // Returns how many times the connection has been opened: it changes
  // whenever a statement would run on a new server session.
  unsigned long Generation() const { return generation_; }

  // Sends `sql` as one plain statement and discards any result. Returns how
  // many rows it changed, as the server counts them (an update that leaves a
  // row as it was does not count it). Opens the connection when closed.
  // Throws ImportError("SQL Error: <server text>").
  uint64_t Execute(std::string_view sql);

  // Sends `sql` as one plain statement, opening the connection when closed,
  // and returns the columns and first row of its result; nothing for a
  // statement without a result set. Throws ImportError("SQL Error: <text>")
  // when the server rejects it or the result cannot be read.
  std::optional<QueryResult> Query(std::string_view sql);

  // Sends `sql` as one plain statement, opening the connection when closed,
  // and returns every row of its result, one value per column (none for
  // NULL). Throws ImportError("SQL Error: <text>") when the server rejects it
  // or the result cannot be read, and ImportError when it yields no result.
  std::vector<std::vector<std::optional<std::string>>> QueryRows(std::string_view sql);

  // Returns the client library's number of the error that made the last
  // open fail (CR_CONN_HOST_ERROR, ER_ACCESS_DENIED_ERROR, ...), 0 when the
  // last open succeeded or none was tried. Never throws.
  unsigned LastOpenError() const { return last_open_error_; }

  // Returns how the open connection reaches the server, as the client
  // library words it ("Localhost via UNIX socket", "127.0.0.1 via TCP/IP").
  // Opens the connection when closed and throws as Open.
  std::string HostInfo();

  // Returns `text` escaped as a string literal enclosed in `quote` (' or "),
  // quotes included; nothing in `text` can end the literal. The text is first
  // fitted to what `table`.`column` can hold (TextColumns::Fit: its character
  // set, then its length) and written in the connection's character set, so
  // that an insert into that column and a comparison with it use the very
  // same text; with no column named, or one the ERP's tables lack, it is
  // fitted to the narrowest character set of their text columns and not cut. Opens the connection when closed (the escaping depends on the
  // server's mode and the connection's character set); throws as Open.
  std::string QuoteText(std::string_view text, char quote, std::string_view table = {},
                        std::string_view column = {});
  // Appends QuoteText(text, quote, table, column) to `out`; throws as it
  // does, `out` then unchanged.
  void AppendQuotedText(std::string& out, std::string_view text, char quote,
                        std::string_view table = {}, std::string_view column = {});
  // Returns how QuoteText fits a text to `table`.`column`: valid for this
  // connection until it opens again (Generation). Opens the connection when
  // closed; throws as Open.
  TextColumns::Fitting TextFitting(std::string_view table, std::string_view column);
  // Appends QuoteText of `text` fitted as `fitting` says, which TextFitting
  // gave for the open connection. Throws as QuoteText, `out` then unchanged.
  void AppendQuotedText(std::string& out, std::string_view text, char quote,
                        const TextColumns::Fitting& fitting);

  // Returns true when the ERP's `table`.`column` holds text (it has a
  // character set), as read when the connection opened; false for a column
  // of another type or one the ERP's six tables lack. Opens the connection
  // when closed; throws as Open.
  bool TextColumn(std::string_view table, std::string_view column);

  // Returns the character set of the open connection's session, under the
  // name it was given to the server: chosen from the ERP's text columns when
  // it opened (TextColumns::ConnectionCharset), then named for that server
  // (SessionCharsetName: "utf8" where utf8mb4 is unknown). Every text sent is
  // fitted to what that set holds. Opens the connection when closed; throws
  // as Open.
  std::string Charset();

  // Returns the character set in which the server started the session,
  // before the importer set its own: the common value of
  // character_set_client, character_set_connection and
  // character_set_results, or "" when they differ. A server that ignored the
  // greeting's utf8mb4 (an old one, or one started with
  // --skip-character-set-client-handshake) shows its own default here. Opens
  // the connection when closed; throws as Open.
  std::string ServerSessionCharset();

  // Returns true when `table`, one of the ERP's six tables, can roll back:
  // its engine supports transactions (InnoDB does; MyISAM, Aria and MEMORY
  // do not), as the server reported when the connection opened. A view, or a
  // table of an engine the server does not list, counts as one that cannot;
  // a table the ERP lacks counts as one that can, since nothing is ever
  // written to it. Opens the connection when closed; throws as Open.
  bool IsTransactional(std::string_view table);

  // Returns the engine of `table`, one of the ERP's six tables, as the server
  // reported it when the connection opened ("InnoDB", "MyISAM"); "" for a
  // view or a table the ERP lacks. Opens the connection when closed; throws
  // as Open.
  std::string Engine(std::string_view table);

  // Returns the type of `pedido`.`column` for the two columns that identify
  // an order, `evento` and `id_integracao`, as read when the connection
  // opened; nothing for another column, or when `pedido` lacks it. Opens the
  // connection when closed; throws as Open.
  std::optional<ColumnType> OrderColumn(std::string_view column);

  // Returns true when the server reads a backslash in a string literal as an
  // escape (its default), false when its SQL mode says NO_BACKSLASH_ESCAPES.
  // True while closed. Never throws.
  bool BackslashEscapes() const;

  // Transactions: StartTransaction sends "START TRANSACTION" (auto-commit
  // resumes after Commit or Rollback). Each throws ImportError("SQL Error: ...")
  // on failure; Commit also throws when the connection that started the
  // transaction was lost meanwhile (the server has rolled it back), even if a
  // later statement opened a new one. Rollback never throws: when the server
  // does not confirm it, the connection is closed, which rolls the transaction
  // back, and the next statement opens a new one.
  void StartTransaction();
  void Commit();
  void Rollback() noexcept;

  // Named locks on the server, held by this connection until released or until
  // the connection closes (also when it drops). TryLock returns true when it
  // got the lock `name`, false at once when another connection holds it.
  // Throws ImportError("SQL Error: ...").
  bool TryLock(std::string_view name);
  // Returns the server's id of the session that holds the lock `name` now,
  // or nothing when none does; takes nothing. Throws ImportError("SQL Error:
  // ...").
  std::optional<unsigned long> LockHolder(std::string_view name);
  // Releases the lock `name` if this connection holds it. Never throws: when
  // the release fails, the connection is closed, which frees every lock it
  // held, and the next statement opens a new one.
  void ReleaseLock(std::string_view name) noexcept;

  // Raises ImportError("SQL Error: <text of the last error>"); when the error
  // means the connection was lost, the connection is closed first so that the
  // next statement opens a new one.
  [[noreturn]] void ThrowLastError();

  const ConnectionSettings& settings() const { return settings_; }

 private:
  struct MysqlDeleter {
    void operator()(MYSQL* mysql) const;
  };
  struct ResultDeleter {
    void operator()(MYSQL_RES* result) const;
  };
  using Result = std::unique_ptr<MYSQL_RES, ResultDeleter>;

  // Returns the open handle, opening the connection first when it is closed;
  // throws as Open.
  MYSQL* Handle();

  // Reads the character sets, types and lengths of the text columns of the
  // ERP's six tables, and the types of `pedido`'s `evento` and
  // `id_integracao`, over the new handle `mysql` of a server of `version`,
  // and gives the session the character set chosen from them, under the
  // name that server knows, unless the session is in it already. Throws
  // ImportError("SQL Error: <text>") when the server refuses the reading, and
  // ImportError naming the set and the version when it refuses the set; the
  // caller then drops the handle.
  void AdoptColumnCharsets(MYSQL* mysql, const ServerVersion& version);

  // Reads over the new handle `mysql` of a server of `version` the engine of
  // each of the ERP's six tables, and which of them cannot roll back. Throws
  // ImportError("SQL Error: <text>"); the caller then drops the handle.
  void ReadTableEngines(MYSQL* mysql, const ServerVersion& version);

  // Sends `sql` as one plain statement, opening the connection when closed,
  // and returns its whole result, or null for a statement without one.
  // Throws ImportError("SQL Error: <text>") when the server rejects it or the
  // result cannot be read.
  Result Run(std::string_view sql);

  ConnectionSettings settings_;
  std::unique_ptr<MYSQL, MysqlDeleter> mysql_;
  TextColumns columns_;              // the ERP's text columns, read at the open
  std::map<std::string, ColumnType> order_columns_;  // pedido's evento and id_integracao
  struct Table {
    std::string engine;  // "" for a view
    bool transactional;
  };
  std::map<std::string, Table> tables_;  // of the six, those the ERP has, read at the open
  ServerVersion version_;                // read at the open
  std::string server_charset_;           // the session's set as the server started it
  std::string charset_ = "utf8mb4";  // the open connection's character set
  Repertoire repertoire_ = Repertoire::kAll;  // what charset_ carries
  std::string fitted_;  // AppendQuotedText's fitted text, its buffer reused
  unsigned long generation_ = 0;              // counts the opens
  unsigned last_open_error_ = 0;              // of the last open; 0: it succeeded
  unsigned long transaction_generation_ = 0;  // open that started the transaction; 0: none
};

}  // namespace erp

#endif  // IMPORTER_ERP_CONNECTION_H_
