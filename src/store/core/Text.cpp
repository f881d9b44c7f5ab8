#include "store/core/Text.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <memory>

namespace store {
namespace {

// One converter per direction for the whole process; iconv_open is slow and the program
// has a single thread that converts.
class Converter {
public:
    // iconv_open reports failure as -1 cast to iconv_t, not as null. The object then still exists,
    // and convert() gives nothing on each call.
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter() {
        if (m_cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_cd);
    }
    // A copy would close the same descriptor twice.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Whole conversion or nothing.
    std::optional<QByteArray> convert(const QByteArray& in) {
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            return std::nullopt;
        // Back to the initial state: the converter is reused, and an earlier call may have stopped
        // on an error part way.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        // A first guess that the loop can enlarge. Two GBK bytes get 2 * 2 + 8 = 12 bytes, enough
        // for the three UTF-8 bytes of a Chinese character.
        QByteArray out(in.size() * 2 + 8, '\0');
        char* src = const_cast<char*>(in.constData());
        size_t srcLeft = static_cast<size_t>(in.size());
        char* dst = out.data();
        size_t dstLeft = static_cast<size_t>(out.size());
        while (srcLeft > 0) {
            if (iconv(m_cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) {
                // The output is full. iconv has already moved src and dst past what it converted,
                // so the loop carries on from there. dst is rebuilt from its offset because resize
                // may move the buffer.
                if (errno == E2BIG) {
                    const auto used = dst - out.data();
                    out.resize(out.size() * 2);
                    dst = out.data() + used;
                    dstLeft = static_cast<size_t>(out.size() - used);
                    continue;
                }
                // A character without a counterpart, or input cut in mid-character, drops the
                // partial output too.
                return std::nullopt;
            }
        }
        out.resize(dst - out.data());
        return out;
    }

private:
    iconv_t m_cd;
};

Converter& encoder() {
    static Converter c("GBK", "UTF-8");
    return c;
}

bool isAscii(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

}  // namespace

std::optional<QByteArray> toGbk(const QString& text) {
    if (isAscii(text))
        return text.toLatin1();
    return encoder().convert(text.toUtf8());
}

// Walks the bytes so that one bad byte costs one U+FFFD and not the whole text. 41 D6 D0 FF gives
// "A", then "中" from the pair D6 D0, then U+FFFD for the lone last byte. After a pair that fails,
// only its first byte is skipped, so the second gets its own chance.
QString fromGbk(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    static Converter decoder("UTF-8", "GBK");
    int i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out.append(QChar(b));
            ++i;
            continue;
        }
        if (i + 1 < bytes.size()) {
            if (auto utf8 = decoder.convert(bytes.mid(i, 2))) {
                out.append(QString::fromUtf8(*utf8));
                i += 2;
                continue;
            }
        }
        out.append(QChar(0xFFFD));
        ++i;
    }
    return out;
}

int gbkLength(const QString& text) {
    // Every save measures every field. GBK has no shift states, so a text's width is the sum of
    // its characters' widths, and each character of the first plane is converted only the first
    // time it is met: 0 not yet met, 1 no GBK form, else its width plus one.
    static std::array<quint8, 0x10000> widths{};
    int total = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            ++total;
            continue;
        }
        if (QChar::isSurrogate(u)) {
            const auto bytes = toGbk(text);
            return bytes ? static_cast<int>(bytes->size()) : -1;
        }
        quint8& width = widths[u];
        if (width == 0) {
            const auto bytes = encoder().convert(QString(c).toUtf8());
            width = bytes && !bytes->isEmpty() && bytes->size() < 8
                        ? static_cast<quint8>(bytes->size() + 1)
                        : 1;
        }
        if (width == 1)
            return -1;
        total += width - 1;
    }
    return total;
}

QString gbkLeft(const QString& text, int maxBytes) {
    int used = 0;
    int i = 0;
    while (i < text.size()) {
        // A surrogate pair is measured and kept as one character.
        const int step = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        // A character without a GBK form measures -1 and is counted as two bytes. With maxBytes 4,
        // "A中文" uses 1, then 3, and stops before 5, leaving "A中".
        const int width = text[i].unicode() < 0x80 ? 1 : std::max(gbkLength(text.mid(i, step)), 2);
        if (used + width > maxBytes)
            break;
        used += width;
        i += step;
    }
    return text.left(i);
}

