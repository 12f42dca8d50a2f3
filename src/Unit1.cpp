#include "Unit1.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

#include "shell/run_log.h"

namespace {

constexpr int kClientWidth = 589;
constexpr int kClientHeight = 372;
// The timer's interval, in ms. A test build of the program may make it
// shorter, to watch the retry schedule, which counts ticks, in seconds
// rather than minutes.
#ifdef IMPORTER_TEST_TIMER_INTERVAL_MS
constexpr int kTimerInterval = IMPORTER_TEST_TIMER_INTERVAL_MS;
#else
constexpr int kTimerInterval = 3000;
#endif

}  // namespace

TMontavia::TMontavia(QWidget* parent) : TMontavia(importer::StoredSettings(), parent) {}

TMontavia::TMontavia(const Settings& settings, QWidget* parent)
    : QWidget(parent),
      IdHTTP1(settings.feed),
      conexao(settings.database),
      qpedido(conexao),
      qitens(conexao),
      qcliente(conexao),
      qparcelas(conexao),
      qaux(conexao),
      run_(importer::Components{shell_, IdHTTP1, document, conexao, qaux, qcliente, qpedido,
                                qitens, qparcelas}) {
  createWindow();
  createImage();
  createRunLog();
  createButton();
  createTimer();
}

TMontavia::~TMontavia() = default;

void TMontavia::createWindow() {
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setWindowTitle(QStringLiteral("Importador de pedidos \"Lumarte\" MONTAVIA SISTEMAS LTDA"));
  setFixedSize(kClientWidth, kClientHeight);
  QFont tahoma(QStringLiteral("Tahoma"));
  tahoma.setPointSize(8);
  setFont(tahoma);
  centre();
}

void TMontavia::centre() {
  if (const QScreen* desktop = QGuiApplication::primaryScreen()) {
    const QSize frame = frameGeometry().size();
    move(desktop->availableGeometry().center() - QPoint(frame.width() / 2, frame.height() / 2));
  }
}

void TMontavia::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!shown_ && !event->spontaneous()) {
    shown_ = true;
    centre();
  }
}

void TMontavia::createImage() {
  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(0, 3, 221, 83);
  Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Proportional: a larger picture is scaled down to fit, never up; scaled
  // in device pixels, so that it stays sharp on a high-density screen.
  QPixmap logo(QStringLiteral(":/logo.png"));
  if (logo.width() > Image1->width() || logo.height() > Image1->height()) {
    const qreal ratio = devicePixelRatioF();
    logo = logo.scaled(Image1->size() * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    logo.setDevicePixelRatio(ratio);
  }
  Image1->setPixmap(logo);
}

void TMontavia::createRunLog() {
  Memo1 = new shell::RunLog(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setGeometry(0, 89, kClientWidth, 283);
  shell_.SetRunLog(Memo1);
}

void TMontavia::createButton() {
  executar = new QPushButton(QStringLiteral("Executar"), this);
  executar->setObjectName(QStringLiteral("executar"));
  executar->setGeometry(507, 8, 75, 25);
  executar->setVisible(false);
  setTabOrder(Memo1, executar);
  connect(executar, &QPushButton::clicked, this, &TMontavia::executarClick);
}

void TMontavia::createTimer() {
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(kTimerInterval);
  // Queued: the tick's own handling returns before the run starts. Qt does
  // not deliver a timer's next tick while its handler is still running, so a
  // failure dialog opened inside that handler would hold back every tick
  // until someone dismisses it; this way the ticks go on reaching the run
  // beneath the dialog.
  connect(Timer1, &QTimer::timeout, this, &TMontavia::timerTick, Qt::QueuedConnection);
  Timer1->start();
}

void TMontavia::timerTick() {
  // Every tick counts, also one that a run in progress drops: the waits of
  // the retry schedule are measured in the timer's own rhythm.
  if (shell_.TickStartsRun())
    executarClick();
}

void TMontavia::executarClick() {
  if (run_.InProgress() || shell_.Ending())
    return;
  try {
    run_.Execute();
  } catch (const std::exception& error) {
    shell_.ShowErrorReport(error);
  }
}

void TMontavia::closeEvent(QCloseEvent* event) {
  shell_.Terminate();
  if (run_.InProgress())
    event->ignore();
  else
    event->accept();
}
