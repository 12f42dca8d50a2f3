/*
 * Sets the program's name, organisation and version, and keeps a caption title that falls back to
 * the application name until one is set.
 */
#include "shell/application.h"

#include <QCoreApplication>

namespace shell {

namespace {

QString& StoredTitle() {
  static QString title;
  return title;
}

}  // namespace

void SetApplicationIdentity() {
  QCoreApplication::setApplicationName(QStringLiteral("IMPORTADOR DE PEDIDOS MONTAVIA"));
  QCoreApplication::setOrganizationName(QStringLiteral("MONTAVIA SISTEMAS LTDA"));
  QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));
}

void SetApplicationTitle(const QString& title) {
  StoredTitle() = title;
}

QString ApplicationTitle() {
  const QString& title = StoredTitle();
  // Tests null, not empty: an empty title that was set stays empty, while a title never set (or
  // set to a null QString) gives the application name.
  return title.isNull() ? QCoreApplication::applicationName() : title;
}

}  // namespace shell
