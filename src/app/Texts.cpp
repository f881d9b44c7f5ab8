/*
 * Formats a time and a date into the fixed Chinese texts shown to the user.
 */
#include "app/Texts.h"

namespace app {

QString clockText(const QTime& time) {
    return QStringLiteral(" 现在时间：%1：%2：%3")
        .arg(time.hour())
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'));
}

QString dateGreeting(const QDate& date) {
    // Qt numbers Monday 1 to Sunday 7; the remainder by 7 moves Sunday to index 0 and leaves
    // Saturday at 6.
    static const char16_t* const days[] = {u"日", u"一", u"二", u"三", u"四", u"五", u"六"};
    return QStringLiteral("        欢迎使用！今天是%1年%2月%3日星期%4")
        .arg(date.year())
        .arg(date.month())
        .arg(date.day())
        .arg(QString::fromUtf16(days[date.dayOfWeek() % 7]));
}

}  // namespace app
