// The installation check: everything that would stop the importer at a shop,
// found before the first import and reported at once. It works with the
// importer's own code (the same feed fetch and reader, connection, lookups,
// value conversions, statement bindings and lock name), so that the check
// and the import cannot disagree, and it writes nothing: it sends the
// database only statements that read (SELECT, SHOW) and the feed server its
// GET.
#ifndef IMPORTER_CHECK_INSTALLATION_CHECK_H_
#define IMPORTER_CHECK_INSTALLATION_CHECK_H_

#include "check/report.h"
#include "import/settings.h"

namespace check {

// Checks the feed and the ERP database of `settings` as an import would meet
// them now, on this machine and in this process's regional settings, and
// returns the report. Never throws: every failure is a finding of the report.
Report CheckInstallation(const importer::Settings& settings);

}  // namespace check

#endif  // IMPORTER_CHECK_INSTALLATION_CHECK_H_
