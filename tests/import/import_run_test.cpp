// Whole import runs against the real feed server and the real ERP database:
// the run log line by line, the dialogs, the end request and what reached
// the database.
#include <algorithm>
#include <string>
#include <vector>

#include "import/import_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// Every run logs these four lines before the fetch. A run whose fetch, decoding or parse fails
// logs only these.
const Lines kPreparation = {" INICIAR IMPORTAÇÃO....", " ", " COMUNICAR COM SERVIÇO....", " "};
// Logged once the body has been fetched and parsed, before the first order. A feed with no orders
// ends right after them.
const Lines kWalkStart = {" INTERPRETAR DADOS...", " ", " IMPORTANDO PEDIDOS..."};

// Joins line lists in the given order, so an expected log can be put together from its stages.
Lines Concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The lines of one imported order without customer, items or instalments.
Lines BareOrderLines(const std::string& code) { return {" ", "Pedido: " + code, " ", "", ""}; }

// Adds nothing to the fixture, so each test works on the default database erp_import, the name
// that appears in the lock tests' lock text.
class ImportRunTest : public ImportFixture {};

// With no order elements, the run sends no statement, leaves the connection closed, shows no
// dialog and ends the program once.
TEST_F(ImportRunTest, FeedWithoutOrdersLogsSevenLinesAndEnds) {
  ServeFeed("<pedidos></pedidos>");
  EXPECT_TRUE(RunImport());
  EXPECT_EQ(TakeLines(), Concat({kPreparation, kWalkStart}));
  EXPECT_TRUE(TakeStatements().empty());
  EXPECT_FALSE(conexao.Connected());
  EXPECT_EQ(shell.end_requests, 1);
  EXPECT_TRUE(shell.messages.empty());
}

// An element without a Codigo, or with Codigo 0, is passed over before any lookup. The comment and
// the processing instruction also count as order elements, so the walk yields four times and
// writes nothing.
TEST_F(ImportRunTest, SkipsByFeedCodeWithoutAnyStatement) {
  // A comment between orders is an order element too; it has no Codigo.
  ServeFeed(Feed({"<pedido><Data>x</Data></pedido>", "<pedido><Codigo>0</Codigo></pedido>",
                  "<!-- entre pedidos -->", "<?marca x?>"}));
  EXPECT_TRUE(RunImport());
  EXPECT_EQ(TakeLines(), Concat({kPreparation, kWalkStart}));
  EXPECT_TRUE(TakeStatements().empty());
  EXPECT_EQ(shell.yields, 4) << "one yield per order element, skipped ones too";
  EXPECT_EQ(shell.end_requests, 1);
}

// Codes go into the lookup exactly as written, leading zeros and sign included. Each code is run
// twice because a bare order leaves no pedido row, so the second run looks it up again.
TEST_F(ImportRunTest, FeedCodesThatAreLookedUp) {
  struct Case {
    std::string code;
    std::string lookup;
  } cases[] = {
      {"00", "select codigo from pedido where id_integracao = 00"},
      {"057", "select codigo from pedido where id_integracao = 057"},
      {"-3", "select codigo from pedido where id_integracao = -3"},
  };
  for (const Case& c : cases) {
    // A bare order writes no pedido row, so the next run logs it again.
    for (int run = 1; run <= 2; ++run) {
      // This order holds only a Codigo, so it has no customer and logs just its bare lines.
      ServeFeed(Feed({"<pedido><Codigo>" + c.code + "</Codigo></pedido>"}));
      EXPECT_TRUE(RunImport()) << c.code << " run " << run;
      EXPECT_EQ(TakeLines(), Concat({kPreparation, kWalkStart, BareOrderLines(c.code)}))
          << c.code << " run " << run;
      EXPECT_EQ(TakeStatements(), Lines{c.lookup}) << c.code << " run " << run;
    }
  }
  EXPECT_EQ(db.Count("pedido"), 0);
}

