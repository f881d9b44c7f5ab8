#pragma once

#include <QDate>
#include <QString>
#include <QTime>

namespace app {

// " 现在时间：9：05：07"
QString clockText(const QTime& time);
// "        欢迎使用！今天是2003年12月13日星期六"
QString dateGreeting(const QDate& date);

}  // namespace app
