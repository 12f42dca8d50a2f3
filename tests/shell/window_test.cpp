// Tests of the main window on the offscreen platform: its settings, the timer
// that starts the import run, the retries beneath an open failure dialog, and
// the close box during a run. The feed
// comes from a real HTTPS server on loopback.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <map>

#include "Unit1.h"
#include "dialog_watch.h"
#include "shell/application.h"
#include "shell/run_log.h"
#include "support/https_test_server.h"
#include "support/import_rig.h"
#include "test_env.h"

namespace {

const QStringList kPreparationLines = {QString::fromUtf8(" INICIAR IMPORTAÇÃO...."), " ",
                                       QString::fromUtf8(" COMUNICAR COM SERVIÇO...."), " "};
const QStringList kEmptyFeedLines = kPreparationLines + QStringList{" INTERPRETAR DADOS...", " ",
                                                                    " IMPORTANDO PEDIDOS..."};

using test_support::TlsFile;

// Window settings for the feed server `server` and a database that cannot be
// reached (a socket that does not exist; on Windows, which has no sockets, a
// TCP port where nothing listens), so that a statement fails at once.
TMontavia::Settings TestSettings(const test_support::HttpsTestServer& server) {
  TMontavia::Settings settings;
  settings.feed.url = server.Url();
  settings.feed.ca_file = TlsFile("ca.pem");
  settings.feed.connect_timeout_ms = 10000;
  settings.feed.idle_timeout_ms = 10000;
  settings.database.host = "localhost";
  settings.database.socket = "/nonexistent/importer-window-test.sock";
  settings.database.port = 1;
  settings.database.connect_timeout_s = 5;
  return settings;
}

// What a statement reports on the database of TestSettings.
#ifdef _WIN32
constexpr char kNoDatabase[] = "SQL Error: Can't connect to server on 'localhost' (10061)";
#else
constexpr char kNoDatabase[] =
    "SQL Error: Can't connect to local server through socket "
    "'/nonexistent/importer-window-test.sock' (2)";
#endif

test_support::ScriptedResponse Feed(const std::string& xml) {
  return test_support::ScriptedResponse::Ok(xml, "Content-Type: application/xml\r\n");
}

// Runs the application's event loop until it is asked to end; a loop that
// never ends makes it return 1 after a minute, so that the test fails. Also
// leaves the application ready for the next test's dialogs (an end request
// outside this loop would make every later dialog return at once).
int RunEventLoop() {
  QTimer hang_guard;
  hang_guard.setSingleShot(true);
  QObject::connect(&hang_guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
  hang_guard.start(60000);
  return QApplication::exec();
}

using Reading = std::function<QVariant(TMontavia&)>;

// How each checked setting is read from a window.
const std::map<QString, Reading>& Readings() {
  static const std::map<QString, Reading> readings = {
      {"caption", [](TMontavia& w) { return QVariant(w.windowTitle()); }},
      {"client size", [](TMontavia& w) { return QVariant(w.size()); }},
      {"minimum size", [](TMontavia& w) { return QVariant(w.minimumSize()); }},
      {"maximum size", [](TMontavia& w) { return QVariant(w.maximumSize()); }},
      {"close box", [](TMontavia& w) { return QVariant(bool(w.windowFlags() & Qt::WindowCloseButtonHint)); }},
      {"minimise box", [](TMontavia& w) { return QVariant(bool(w.windowFlags() & Qt::WindowMinimizeButtonHint)); }},
      {"maximise box", [](TMontavia& w) { return QVariant(bool(w.windowFlags() & Qt::WindowMaximizeButtonHint)); }},
      {"top-level window", [](TMontavia& w) { return QVariant(w.windowType() == Qt::Window); }},
      {"centred", [](TMontavia& w) {
         const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
         // Placed before its frame is known: centred to within the frame's width.
         return QVariant((w.frameGeometry().center() - centre).manhattanLength() <= 8);
       }},
      {"font family", [](TMontavia& w) { return QVariant(w.font().family()); }},
      {"font size", [](TMontavia& w) { return QVariant(w.font().pointSize()); }},
      {"Image1 geometry", [](TMontavia& w) { return QVariant(w.Image1->geometry()); }},
      {"Image1 picture size", [](TMontavia& w) { return QVariant(w.Image1->pixmap().deviceIndependentSize().toSize()); }},
      {"Image1 picture alpha", [](TMontavia& w) { return QVariant(w.Image1->pixmap().hasAlphaChannel()); }},
      {"Image1 alignment", [](TMontavia& w) { return QVariant(int(w.Image1->alignment())); }},
      {"Memo1 geometry", [](TMontavia& w) { return QVariant(w.Memo1->geometry()); }},
      {"Memo1 read-only", [](TMontavia& w) { return QVariant(w.Memo1->isReadOnly()); }},
      {"Memo1 word wrap", [](TMontavia& w) { return QVariant(int(w.Memo1->lineWrapMode())); }},
      {"Memo1 horizontal scroll bar", [](TMontavia& w) { return QVariant(int(w.Memo1->horizontalScrollBarPolicy())); }},
      {"Memo1 vertical scroll bar", [](TMontavia& w) { return QVariant(int(w.Memo1->verticalScrollBarPolicy())); }},
      {"Memo1 text", [](TMontavia& w) { return QVariant(w.Memo1->toPlainText()); }},
      {"executar geometry", [](TMontavia& w) { return QVariant(w.executar->geometry()); }},
      {"executar caption", [](TMontavia& w) { return QVariant(w.executar->text()); }},
      {"executar hidden", [](TMontavia& w) { return QVariant(w.executar->isHidden()); }},
      {"Timer1 interval", [](TMontavia& w) { return QVariant(w.Timer1->interval()); }},
      {"Timer1 active", [](TMontavia& w) { return QVariant(w.Timer1->isActive()); }},
      {"Timer1 repeats", [](TMontavia& w) { return QVariant(!w.Timer1->isSingleShot()); }},
      {"connection closed", [](TMontavia& w) { return QVariant(w.conexao.Connected()); }},
  };
  return readings;
}

// Answers for the feed server: a fetch that fails, an order that fails in the
// walk (no database can be reached), and a feed the run imports whole.
test_support::ScriptedResponse Answer(const QString& kind) {
  if (kind == QLatin1String("503"))
    return test_support::ScriptedResponse::Status("503 Service Unavailable", "ocupado");
  if (kind == QLatin1String("walk"))
    return Feed("<pedidos><pedido><Codigo>5</Codigo></pedido></pedidos>");
  return Feed("<pedidos/>");
}

// The texts a failure of each kind shows, and its icon.
const QString kFetchFailure = QStringLiteral("HTTP/1.1 503 Service Unavailable.");
const QString kWalkFailure = QStringLiteral("Erro ao importar dados do ecomerce.Erro: ");

bool ShowsFailure(const QString& text, const QString& kind) {
  return kind == QLatin1String("503") ? text == kFetchFailure
                                      : text.startsWith(kWalkFailure) && text != kWalkFailure;
}

QMessageBox::Icon IconOf(const QString& kind) {
  return kind == QLatin1String("503") ? QMessageBox::Critical : QMessageBox::NoIcon;
}

// Returns the texts of the message boxes on screen.
QStringList VisibleDialogs() {
  QStringList texts;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible())
      texts << box->text();
  return texts;
}

int RunsIn(const QStringList& lines) {
  return int(lines.count(QString::fromUtf8(" INICIAR IMPORTAÇÃO....")));
}

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void settings_data();
  void settings();
  void retryBeneathOpenDialog_data();
  void retryBeneathOpenDialog();
  void dismissedDialog();
  void closeBoxBeneathDialog_data();
  void closeBoxBeneathDialog();
  void closeBox_data();
  void closeBox();

