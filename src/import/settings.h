// The settings the importer's components are made from: the feed's address
// and trust, and the ERP database's connection. The program and its
// installation check take them from the settings stored at build time, so
// both talk to the very same feed and database.
#ifndef IMPORTER_IMPORT_SETTINGS_H_
#define IMPORTER_IMPORT_SETTINGS_H_

#include "erp/connection.h"
#include "feed/http_client.h"

namespace importer {

struct Settings {
  feed::HttpClientSettings feed;
  erp::ConnectionSettings database;
};

// Returns the settings stored when the program was built (CMake cache
// variables IMPORTER_*), with the components' default time-outs. Never fails.
Settings StoredSettings();

}  // namespace importer

#endif  // IMPORTER_IMPORT_SETTINGS_H_