QDateTime emptyDateTime() {
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

bool isEmptyDateTime(const QDateTime& value) {
    return !value.isValid() || value == emptyDateTime();
}

namespace {

// The fixed forms without QDateTime::toString, which goes through the locale's formatter for
// each: every save writes and logs several. `parts` of "yyyy-MM-dd hh:mm:ss": 3 for the date,
// 5 up to the minutes, 6 with the seconds. A year outside four digits takes Qt's own form, of
// `whole` when the form has the time.
QString fixedForm(const QDate& date, const QTime& time, int parts, const QDateTime* whole) {
    const int length = parts == 3 ? 10 : parts == 5 ? 16 : 19;
    if (date.year() < 1 || date.year() > 9999) {
        const QString form = QStringLiteral("yyyy-MM-dd hh:mm:ss").left(length);
        return whole ? whole->toString(form) : date.toString(form);
    }
    const int values[] = {date.year(), date.month(),  date.day(),
                          time.hour(), time.minute(), time.second()};
    const int widths[] = {4, 2, 2, 2, 2, 2};
    const char16_t before[] = {0, u'-', u'-', u' ', u':', u':'};
    QString text(length, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (int p = 0; p < parts; ++p) {
        if (before[p])
            *out++ = before[p];
        int value = values[p];
        for (int d = widths[p] - 1; d >= 0; --d) {
            out[d] = static_cast<char16_t>(u'0' + value % 10);
            value /= 10;
        }
        out += widths[p];
    }
    return text;
}

}  // namespace

// A time the clocks skipped makes no valid date-time, and Qt writes it as nothing.
QString formatDateTime(const QDateTime& value) {
    return value.isValid() ? fixedForm(value.date(), value.time(), 5, &value) : QString();
}

QString formatDateTimeSeconds(const QDateTime& value) {
    return value.isValid() ? fixedForm(value.date(), value.time(), 6, &value) : QString();
}

QString formatDate(const QDateTime& value) {
    return formatDate(value.date());
}

QString formatDate(const QDate& value) {
    return fixedForm(value, QTime(0, 0), 3, nullptr);
}

namespace {

// The digits of text[from, from + count) as a number; -1 when one is not an ASCII digit.
int digits(const QString& text, qsizetype from, int count) {
    // The caller has checked the text's length; nothing here guards the index.
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The forms a desk writes, read without Qt's general date parser, which costs tens of
// microseconds a call and is called for every date of every save. Nothing when the text is not
// exactly one of those forms or names no valid local time; the general parser then decides.
std::optional<QDateTime> parseCommonForms(const QString& text) {
    const qsizetype n = text.size();
    int year, month, day, hour = 0, minute = 0, second = 0;
    // "202403051430" reads as 2024, 3, 5, 14 and 30.
    if (n == 12) {
        year = digits(text, 0, 4);
        month = digits(text, 4, 2);
        day = digits(text, 6, 2);
        hour = digits(text, 8, 2);
        minute = digits(text, 10, 2);
    } else if ((n == 10 || n == 16 || n == 19) && text[4] == u'-' && text[7] == u'-') {
        year = digits(text, 0, 4);
        month = digits(text, 5, 2);
        day = digits(text, 8, 2);
        if (n >= 16) {
            if (text[10] != u' ' || text[13] != u':')
                return std::nullopt;
            hour = digits(text, 11, 2);
            minute = digits(text, 14, 2);
        }
        if (n == 19) {
            if (text[16] != u':')
                return std::nullopt;
            second = digits(text, 17, 2);
        }
    } else {
        return std::nullopt;
    }
    // One check for all fields, since digits() marks a bad one with -1.
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QDateTime value(date, time);
    // A time the clocks skipped is left to the general parser, whatever it makes of it.
    if (!value.isValid() || value.date() != date || value.time() != time)
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<QDateTime> parseDateTime(const QString& text) {
    if (const auto value = parseCommonForms(text))
        return value;
    static const char* const forms[] = {"yyyy-MM-dd hh:mm", "yyyy-MM-dd hh:mm:ss", "yyyyMMddhhmm"};
    for (const char* form : forms) {
        const QDateTime value = QDateTime::fromString(text, QLatin1String(form));
        if (value.isValid())
            return value;
    }
    // A date alone means midnight of that day.
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (date.isValid())
        return QDateTime(date, QTime(0, 0));
    return std::nullopt;
}

}  // namespace store