 private:
  // Makes every fetch get Answer(kind).
  void serve(const QString& kind);

  std::unique_ptr<test_support::HttpsTestServer> server_;
};

void WindowTest::initTestCase() {
  shell::SetApplicationTitle(QString::fromUtf8(shell::kApplicationTitle));
  server_ = std::make_unique<test_support::HttpsTestServer>(TlsFile("server.pem"),
                                                            TlsFile("server.key"));
}

void WindowTest::settings_data() {
  QTest::addColumn<QVariant>("expected");

  const auto row = [](const char* name, const QVariant& expected) {
    QTest::newRow(name) << expected;
  };
  row("caption", QStringLiteral("Importador de pedidos \"Lumarte\" MONTAVIA SISTEMAS LTDA"));
  row("client size", QSize(589, 372));
  row("minimum size", QSize(589, 372));
  row("maximum size", QSize(589, 372));
  row("close box", true);
  row("minimise box", false);
  row("maximise box", false);
  row("top-level window", true);
  row("centred", true);
  row("font family", QStringLiteral("Tahoma"));
  row("font size", 8);
  row("Image1 geometry", QRect(0, 3, 221, 83));
  row("Image1 picture size", QSize(219, 83));  // 597 x 226 scaled down, ratio kept
  row("Image1 picture alpha", true);
  row("Image1 alignment", int(Qt::AlignLeft | Qt::AlignTop));
  row("Memo1 geometry", QRect(0, 89, 589, 283));
  row("Memo1 read-only", true);
  row("Memo1 word wrap", int(QPlainTextEdit::WidgetWidth));
  row("Memo1 horizontal scroll bar", int(Qt::ScrollBarAlwaysOff));
  row("Memo1 vertical scroll bar", int(Qt::ScrollBarAlwaysOff));
  row("Memo1 text", QString());
  row("executar geometry", QRect(507, 8, 75, 25));
  row("executar caption", QStringLiteral("Executar"));
  row("executar hidden", true);
  row("Timer1 interval", 3000);
  row("Timer1 active", true);
  row("Timer1 repeats", true);
  row("connection closed", false);
}