// Each code stops the walk with a dialog. The order before it stays, and neither it nor the order
// after it is written. n counts the orders kept, one per case, so pedido grows by one on each
// pass.
TEST_F(ImportRunTest, FeedCodeThatIsNoDecimalIntegerEndsTheWalk) {
  const std::string codes[] = {"$39", "1e2", "0x1F", " 5"};
  int n = 0;
  for (const std::string& code : codes) {
    // Cleared per case so that each assertion sees only this case's dialog.
    shell.messages.clear();
    const std::string before = std::to_string(++n);
    ServeFeed(Feed({OrderXml(before, ClienteXml("c" + before)), OrderXml(code, ClienteXml("bad")),
                    OrderXml("10" + before, ClienteXml("after"))}));
    EXPECT_TRUE(RunImport()) << code;
    EXPECT_EQ(shell.messages, Lines{std::string(kErrorPrefix) +
                                    "Código de pedido inválido no feed: '" + code + "'"})
        << code;
    EXPECT_EQ(db.Count("pedido", "id_integracao = " + before), 1)
        << code << ": the order before stays";
    EXPECT_EQ(db.Count("pedido"), n) << code << ": nothing of it or after it";
    // The cpf texts are matched in upper case, the form in which stored customer texts appear in
    // these tests.
    EXPECT_EQ(db.Count("cliente", "cpf in ('BAD', 'AFTER')"), 0) << code;
  }
  // No case ends the program, since every run stopped at its dialog.
  EXPECT_EQ(shell.end_requests, 0);
}

// The lookup is sent with the feed's text 057 and still matches the stored 57. The order then
// costs only that statement: no customer or item is written and no order lines are logged.
TEST_F(ImportRunTest, OrderAlreadyImportedTakesOnlyTheLookup) {
  db.Execute("insert into pedido(id_integracao, cliente) values (57, 1)");
  ServeFeed(Feed({OrderXml("057", ClienteXml("111.222.333-44") + "<Itens>" + ItemXml(1, 10) +
                                      "</Itens>")}));
  EXPECT_TRUE(RunImport());
  EXPECT_EQ(TakeLines(), Concat({kPreparation, kWalkStart}));
  EXPECT_EQ(TakeStatements(), Lines{"select codigo from pedido where id_integracao = 057"});
  EXPECT_EQ(db.Count("pedido"), 1);
  EXPECT_EQ(db.Count("cliente"), 0);
  EXPECT_EQ(shell.end_requests, 1);
}

// For each case, the log shows the customer's codigo right after 'Cliente:' with no space, then
// the items and instalments headers, even when both containers are empty.
TEST_F(ImportRunTest, NewOrderLogsItsLinesInOrder) {
  struct Case {
    std::string code, itens_parcelas;
    int items, instalments;
  } cases[] = {
      {"57",
       "<Itens>" + ItemXml(1, 10) + "</Itens><Parcelas>" + ParcelaXml(1, "140", "2027-01-10") +
           "</Parcelas>",
       1, 1},
      // Empty containers: their lines are logged, no row is written.
      {"58", "<Itens/><Parcelas></Parcelas>", 0, 0},
  };
  int runs = 0;
  for (const Case& c : cases) {
    ServeFeed(Feed({OrderXml(c.code, ClienteXml("123") + c.itens_parcelas)}));
    EXPECT_TRUE(RunImport()) << c.code;
    // The codigo is assigned by the database, so the expected line is built from the stored value.
    const std::string customer = db.Value("select codigo from cliente").value_or("?");
    EXPECT_EQ(TakeLines(), Concat({kPreparation, kWalkStart,
                                   {" ", "Pedido: " + c.code, " ", "Cliente:" + customer,
                                    "itens...", "Parcelas...", "", ""}}))
        << c.code;
    EXPECT_EQ(db.Count("pedido", "id_integracao = " + c.code), 1) << c.code;
    const std::string of_order =
        "pedido = (select codigo from pedido where id_integracao = " + c.code + ")";
    EXPECT_EQ(db.Count("items_pedido", of_order), c.items) << c.code;
    EXPECT_EQ(db.Count("parcelas_pedido", of_order), c.instalments) << c.code;
    // end_requests grows by one per run that ends the program, so it equals the number of cases
    // done so far.
    EXPECT_EQ(shell.end_requests, ++runs) << c.code;
  }
}

