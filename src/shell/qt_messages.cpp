#include "shell/qt_messages.h"

#include <QByteArray>
#include <QStringList>

#include <cstdio>

namespace shell {

namespace {

// Notices that say nothing about the program's work:
// - started without a desktop session, Qt makes its own runtime directory;
// - the offscreen platform cannot pass a dialog's size limits on, after
//   every dialog it shows.
bool IsHarmlessNotice(QtMsgType type, const QString& message) {
  if (type != QtWarningMsg)
    return false;
  return message.startsWith(
             QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to ")) ||
         message == QLatin1String("This plugin does not support propagateSizeHints()");
}

QLatin1String KindOf(QtMsgType type) {
  switch (type) {
    case QtDebugMsg:
      return QLatin1String("debug");
    case QtInfoMsg:
      return QLatin1String("info");
    case QtWarningMsg:
      return QLatin1String("warning");
    case QtCriticalMsg:
      return QLatin1String("critical");
    case QtFatalMsg:
      return QLatin1String("fatal");
  }
  return QLatin1String("message");
}

void WriteDiagnostic(QtMsgType type, const QMessageLogContext&, const QString& message) {
  const QByteArray text = QtDiagnosticText(type, message).toUtf8();
  if (text.isEmpty())
    return;
  std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
  std::fflush(stderr);
}

}  // namespace

QString QtDiagnosticText(QtMsgType type, const QString& message) {
  if (IsHarmlessNotice(type, message))
    return QString();
  // Every line is marked, so that no part of a long diagnostic reads as a
  // dialog text of its own.
  const QString mark = QLatin1String("qt: ") + KindOf(type) + QLatin1String(": ");
  QString text;
  const QStringList lines = message.split(QLatin1Char('\n'));
  for (const QString& line : lines)
    text += mark + line + QLatin1Char('\n');
  return text;
}

void InstallQtMessageFilter() {
  qInstallMessageHandler(WriteDiagnostic);
}

}  // namespace shell