void WindowTest::settings() {
  QFETCH(QVariant, expected);
  const QString name = QString::fromLatin1(QTest::currentDataTag());
  TMontavia window(TestSettings(*server_));
  window.show();
  QCOMPARE(Readings().at(name)(window), expected);
}

void WindowTest::serve(const QString& kind) {
  server_->SetResponder([kind](const std::string&) { return Answer(kind); });
}

void WindowTest::retryBeneathOpenDialog_data() {
  QTest::addColumn<QString>("first");    // the failure that opens the dialog
  QTest::addColumn<QString>("beneath");  // the failure of the runs beneath it

  QTest::newRow("report, fetch failures beneath") << "503" << "503";
  QTest::newRow("report, walk failures beneath") << "503" << "walk";
  QTest::newRow("message dialog, fetch failures beneath") << "walk" << "503";
  QTest::newRow("message dialog, walk failures beneath") << "walk" << "walk";
}

// With a failure dialog open and nobody at the screen, the ticks of Timer1 go
// on starting runs beneath it. Each failure shows in that one dialog, with its
// own text and icon, and on standard error; the first run that imports the
// feed closes the dialog and ends the program.
void WindowTest::retryBeneathOpenDialog() {
  QFETCH(QString, first);
  QFETCH(QString, beneath);
  serve(first);
  auto restore = qScopeGuard([&] { server_->SetResponder({}); });
  TMontavia window(TestSettings(*server_));
  window.Timer1->setInterval(100);  // the same ticks, sooner
  window.show();

  DialogSnapshot opened, beneath_shown;
  QStringList visible_beneath;
  bool in_progress_at_open = true, visible_at_end = true, ran_beneath = false, ended = false;
  // Read as the first dialog is shown, from the run or the report that shows
  // it: that run must be over by then, or no run could start beneath it.
  int shows = 0;
  ShowWatch at_open([&](QMessageBox&) {
    if (shows++ == 0)
      in_progress_at_open = window.Busy();
  });
  // The watch acts once no run is in progress: a run still in progress when
  // its dialog opened would leave it waiting, and the hang guard would end
  // the loop with 1. It also waits for one run of the first kind beneath the
  // dialog, so that the same failure beneath is seen, and the count below
  // starts from wherever the runs are.
  DialogWatch watch([&](QMessageBox& box) {
    opened = Snapshot(box);
    serve(beneath);
    // Two more runs beneath the dialog, both over. Runs of the first kind may
    // already have failed beneath it before the watch could act, so count
    // from here. The wait reads the log between events, and a run started by
    // an event has returned by then.
    const int runs_before = RunsIn(window.Memo1->Lines());
    ran_beneath = QTest::qWaitFor(
        [&] { return RunsIn(window.Memo1->Lines()) >= runs_before + 2; }, 60000);
    beneath_shown = Snapshot(box);
    visible_beneath = VisibleDialogs();
    serve("good");
    ended = QTest::qWaitFor([&] { return window.shell().Ending(); }, 60000);
    visible_at_end = box.isVisible();
  }, [&] { return !window.Busy() && RunsIn(window.Memo1->Lines()) >= 2; });
  StreamCapture err(stderr);
  const int status = RunEventLoop();
  const QStringList reported = QString::fromUtf8(err.Take()).split('\n', Qt::SkipEmptyParts);

  // First: a run in progress at the open would also have held the loop.
  QCOMPARE(shows, 1);
  QVERIFY(!in_progress_at_open);
  QCOMPARE(status, 0);
  QCOMPARE(watch.seen().size(), 1);
  QVERIFY2(ShowsFailure(opened.text, first), qPrintable(opened.text));
  QCOMPARE(opened.icon, IconOf(first));
  QVERIFY(ran_beneath);
  QVERIFY2(ShowsFailure(beneath_shown.text, beneath), qPrintable(beneath_shown.text));
  QCOMPARE(beneath_shown.icon, IconOf(beneath));
  QCOMPARE(beneath_shown.title, QString::fromUtf8(shell::kApplicationTitle));
  QCOMPARE(visible_beneath, QStringList{beneath_shown.text});
  QVERIFY(ended);
  QVERIFY(!visible_at_end);
  // One text on standard error per failed run: every run but the last.
  const QStringList lines = window.Memo1->Lines();
  QCOMPARE(reported.size(), RunsIn(lines) - 1);
  QVERIFY2(ShowsFailure(reported.first(), first), qPrintable(reported.first()));
  for (const QString& text : reported.mid(1))
    QVERIFY2(ShowsFailure(text, beneath) || ShowsFailure(text, first), qPrintable(text));
  QCOMPARE(lines.mid(lines.size() - kEmptyFeedLines.size()), kEmptyFeedLines);
}

