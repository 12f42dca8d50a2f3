#include "import/import_run.h"

#include <exception>
#include <string>
#include <utility>

#include "base/import_error.h"
#include "erp/catalogue.h"
#include "erp/lookup.h"
#include "feed/http_client.h"
#include "feed/xml_document.h"
#include "import/customer.h"
#include "import/feed_values.h"
#include "import/order_writer.h"
#include "import/unfinished_orders.h"

namespace importer {
namespace {

const char kErrorPrefix[] = "Erro ao importar dados do ecomerce.Erro: ";
constexpr std::string_view kLockPrefix = "importador de pedidos:";
// The longest lock name that every server takes.
constexpr size_t kLockNameMax = 64;

// Marks a run as in progress for as long as it lives, whichever way the run
// leaves.
class RunGuard {
 public:
  explicit RunGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~RunGuard() { flag_ = false; }
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;

 private:
  bool& flag_;
};

// Returns the 64-bit FNV-1a hash of `text`'s bytes, the same on every
// platform and in every build.
uint64_t Fnv1a64(std::string_view text) {
  uint64_t hash = 14695981039346656037ull;
  for (const char ch : text) {
    hash ^= static_cast<unsigned char>(ch);
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

std::string ImportLockName(std::string_view database) {
  std::string name = std::string(kLockPrefix) + std::string(database);
  if (name.size() <= kLockNameMax) return name;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string suffix = "#";
  const uint64_t hash = Fnv1a64(database);
  for (int shift = 60; shift >= 0; shift -= 4) suffix += kHex[(hash >> shift) & 0xF];
  // The cut falls before a byte that begins a character, never inside one.
  size_t keep = kLockNameMax - kLockPrefix.size() - suffix.size();
  while (keep > 0 && (static_cast<unsigned char>(database[keep]) & 0xC0) == 0x80) --keep;
  return std::string(kLockPrefix) + std::string(database.substr(0, keep)) + suffix;
}

bool ImportRun::Execute() {
  if (in_progress_) return false;
  std::optional<std::string> failure;
  {
    RunGuard guard(in_progress_);
    imported_.clear();
    failure = Run();
  }
  // The orders written are in the ERP whatever became of the rest of the
  // run. Taken before the dialog: a run beneath it has orders of its own.
  if (!imported_.empty()) c_.shell.OrdersImported(std::exchange(imported_, {}));
  if (failure) {
    // The run is over before its dialog opens: a tick while the dialog waits
    // for the user starts the next run beneath it, so that an unattended
    // importer recovers by itself.
    c_.shell.ShowMessage(std::string(kErrorPrefix) + *failure);
    c_.conexao.Disconnect();
  }
  return true;
}

std::optional<std::string> ImportRun::Run() {
  ShellServices& shell = c_.shell;
  shell.AppendLine(" INICIAR IMPORTAÇÃO....");
  shell.AppendLine(" ");
  {
    shell.AppendLine(" COMUNICAR COM SERVIÇO....");
    shell.AppendLine(" ");
    // The body is parsed as it arrives; no copy of it is kept.
    feed::HttpResponse body = c_.IdHTTP1.Get();
    c_.document.LoadFromXML(body);
  }
  shell.AppendLine(" INTERPRETAR DADOS...");
  shell.AppendLine(" ");

  try {
    Walk();
  } catch (const std::exception& e) {
    // Nothing of the failing order stays; orders committed before it do.
    // Neither the transaction nor the lock is held while the dialog waits.
    c_.conexao.Rollback();
    std::string message = e.what();
    if (unfinished_) message = RemoveFailedOrder(std::move(message));
    ReleaseImportLock();
    return message;
  }
  ReleaseImportLock();
  shell.Terminate();
  return std::nullopt;
}

// Two importers on one ERP database would both find a new order missing and
// both write it. The walk therefore holds a lock named after the database
// from its first statement to its end; the server drops it by itself when the
// connection drops.
void ImportRun::TakeImportLock() {
  if (!c_.conexao.TryLock(ImportLockName(c_.conexao.settings().database))) {
    throw base::ImportError(
        "Outra importação de pedidos está em andamento neste banco de dados. "
        "Uma nova tentativa será feita em seguida");
  }
  lock_held_ = true;
  lock_generation_ = c_.conexao.Generation();
}

void ImportRun::ReleaseImportLock() noexcept {
  if (!lock_held_) return;
  lock_held_ = false;
  c_.conexao.ReleaseLock(ImportLockName(c_.conexao.settings().database));
}

// Learns whether orders can be written in one transaction here. Where they
// cannot, `pedido`'s columns must work with the unfinished mark (or the run
// stops here, before anything is written, naming the column), and the orders
// that earlier runs left unfinished (cut short by a kill, or whose removal
// failed) are removed first, now that no other importer can be writing;
// until that succeeds, no order is imported.
void ImportRun::PrepareOrderWriting() {
  orders_roll_back_ = OrdersRollBack(c_.conexao);
  if (orders_roll_back_) return;
  mark_kind_ = CheckedMarkKind(c_.conexao);
  RemoveUnfinishedOrders(c_, mark_kind_);
}

// Removes the rows of the order that failed part of the way on tables that
// cannot roll back, and returns `failure`; when the removal fails, `failure`
// followed by the message that the order is left half-written. Only on the
// session that holds the import lock: once that is lost, another importer
// may be writing an order of its own.
std::string ImportRun::RemoveFailedOrder(std::string failure) {
  const std::string feed_code = *std::exchange(unfinished_, std::nullopt);
  const int32_t order_code = std::exchange(unfinished_code_, 0);
  std::string left;
  if (!c_.conexao.Connected() || c_.conexao.Generation() != lock_generation_) {
    left = HalfWrittenMessage(feed_code, "a conexão com o banco de dados foi perdida");
  } else {
    try {
      // The order's own row by its code first: the ERP's triggers may have
      // changed the columns by which the search for unfinished orders
      // knows the importer's rows.
      if (order_code != 0) RemoveUnfinishedOrder(c_, order_code, feed_code, mark_kind_);
      RemoveUnfinishedOrders(c_, mark_kind_, feed_code);
      return failure;
    } catch (const std::exception& e) {
      left = e.what();
    }
  }
  if (failure.empty() || failure.back() != '.') failure += '.';
  return failure + " " + left;
}

void ImportRun::Walk() {
  c_.shell.AppendLine(" IMPORTANDO PEDIDOS...");
  const feed::XmlNode root = OrderList(c_.document);
  const int count = root.ChildCount();
  for (int i = 0; i < count; ++i) {
    c_.shell.Yield();
    const feed::XmlNode order = root.Child(i);
    const OrderValues values = GatherOrderValues(order);
    if (values.feed_code == "0") continue;

    if (!lock_held_) {
      TakeImportLock();
      PrepareOrderWriting();
    }
    if (erp::LookupCode(c_.qaux, erp::OrderExistsLookup(c_.conexao, values.feed_code))) continue;

    ImportOrder(order, values);
  }
}

void ImportRun::ImportOrder(const feed::XmlNode& order, const OrderValues& values) {
  ShellServices& shell = c_.shell;
  shell.AppendLine(" ");
  shell.AppendLine("Pedido: " + values.feed_code);
  shell.AppendLine(" ");

  // Everything written for one order is one transaction, so that a failure
  // part of the way never leaves an order without some of its rows. Where
  // the order's tables cannot roll back, its row is marked unfinished
  // instead until its items and instalments are in: a failure removes what
  // it wrote, and a kill leaves a marked row that the next run removes.
  if (orders_roll_back_) c_.conexao.StartTransaction();
  bool has_order = false;
  int32_t order_code = 0;
  if (const feed::XmlNode cliente = order.FindNode("Cliente")) {
    // The code and its mark must reach `pedido` as they are: a server outside
    // strict mode would store other numbers, and the row would stay behind.
    if (!orders_roll_back_) CheckMarkedOrder(c_.conexao, values.feed_code);
    const int32_t customer_code = ResolveCustomer(c_, cliente, values.data);
    if (!orders_roll_back_) unfinished_ = values.feed_code;
    order_code = WriteOrder(c_, values, customer_code,
                            orders_roll_back_ ? std::nullopt
                                              : std::optional<erp::MarkKind>(mark_kind_));
    if (!orders_roll_back_) unfinished_code_ = order_code;
    has_order = true;
  }
  // Without a Cliente there is no order row, so items and instalments have
  // no order to belong to and are not written.
  if (const feed::XmlNode itens = order.FindNode("Itens")) {
    shell.AppendLine("itens...");
    if (has_order) WriteItems(c_, itens, order_code);
  }
  if (const feed::XmlNode parcelas = order.FindNode("Parcelas")) {
    shell.AppendLine("Parcelas...");
    if (has_order) WriteInstalments(c_, parcelas, order_code);
  }
  if (orders_roll_back_) {
    c_.conexao.Commit();
  } else if (has_order) {
    FinishOrder(c_, order_code, values.feed_code, mark_kind_);
    unfinished_.reset();
    unfinished_code_ = 0;
  }
  // An order without a customer wrote nothing, and the next run logs it again.
  if (has_order) imported_.push_back(values.feed_code);

  shell.AppendLine("");
  shell.AppendLine("");
}

}  // namespace importer
