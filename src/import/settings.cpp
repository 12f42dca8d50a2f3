/*
 * Builds the importer's Settings by copying the build-time stored_settings constants into the feed
 * and database fields. Every field not set here keeps the default it starts with.
 */
#include "import/settings.h"

#include "stored_settings.h"

namespace importer {

Settings StoredSettings() {
  Settings settings;
  settings.feed.url = stored_settings::kFeedUrl;
  settings.feed.ca_file = stored_settings::kCaFile;
  settings.database.host = stored_settings::kDbHost;
  settings.database.port = stored_settings::kDbPort;
  settings.database.socket = stored_settings::kDbSocket;
  settings.database.database = stored_settings::kDbName;
  settings.database.user = stored_settings::kDbUser;
  settings.database.password = stored_settings::kDbPassword;
  return settings;
}

}  // namespace importer