// Dismissing the dialog closes it as before; the next failure opens a dialog
// of its own, and the run that then imports the feed closes that one.
void WindowTest::dismissedDialog() {
  serve("503");
  auto restore = qScopeGuard([&] { server_->SetResponder({}); });
  TMontavia window(TestSettings(*server_));
  window.Timer1->setInterval(100);
  window.show();

  bool hidden_when_dismissed = false, ended = false;
  int boxes = 0;
  DialogWatch watch([&](QMessageBox& box) {
    if (boxes++ == 0) {
      serve("walk");
      PressOk(box);
      hidden_when_dismissed = !box.isVisible() && window.shell().OpenDialog() == nullptr;
      return;
    }
    serve("good");
    ended = QTest::qWaitFor([&] { return window.shell().Ending(); }, 60000);
  }, [&] { return !window.Busy(); });
  QCOMPARE(RunEventLoop(), 0);
  QCOMPARE(watch.seen().size(), 2);
  QVERIFY(hidden_when_dismissed);
  QVERIFY(ended);
  QCOMPARE(watch.seen()[0].text, kFetchFailure);
  QCOMPARE(watch.seen()[0].icon, QMessageBox::Critical);
  QVERIFY2(ShowsFailure(watch.seen()[1].text, "walk"), qPrintable(watch.seen()[1].text));
  QCOMPARE(watch.seen()[1].icon, QMessageBox::NoIcon);
  QVERIFY(VisibleDialogs().isEmpty());
}

void WindowTest::closeBoxBeneathDialog_data() {
  QTest::addColumn<QString>("feed");  // what the run beneath finds
  QTest::addColumn<QStringList>("reported");  // on standard error

  QTest::newRow("run beneath imports the feed")
      << "<pedidos><pedido><Codigo>0</Codigo></pedido><pedido/></pedidos>"
      << QStringList{kFetchFailure};
  // The second order's lookup fails (no database): nothing shows, the program
  // still ends.
  QTest::newRow("run beneath fails afterwards")
      << "<pedidos><pedido><Codigo>0</Codigo></pedido><pedido><Codigo>5</Codigo></pedido></pedidos>"
      << QStringList{kFetchFailure, kWalkFailure};
}

