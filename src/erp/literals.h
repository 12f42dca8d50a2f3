// How parameter values are written into a statement text as SQL literals.
// The forms do not depend on the regional settings.
#ifndef IMPORTER_ERP_LITERALS_H_
#define IMPORTER_ERP_LITERALS_H_

#include <cstdint>
#include <string>

#include "erp/date_time.h"

namespace erp {

// Returns the decimal digits of `value`, with a minus sign when negative.
std::string IntegerLiteral(int64_t value);
// Appends IntegerLiteral(value) to `out`.
void AppendIntegerLiteral(std::string& out, int64_t value);

// Returns `value` in the general decimal form rounded to at most 15
// significant digits: a point as separator, no trailing zeros, no point for a
// whole value (150.5, 140, 0.25, 0); scientific (1.5E-5, 1E16) only when the
// value has more than 15 digits before the point or is non-zero and below
// 0.0001 in magnitude. Not-a-number and infinities have no literal: throws
// ImportError.
std::string DecimalLiteral(double value);
// Appends DecimalLiteral(value) to `out`; throws as it does, `out` unchanged.
void AppendDecimalLiteral(std::string& out, double value);

// Returns 'YYYY-MM-DD HH:MM:SS' in single quotes; the fraction is dropped.
std::string DateTimeLiteral(const DateTime& value);
// Appends DateTimeLiteral(value) to `out`.
void AppendDateTimeLiteral(std::string& out, const DateTime& value);

}  // namespace erp

#endif  // IMPORTER_ERP_LITERALS_H_
