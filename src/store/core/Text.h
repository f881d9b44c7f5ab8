#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

// Text and date-time forms shared by every part of the program: widths are GBK bytes,
// date-times have one text form.
namespace store {

// GBK bytes of the text, or nothing when a character has no GBK form.
std::optional<QByteArray> toGbk(const QString& text);
// Decodes GBK bytes; bytes that are not GBK become U+FFFD.
QString fromGbk(const QByteArray& bytes);
// The text's width in GBK bytes (a Chinese character counts two), or -1 when it has no GBK form.
int gbkLength(const QString& text);
// The longest prefix of the text that fits in maxBytes GBK bytes without cutting a character.
QString gbkLeft(const QString& text, int maxBytes);

// The empty date-time: 1899-12-30 00:00.
QDateTime emptyDateTime();
bool isEmptyDateTime(const QDateTime& value);
// "yyyy-MM-dd hh:mm"
QString formatDateTime(const QDateTime& value);
// "yyyy-MM-dd hh:mm:ss", the form a date-time is stored in.
QString formatDateTimeSeconds(const QDateTime& value);
// "yyyy-MM-dd"
QString formatDate(const QDateTime& value);
QString formatDate(const QDate& value);
// Accepts "yyyy-MM-dd hh:mm", "yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd" and the typed "yyyyMMddhhmm".
// Anything else, including an impossible date, gives nothing.
std::optional<QDateTime> parseDateTime(const QString& text);

}  // namespace store