// The close box clicked while a run beneath the dialog is at a yield: the
// dialog closes, the window stays up until that run has returned, and the
// program ends with 0.
void WindowTest::closeBoxBeneathDialog() {
  QFETCH(QString, feed);
  QFETCH(QStringList, reported);
  server_->Enqueue(Answer("503"));
  server_->Enqueue(Feed(feed.toStdString()));
  TMontavia window(TestSettings(*server_));
  window.show();
  bool busy_at_close = false, visible_after_close = false, dialog_after_close = true;
  DialogWatch watch([&](QMessageBox& box) {
    // Queued now, handled at the first yield of the run beneath.
    QMetaObject::invokeMethod(
        &window,
        [&] {
          busy_at_close = window.Busy();
          window.close();
          visible_after_close = window.isVisible();
          dialog_after_close = box.isVisible();
        },
        Qt::QueuedConnection);
    window.executarClick();  // what a tick does beneath the dialog
  });
  QTimer::singleShot(0, &window, &TMontavia::executarClick);
  StreamCapture err(stderr);
  const int status = RunEventLoop();
  const QStringList written = QString::fromUtf8(err.Take()).split('\n', Qt::SkipEmptyParts);

  QCOMPARE(status, 0);
  QVERIFY(window.shell().Ending());
  QCOMPARE(watch.seen().size(), 1);
  QVERIFY(busy_at_close);
  QVERIFY(visible_after_close);
  QVERIFY(!dialog_after_close);
  QCOMPARE(window.Memo1->Lines(), kPreparationLines + kEmptyFeedLines);
  QCOMPARE(written.size(), reported.size());
  for (int i = 0; i < reported.size(); ++i)
    QVERIFY2(written[i].startsWith(reported[i]), qPrintable(written[i]));
}

void WindowTest::closeBox_data() {
  QTest::addColumn<QString>("feed");  // empty: no run when the close box is clicked
  QTest::addColumn<QStringList>("lines");
  QTest::addColumn<QByteArray>("reported");  // on standard error

  QTest::newRow("idle") << QString() << QStringList() << QByteArray();
  QTest::newRow("run at a yield goes on to its end")
      << "<pedidos><pedido><Codigo>0</Codigo></pedido><pedido/></pedidos>"
      << kEmptyFeedLines << QByteArray();
  // The second order's lookup fails (no database): its message dialog closes
  // at once, and the program still ends.
  QTest::newRow("run at a yield fails afterwards")
      << "<pedidos><pedido><Codigo>0</Codigo></pedido><pedido><Codigo>5</Codigo></pedido></pedidos>"
      << kEmptyFeedLines
      << QByteArray("Erro ao importar dados do ecomerce.Erro: ") + kNoDatabase + "\n";
}

// The close box ends the program; during a run, only once the run is over.
void WindowTest::closeBox() {
  QFETCH(QString, feed);
  QFETCH(QStringList, lines);
  QFETCH(QByteArray, reported);
  const bool with_run = !feed.isEmpty();
  if (with_run)
    server_->Enqueue(Feed(feed.toStdString()));
  TMontavia window(TestSettings(*server_));
  window.show();
  DialogWatch watch(&PressOk);
  bool busy_at_close = false;
  bool visible_after_close = false;

  const auto click_close_box = [&] {
    busy_at_close = window.Busy();
    window.close();
    visible_after_close = window.isVisible();
  };
  QTimer::singleShot(0, &window, [&] {
    if (!with_run)
      return click_close_box();
    // Queued now, handled at the run's first yield.
    QMetaObject::invokeMethod(&window, click_close_box, Qt::QueuedConnection);
    window.executarClick();
  });
  StreamCapture err(stderr);
  const int status = RunEventLoop();
  const QByteArray written = err.Take();

  QCOMPARE(status, 0);
  QVERIFY(window.shell().Ending());
  QCOMPARE(busy_at_close, with_run);
  QCOMPARE(visible_after_close, with_run);
  QCOMPARE(window.Memo1->Lines(), lines);
  QCOMPARE(watch.seen().size(), 0);
  QCOMPARE(written, reported);
}

QTEST_MAIN(WindowTest)
#include "window_test.moc"
