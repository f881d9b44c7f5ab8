#pragma once

// Packages built byte by byte, for tests that need ones the program would never write.

#include <QByteArray>
#include <QList>
#include <QPair>

namespace framing {

// A value's length as the package stores it: 32 bits, least significant byte first.
inline QByteArray lengthBytes(quint32 n) {
    const char b[4] = {char(n & 0xff), char((n >> 8) & 0xff), char((n >> 16) & 0xff),
                       char(n >> 24)};
    return QByteArray(b, 4);
}

// Raw values, each after its length.
inline QByteArray framed(const QList<QByteArray>& values) {
    QByteArray out;
    for (const QByteArray& v : values)
        out += lengthBytes(quint32(v.size())) + v;
    return out;
}

// A zlib stream made by Qt's own compressor (it prefixes a 4-byte size).
inline QByteArray zlibOf(const QByteArray& bytes) {
    return qCompress(bytes).mid(4);
}

// The count, the names and the contents of these entries; contents are compressed here
// unless they are given compressed already.
inline QByteArray framedPackage(const QList<QPair<QByteArray, QByteArray>>& entries,
                                bool compress = true) {
    QList<QByteArray> values{QByteArray::number(entries.size())};
    for (const auto& e : entries)
        values << e.first;
    for (const auto& e : entries)
        values << (compress ? zlibOf(e.second) : e.second);
    return framed(values);
}

}  // namespace framing