// The existing row has id_integracao 9, so the lookup for 58 finds nothing. Without a Cliente
// element, the headers are still logged, but the count staying at one shows that no pedido, item
// or instalment row is written.
TEST_F(ImportRunTest, ItemsAndInstalmentsWithoutCustomerAreNeverWritten) {
  db.Execute("insert into pedido(id_integracao, cliente, evento) values (9, 1, 58)");
  ServeFeed(Feed({OrderXml("58", "<Itens>" + ItemXml(1, 10) + "</Itens><Parcelas>" +
                                     ParcelaXml(1, "10", "2027-01-10") + "</Parcelas>")}));
  EXPECT_TRUE(RunImport());
  EXPECT_EQ(TakeLines(), Concat({kPreparation, kWalkStart,
                                 {" ", "Pedido: 58", " ", "itens...", "Parcelas...", "", ""}}));
  EXPECT_EQ(db.Count("items_pedido"), 0);
  EXPECT_EQ(db.Count("parcelas_pedido"), 0);
  EXPECT_EQ(db.Count("pedido"), 1);
  EXPECT_EQ(shell.end_requests, 1);
}

// shell.imported gets one list per run, holding the codes as they appear in the feed, 059 with its
// zero. The list leaves out the code already held, the order without a customer and code 0. The
// second run writes nothing, so it adds no list.
TEST_F(ImportRunTest, ReportsTheFeedCodesOfTheOrdersItWrote) {
  // One order the ERP holds, one without a customer (nothing is written for
  // it), one passed over by its code 0, and two new ones.
  db.Execute("insert into pedido(id_integracao, cliente) values (57, 1)");
  const std::string feed =
      Feed({OrderXml("57", ClienteXml("a")), OrderXml("58", "<Itens>" + ItemXml(1, 10) + "</Itens>"),
            OrderXml("0", ClienteXml("b")), OrderXml("059", ClienteXml("c")),
            OrderXml("60", ClienteXml("d"))});
  ServeFeed(feed);
  EXPECT_TRUE(RunImport());
  EXPECT_EQ(shell.imported, (std::vector<Lines>{{"059", "60"}}));
  // The same feed once more writes nothing and reports nothing.
  ServeFeed(feed);
  EXPECT_TRUE(RunImport());
  EXPECT_EQ(shell.imported.size(), 1u);
  EXPECT_EQ(shell.end_requests, 2);
}

