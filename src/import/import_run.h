// The import run: fetch the order feed, walk its order elements, import every
// order the ERP does not hold yet, log the progress, then ask the program to
// end. One run at a time: a run asked for while one is fetching, parsing or
// walking (at one of its yields) does nothing; one asked for while a failed
// run's message dialog is open runs beneath it. And one importer at a time per
// ERP database, through a named lock on its server.
#ifndef IMPORTER_IMPORT_IMPORT_RUN_H_
#define IMPORTER_IMPORT_IMPORT_RUN_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "erp/unfinished_mark.h"
#include "feed/xml_document.h"
#include "import/components.h"

namespace importer {

struct OrderValues;

// Returns the name of the server lock that one importer at a time holds on the
// ERP database `database`: "importador de pedidos:" and the name. MySQL from
// 5.7 refuses lock names of more than 64 characters, so when that text is
// longer than 64 bytes, the database's name is cut to its first characters
// that fit with a "#" and 16 hexadecimal digits of a hash of the whole name:
// the name stays within 64 characters (and bytes), and two databases of one
// server still get two locks. Never fails.
std::string ImportLockName(std::string_view database);

class ImportRun {
 public:
  explicit ImportRun(Components components) : c_(components) {}
  ImportRun(const ImportRun&) = delete;
  ImportRun& operator=(const ImportRun&) = delete;

  // Runs one import, unless a run is already in progress: then returns false
  // at once and touches nothing. Returns true when a run took place.
  //
  // Errors of the fetch, the decoding and the parse leave it as ImportError,
  // for the shell's default error report; nothing else is touched. Errors of
  // the order walk are handled here: the order being written is rolled back
  // (on tables that cannot roll back, its rows are removed; when that fails,
  // the message adds that the order is left half-written, and why), the
  // database lock is released, the message dialog shows
  // "Erro ao importar dados do ecomerce.Erro: " and
  // the message, the connection is disconnected, and the run returns without
  // the end request. The run is no longer in progress while its dialog is
  // open, so that a new run may start beneath it; the disconnect waits for
  // the dialog all the same.
  bool Execute();

  // Returns true while a run fetches, parses or walks (not while its message
  // dialog is open).
  bool InProgress() const { return in_progress_; }

 private:
  // Runs the preparation and the walk. Returns the walk's error message once
  // the failing order is rolled back (or removed) and the lock released, or
  // nothing once the whole feed is imported and the end request sent.
  std::optional<std::string> Run();
  void Walk();
  void ImportOrder(const feed::XmlNode& order, const OrderValues& values);
  void TakeImportLock();
  void ReleaseImportLock() noexcept;
  void PrepareOrderWriting();
  std::string RemoveFailedOrder(std::string failure);

  Components c_;
  bool in_progress_ = false;
  bool lock_held_ = false;
  unsigned long lock_generation_ = 0;  // the connection's Generation() when the lock was taken
  bool orders_roll_back_ = true;       // OrdersRollBack, learnt once the lock is held
  erp::MarkKind mark_kind_ = erp::MarkKind::kComplement;  // where orders do not roll back
  // The feed code of the order being written on tables that cannot roll
  // back, from its order insert until it is finished.
  std::optional<std::string> unfinished_;
  int32_t unfinished_code_ = 0;  // its `pedido`.`codigo`, once the order insert found it
  // The feed codes of the orders this run has written (committed or
  // finished), in the feed's order.
  std::vector<std::string> imported_;
};

}  // namespace importer

#endif  // IMPORTER_IMPORT_IMPORT_RUN_H_
