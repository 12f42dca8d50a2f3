// Tests of the main window on the offscreen platform: its settings, the timer
// that starts the import run, the default error report that a failed fetch
// opens (and the ticks it drops), and the close box during a run. The feed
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
#include "test_env.h"

namespace {

const QStringList kPreparationLines = {QString::fromUtf8(" INICIAR IMPORTAÇÃO...."), " ",
                                       QString::fromUtf8(" COMUNICAR COM SERVIÇO...."), " "};
const QStringList kEmptyFeedLines = kPreparationLines + QStringList{" INTERPRETAR DADOS...", " ",
                                                                    " IMPORTANDO PEDIDOS..."};

std::string TlsFile(const char* name) {
  return std::string(test_env::kTlsDir) + "/" + name;
}

// Window settings for the feed server `server` and a database that cannot be
// reached (a socket that does not exist), so that a statement fails at once.
TMontavia::Settings TestSettings(const test_support::HttpsTestServer& server) {
  TMontavia::Settings settings;
  settings.feed.url = server.Url();
  settings.feed.ca_file = TlsFile("ca.pem");
  settings.feed.connect_timeout_ms = 10000;
  settings.feed.idle_timeout_ms = 10000;
  settings.database.host = "localhost";
  settings.database.socket = "/nonexistent/importer-window-test.sock";
  settings.database.connect_timeout_s = 5;
  return settings;
}

test_support::ScriptedResponse Feed(const std::string& xml) {
  return test_support::ScriptedResponse::Ok(xml, "Content-Type: application/xml\r\n");
}

// Runs the application's event loop until it is asked to end; a loop that
// never ends makes it return 1 after a minute, so that the test fails.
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

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void settings_data();
  void settings();
  void tickDuringReportStartsNoRun();
  void closeBox_data();
  void closeBox();

 private:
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

// A fetch that fails opens the default error report; ticks and clicks while
// it is open start no run and open no second report; once it is dismissed,
// a later tick fetches again and, with the feed repaired, the run ends the
// program.
void WindowTest::tickDuringReportStartsNoRun() {
  server_->SetResponder([](const std::string&) {
    return test_support::ScriptedResponse::Status("500 Internal Server Error", "falhou");
  });
  auto restore = qScopeGuard([&] { server_->SetResponder({}); });
  const size_t requests_before = server_->requests().size();
  TMontavia window(TestSettings(*server_));
  window.show();
  QVERIFY(window.Memo1->Lines().isEmpty());

  QStringList lines_at_report, lines_after_ticks;
  int dialogs_during_report = 0;
  size_t requests_during_report = 0;
  DialogWatch watch([&](QMessageBox& box) {
    if (!lines_at_report.isEmpty())
      return PressOk(box);
    lines_at_report = window.Memo1->Lines();
    // Qt holds back a timer's next tick while its handler runs, and the report
    // opened inside the handler of a tick: a tick is its call to executarClick.
    window.executarClick();
    window.executar->click();
    QCoreApplication::processEvents();
    lines_after_ticks = window.Memo1->Lines();
    dialogs_during_report = 1 + (QApplication::activeModalWidget() != &box);
    requests_during_report = server_->requests().size() - requests_before;
    server_->SetResponder([](const std::string&) { return Feed("<pedidos/>"); });
    PressOk(box);
  });

  QTRY_VERIFY_WITH_TIMEOUT(window.shell().Ending(), 30000);
  QCOMPARE(watch.seen().size(), 1);
  QCOMPARE(watch.seen().first().text, QStringLiteral("HTTP/1.1 500 Internal Server Error."));
  QCOMPARE(watch.seen().first().icon, QMessageBox::Critical);
  QCOMPARE(watch.seen().first().title, QString::fromUtf8(shell::kApplicationTitle));
  QCOMPARE(lines_at_report, kPreparationLines);
  QCOMPARE(lines_after_ticks, kPreparationLines);
  QCOMPARE(dialogs_during_report, 1);
  QCOMPARE(requests_during_report, size_t(1));
  QCOMPARE(window.Memo1->Lines(), kPreparationLines + kEmptyFeedLines);
  QCOMPARE(server_->requests().size() - requests_before, size_t(2));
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
      << kEmptyFeedLines << QByteArray("Erro ao importar dados do ecomerce.Erro: ");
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
  QVERIFY2(written.startsWith(reported), written.constData());
}

QTEST_MAIN(WindowTest)
#include "window_test.moc"