// A 200 answer with no body gets through preparation. The walk lines are logged, then the missing
// document is reported in a dialog and the program is not ended.
TEST_F(ImportRunTest, EmptyBodyFailsInTheWalk) {
  ServeRaw("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  EXPECT_TRUE(RunImport());
  EXPECT_EQ(TakeLines(), Concat({kPreparation, kWalkStart}));
  EXPECT_EQ(shell.messages, std::vector<std::string>{std::string(kErrorPrefix) +
                                                     "O retorno do ecommerce não contém nenhum "
                                                     "documento XML"});
  EXPECT_EQ(shell.end_requests, 0);
}

// Failures in the fetch, the decoding or the parse leave RunImport through its exception branch.
// The message comes back in escaped, only the preparation lines are logged, no dialog or report
// appears, and the run is no longer in progress.
TEST_F(ImportRunTest, PreparationFailuresLeaveTheRunForTheDefaultReport) {
  struct Case {
    std::string raw;
    std::string message;
  } cases[] = {
      {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 2\r\n\r\nno",
       "HTTP/1.1 500 Internal Server Error"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n<a>\xe7</a>",
       "No mapping for the Unicode character exists in the target multi-byte code page"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n<a></b>\n",
       "Opening and ending tag mismatch: a line 1 and b\r\nLine: 1\r\n<a></b>"},
      // Only a byte-order mark: the parse removes it and has no document.
      {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n\xEF\xBB\xBF", "Document is empty\r\nLine: 1\r\n"},
      // The parse removes one mark only.
      {"HTTP/1.1 200 OK\r\nContent-Length: 25\r\n\r\n\xEF\xBB\xBF\xEF\xBB\xBF<pedidos></pedidos>",
       "Start tag expected, '<' not found\r\nLine: 1\r\n\xEF\xBB\xBF<pedidos></pedidos>"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n   ",
       "Start tag expected, '<' not found\r\nLine: 1\r\n   "},
  };
  for (const Case& c : cases) {
    ServeRaw(c.raw);
    std::string escaped;
    // True even here, because an escaped error counts as a run that took place.
    EXPECT_TRUE(RunImport(&escaped)) << c.raw;
    EXPECT_EQ(escaped, c.message) << c.raw;
    EXPECT_EQ(TakeLines(), kPreparation) << c.raw;
    EXPECT_TRUE(shell.messages.empty()) << c.raw;
    EXPECT_TRUE(shell.imported.empty()) << c.raw;
    EXPECT_EQ(shell.end_requests, 0) << c.raw;
    EXPECT_FALSE(run.InProgress()) << c.raw;
  }
}

TEST_F(ImportRunTest, FetchFailureWinsOverWhatThePartReceivedHeld) {
  // The body is parsed as it arrives, yet a fetch that fails is reported as
  // that failure, whatever its first bytes held, and nothing of them is used.
  using namespace std::string_literals;
  const std::string order = "<pedido><Codigo>0</Codigo></pedido>";
  std::string orders;
  // 2000 orders of 35 characters give about 70000 bytes against a declared length of 200000. The
  // connection therefore closes short of that length after parsing has had plenty to work on.
  for (int i = 0; i < 2000; ++i) orders += order;
  const struct {
    test_support::ScriptedResponse response;
    std::string message_start;
  } cases[] = {
      {test_support::ScriptedResponse::Raw(
           "HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n<pedidos>" + orders, true),
       "transfer closed with"},
      {test_support::ScriptedResponse::Raw(
           "HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n<pedidos></b>\xFF\0"s + orders, true),
       "transfer closed with"},
      {test_support::ScriptedResponse::Raw(
           "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\n<pedidos>\r\n", true),
       "transfer closed with outstanding read data remaining"},
      {test_support::ScriptedResponse::Raw(
           "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 9\r\n\r\n<pedidos>"),
       "HTTP/1.1 503 Service Unavailable"},
      // Broken XML first, invalid UTF-8 long after it: the decoding fails.
      {test_support::ScriptedResponse::Ok("<pedidos></b>" + orders + "\xC3"),
       "No mapping for the Unicode character exists in the target multi-byte code page"},
  };
  // The message is checked by its start only, since its rest depends on how much arrived. After
  // each case the document has no root element, and no statement is sent across all cases.
  for (const auto& c : cases) {
    server.Enqueue(c.response);
    std::string escaped;
    EXPECT_TRUE(RunImport(&escaped)) << c.message_start;
    EXPECT_EQ(escaped.rfind(c.message_start, 0), 0u) << c.message_start << " gave " << escaped;
    EXPECT_EQ(TakeLines(), kPreparation) << c.message_start;
    EXPECT_FALSE(document.DocumentElement()) << c.message_start;
    EXPECT_TRUE(shell.messages.empty()) << c.message_start;
    EXPECT_EQ(shell.end_requests, 0) << c.message_start;
  }
  EXPECT_TRUE(TakeStatements().empty());
}

// The third order's FormaPagamento 'boleto' does not convert to an integer, so the walk stops
// there. That order's customer is rolled back, the first two orders stay and are reported before
// the dialog, and orders four and five are never visited.
TEST_F(ImportRunTest, WalkFailureInTheThirdOfFiveOrders) {
  std::vector<std::string> orders;
  for (int i = 1; i <= 5; ++i) {
    orders.push_back(OrderXml(std::to_string(100 + i),
                              ClienteXml("cpf-" + std::to_string(i)) + "<Itens>" +
                                  ItemXml(1, 10 + i) + "</Itens>",
                              "150.50", "10.50", i == 3 ? "boleto" : "3"));
  }
  ServeFeed(Feed(orders));
  // The two orders written before the failure are reported before its dialog.
  std::vector<Lines> imported_at_dialog;
  shell.on_message = [&] { imported_at_dialog = shell.imported; };
  EXPECT_TRUE(RunImport());
  EXPECT_EQ(shell.messages, Lines{std::string(kErrorPrefix) + "'boleto' is not a valid integer value"});
  EXPECT_EQ(imported_at_dialog, (std::vector<Lines>{{"101", "102"}}));
  EXPECT_EQ(shell.end_requests, 0);
  EXPECT_FALSE(conexao.Connected()) << "the error path disconnects";
  EXPECT_EQ(db.Rows("select id_integracao from pedido order by id_integracao"),
            (std::vector<Lines>{{"101"}, {"102"}}));
  EXPECT_EQ(db.Count("cliente"), 2) << "the third order's customer was rolled back";
  EXPECT_EQ(shell.yields, 3 + 2) << "three order elements and the first two orders' items: "
                                     "the fourth and fifth orders are not visited";

  // The next run skips the first two and imports the rest.
  orders[2] = OrderXml("103", ClienteXml("cpf-3") + "<Itens>" + ItemXml(1, 13) + "</Itens>");
  ServeFeed(Feed(orders));
  // Drops the failed run's lines so the next TakeLines covers the second run alone.
  TakeLines();
  EXPECT_TRUE(RunImport());
  EXPECT_EQ(shell.end_requests, 1);
  EXPECT_EQ(db.Rows("select id_integracao, count(*) from pedido group by id_integracao"),
            (std::vector<Lines>{{"101", "1"}, {"102", "1"}, {"103", "1"}, {"104", "1"},
                                {"105", "1"}}));
  EXPECT_EQ(db.Count("items_pedido"), 5);
  // One list per run that wrote orders: the failed run's two codes, then the three that this run
  // added.
  EXPECT_EQ(shell.imported, (std::vector<Lines>{{"101", "102"}, {"103", "104", "105"}}));
  const Lines lines = TakeLines();
  // Orders already written are skipped by their lookup and log no order lines, so 101 is absent
  // while 103 appears once.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Pedido: 101"), 0);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Pedido: 103"), 1);
}

// A 204 answer fails in the walk, not in preparation. A dialog with the usual prefix is shown and
// the program is not ended.
TEST_F(ImportRunTest, MissingDocumentElementIsAWalkError) {
  // A 204 answer has no body at all.
  ServeRaw("HTTP/1.1 204 No Content\r\n\r\n");
  EXPECT_TRUE(RunImport());
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_EQ(shell.messages[0].rfind(kErrorPrefix, 0), 0u) << shell.messages[0];
  EXPECT_EQ(shell.end_requests, 0);
}

// on_yield calls run.Execute at every yield, as a timer tick would. Each of those calls must
// return false while the outer run is active.
TEST_F(ImportRunTest, TicksDuringARunStartNoSecondRun) {
  std::vector<std::string> orders;
  for (int i = 1; i <= 3; ++i) {
    orders.push_back(OrderXml(std::to_string(i), ClienteXml("c" + std::to_string(i)) + "<Itens>" +
                                                     ItemXml(1, 1) + ItemXml(2, 2) + "</Itens>"));
  }
  orders.push_back(OrderXml("4", ClienteXml("c4"), "x"));  // fails: Valor does not convert
  ServeFeed(Feed(orders));
  int refused = 0;
  shell.on_yield = [&] {
    if (!run.Execute()) ++refused;
  };
  // A tick while the dialog is open starts a run beneath it, from the
  // beginning; this one finds the feed repaired and ends the program.
  bool in_progress_in_dialog = true;
  bool connected_in_dialog = false;
  bool ran_in_dialog = false;
  // Only the first dialog acts. It records whether the run still counts as in progress, puts a
  // valid order 4 into the feed and starts a nested run, which finds orders 1 to 3 written and
  // imports only 4.
  shell.on_message = [&] {
    if (shell.messages.size() > 1) return;
    in_progress_in_dialog = run.InProgress();
    orders[3] = OrderXml("4", ClienteXml("c4"));
    ServeFeed(Feed(orders));
    // The nested run finishes inside the callback, so its result and the connection state are read
    // before the outer run resumes.
    ran_in_dialog = run.Execute();
    connected_in_dialog = conexao.Connected();
  };
  EXPECT_TRUE(RunImport());
  EXPECT_EQ(refused, shell.yields) << "every tick at a yield was refused";
  // 4 + 6 is the failed run's four order elements plus two items for each of the first three
  // orders. The final 4 is the nested run's four elements: the three written orders are skipped
  // and order 4 has no items.
  EXPECT_EQ(shell.yields, (4 + 6) + 4) << "the run beneath skips the three orders written";
  EXPECT_FALSE(in_progress_in_dialog);
  EXPECT_TRUE(ran_in_dialog);
  EXPECT_TRUE(connected_in_dialog) << "the run beneath ended the program without a disconnect";
  EXPECT_EQ(shell.messages.size(), 1u);
  EXPECT_EQ(shell.end_requests, 1);
  // Each run reports its own orders: the failed one before its dialog, the
  // one beneath the dialog the order it wrote.
  EXPECT_EQ(shell.imported, (std::vector<Lines>{{"1", "2", "3"}, {"4"}}));
  const Lines lines = TakeLines();
  // Two runs started, and each logged order 4: the failed run before its dialog, the nested run as
  // it wrote the order.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), " INICIAR IMPORTAÇÃO...."), 2);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Pedido: 4"), 2);
  EXPECT_EQ(db.Rows("select id_integracao, count(*) from pedido group by id_integracao"),
            (std::vector<Lines>{{"1", "1"}, {"2", "1"}, {"3", "1"}, {"4", "1"}}));
  EXPECT_EQ(server.requests().size(), 2u) << "one fetch per run";
  EXPECT_FALSE(conexao.Connected()) << "the failed run disconnects once its dialog is closed";
}

// A second connection holds the lock named after the importer's database, so the run stops with a
// dialog before writing anything. Once that lock is released, the run imports and frees the lock
// again, which TryLock succeeding afterwards shows.
TEST_F(ImportRunTest, AnotherImporterOnTheSameDatabaseHoldsTheLock) {
  const std::string lock = "importador de pedidos:erp_import";
  erp::Connection other(db.Settings());
  ASSERT_TRUE(other.TryLock(lock));
  ServeFeed(Feed({OrderXml("1", ClienteXml("1"))}));
  EXPECT_TRUE(RunImport());
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_EQ(shell.messages[0],
            std::string(kErrorPrefix) +
                "Outra importação de pedidos está em andamento neste banco de dados. "
                "Uma nova tentativa será feita em seguida");
  EXPECT_EQ(shell.end_requests, 0);
  EXPECT_EQ(db.Count("pedido") + db.Count("cliente"), 0);

  // Once the other importer is done, the next run imports; the lock is free
  // again after it.
  other.ReleaseLock(lock);
  ServeFeed(Feed({OrderXml("1", ClienteXml("1"))}));
  EXPECT_TRUE(RunImport());
  EXPECT_EQ(shell.end_requests, 1);
  EXPECT_EQ(db.Count("pedido"), 1);
  EXPECT_TRUE(other.TryLock(lock)) << "released after a run that ends the program";
  other.ReleaseLock(lock);
}

// The other connection can take the lock from inside on_message, so the failed run has already
// given it up by the time its dialog shows. The callback hands the lock back at once.
TEST_F(ImportRunTest, LockIsFreeWhileTheErrorDialogIsOpen) {
  erp::Connection other(db.Settings());
  bool free_in_dialog = false;
  shell.on_message = [&] {
    free_in_dialog = other.TryLock("importador de pedidos:erp_import");
    other.ReleaseLock("importador de pedidos:erp_import");
  };
  ServeFeed(Feed({OrderXml("1", ClienteXml("1"), "x")}));
  EXPECT_TRUE(RunImport());
  EXPECT_EQ(shell.messages.size(), 1u);
  EXPECT_TRUE(free_in_dialog);
}

}  // namespace
