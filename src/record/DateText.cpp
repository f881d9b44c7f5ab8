#include "record/DateText.h"

#include "store/core/Text.h"

namespace record {

QString dateTimeText(const QDateTime& value) {
    if (!value.isValid())
        return store::formatDateTime(store::emptyDateTime()).left(10);
    const QTime time = value.time();
    if (time == QTime(0, 0))
        return store::formatDate(value);
    if (time.second() != 0 || time.msec() != 0)
        return store::formatDateTimeSeconds(value);
    return store::formatDateTime(value);
}

QString listDate(int year, int month, int day) {
    return QStringLiteral("%1/%2/%3")
        .arg(year)
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0'));
}

}  // namespace record
