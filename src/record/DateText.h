#pragma once

#include <QDateTime>
#include <QString>

namespace record {

// The form's text of a date-time: "yyyy-MM-dd" at midnight, else "yyyy-MM-dd hh:mm"
// (with seconds when it has them), so that the text parses back to the same value.
QString dateTimeText(const QDateTime& value);
// The record list's date: "2004/03/07".
QString listDate(int year, int month, int day);

}  // namespace record
