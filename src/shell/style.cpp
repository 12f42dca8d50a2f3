/*
 * Loads the style sheet named by the caller from the program's resources and applies it to the
 * whole application over Fusion. A missing sheet is reported twice: flushed to standard error, and
 * in a modal plain-text dialog.
 */
#include "shell/style.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QStyleFactory>

#include <cstdio>

namespace shell {

namespace {

void ShowStyleNotFound(const QString& name) {
  const QString text = QStringLiteral("Style '%1' not found").arg(name);
  std::fprintf(stderr, "%s\n", text.toUtf8().constData());
  std::fflush(stderr);
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace

bool TrySetStyle(const QString& name) {
  QFile sheet(QStringLiteral(":/styles/%1.qss").arg(name));
  if (!sheet.open(QIODevice::ReadOnly | QIODevice::Text)) {
    ShowStyleNotFound(name);
    return false;
  }
  // If Fusion cannot be created, the current style stays and the sheet is still applied over it.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
    QApplication::setStyle(fusion);
  qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
  return true;
}

}  // namespace shell
