// Qt's diagnostics on standard error: the known-harmless notices are dropped,
// every other diagnostic is marked on each of its lines.
#include "shell/qt_messages.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  QtMsgType type;
  const char* message;
  const char* expected;  // What standard error gets; "" for nothing.
};

TEST(QtDiagnosticText, DropsOnlyTheHarmlessNoticesAndMarksTheRest) {
  const Case cases[] = {
      // Dropped: the runtime directory made without a session, and the
      // offscreen platform's notice after every dialog.
      {QtWarningMsg, "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'",
       ""},
      {QtWarningMsg, "This plugin does not support propagateSizeHints()", ""},
      // Kept, marked: other texts, the same texts at another level, other
      // runtime directory troubles.
      {QtWarningMsg, "QStandardPaths: wrong permissions on runtime directory /tmp/r, 0755 instead of 0700",
       "qt: warning: QStandardPaths: wrong permissions on runtime directory /tmp/r, 0755 instead of 0700\n"},
      {QtCriticalMsg, "This plugin does not support propagateSizeHints()",
       "qt: critical: This plugin does not support propagateSizeHints()\n"},
      {QtWarningMsg, "This plugin does not support propagateSizeHints() for now",
       "qt: warning: This plugin does not support propagateSizeHints() for now\n"},
      {QtDebugMsg, "Erro ao importar dados do ecomerce.Erro: x",
       "qt: debug: Erro ao importar dados do ecomerce.Erro: x\n"},
      {QtInfoMsg, "", "qt: info: \n"},
      // Every line of a message of several lines is marked.
      {QtWarningMsg, "first\nHTTP/1.1 500 Internal Server Error.",
       "qt: warning: first\nqt: warning: HTTP/1.1 500 Internal Server Error.\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::QtDiagnosticText(c.type, QString::fromUtf8(c.message)).toStdString(),
              c.expected)
        << c.type << " " << c.message;
  }
}

}  // namespace
