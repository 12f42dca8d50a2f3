// A local date and time to the millisecond, as bound to date-time parameters.
#ifndef IMPORTER_ERP_DATE_TIME_H_
#define IMPORTER_ERP_DATE_TIME_H_

namespace erp {

struct DateTime {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Returns the current local date and time, to the millisecond.
DateTime Now();

}  // namespace erp

#endif  // IMPORTER_ERP_DATE_TIME_H_
