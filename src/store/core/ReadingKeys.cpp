/*
 * Turns a text into the integers a query index files it under: field position, capped length and
 * one token for each of the first two characters, packed into a qint64. utf8Keys tries decodePlain
 * on the raw bytes and falls back to textKeys through a QString; both end in appendKeys, which
 * expands characters with several readings into one key per combination. The two routes must count
 * characters alike, or a text would get different keys depending on the route. readingsFingerprint
 * hashes the readings table the keys depend on.
 */
#include "store/core/ReadingKeys.h"

#include "readings/Readings.h"

#include <QCryptographicHash>
#include <QString>

#include <algorithm>

namespace store::keys {
namespace {

// The largest value the 8 length bits of a key can hold; texts of 255 characters and more share
// it.
constexpr qsizetype kLengthCap = 255;
// Syllable tokens lie below this, character tokens from it.
constexpr std::uint32_t kCharacterBase = 0x1000;

}  // namespace

// Needs *i below text.size(): the first read is unchecked. A surrogate pair moves i by two,
// anything else by one.
char32_t nextCodePoint(QStringView text, qsizetype* i) {
    const QChar c = text[(*i)++];
    if (c.isHighSurrogate() && *i < text.size() && text[*i].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[(*i)++]);
    return c.unicode();
}

// The shift by one keeps 0 free for a missing character: syllable 0 becomes token 1.
std::uint32_t syllableToken(std::uint16_t syllable) {
    return std::uint32_t{syllable} + 1;
}

// The highest code point, 0x10FFFF, gives 0x110FFF, which still fits the 21 bits a key has for a
// token.
std::uint32_t characterToken(char32_t character) {
    return kCharacterBase + static_cast<std::uint32_t>(character);
}

qint64 key(int position, qsizetype length, std::uint32_t first, std::uint32_t second) {
    // 6 bits of field, 8 of length and 21 for each token: all below 2^56.
    return (static_cast<qint64>(position) << 50) |
           (static_cast<qint64>(std::min(length, kLengthCap)) << 42) |
           (static_cast<qint64>(first) << 21) | static_cast<qint64>(second);
}

namespace {

// The keys of a text of `length` characters that begins with these (as many as it has).
void appendKeys(int position, qsizetype length, const char32_t (&head)[2],
                std::vector<qint64>* out) {
    // Calls use once per token at this place: with 0 past the end, with the character's own token
    // when it has no reading, otherwise once per reading. Nested, a first character with two
    // readings and a second with three append six keys.
    const auto eachToken = [length, &head](int place, const auto& use) {
        if (place >= length) {
            use(0u);
            return;
        }
        const auto list = readings::of(head[place]);
        if (list.empty())
            use(characterToken(head[place]));
        for (std::uint16_t reading : list)
            use(syllableToken(reading));
    };
    eachToken(0, [&](std::uint32_t first) {
        eachToken(
            1, [&](std::uint32_t second) { out->push_back(key(position, length, first, second)); });
    });
}

// Decodes well-formed UTF-8 the way QString::fromUtf8 does, keeping only the length and the
// first two characters; false for anything else (a byte order mark first, a malformed or
// overlong form, a surrogate, a noncharacter), which is left to QString.
bool decodePlain(QByteArrayView utf8, qsizetype* length, char32_t (&head)[2]) {
    if (utf8.startsWith("\xEF\xBB\xBF"))
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    const qsizetype size = utf8.size();
    qsizetype count = 0;
    for (qsizetype i = 0; i < size;) {
        const unsigned char lead = bytes[i];
        char32_t c = 0;
        int extra = 0;
        if (lead < 0x80) {
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            c = lead & 0x1F;
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            c = lead & 0x0F;
            extra = 2;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            c = lead & 0x07;
            extra = 3;
        } else {
            return false;
        }
        // A sequence cut off by the end: with 2 bytes left and extra 2, 2 <= 2 refuses it before
        // the loop reads past the data.
        if (size - i <= extra)
            return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char next = bytes[i + k];
            if ((next & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (next & 0x3F);
        }
        if ((extra == 2 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
            (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xFDD0 && c <= 0xFDEF) ||
            (c & 0xFFFE) == 0xFFFE) {
            return false;
        }
        if (count < 2)
            head[count] = c;
        ++count;
        i += extra + 1;
    }
    *length = count;
    return true;
}

}  // namespace

void textKeys(int position, QStringView text, std::vector<qint64>* out) {
    char32_t head[2] = {0, 0};
    qsizetype length = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const char32_t c = nextCodePoint(text, &i);
        if (length < 2)
            head[length] = c;
        ++length;
    }
    appendKeys(position, length, head, out);
}

void utf8Keys(int position, QByteArrayView utf8, std::vector<qint64>* out) {
    char32_t head[2] = {0, 0};
    qsizetype length = 0;
    if (decodePlain(utf8, &length, head))
        appendKeys(position, length, head, out);
    else
        textKeys(position, QString::fromUtf8(utf8), out);
}

QByteArray readingsFingerprint() {
    static const QByteArray fingerprint = [] {
        QCryptographicHash hash(QCryptographicHash::Sha1);
        for (int s = 0; s < readings::syllableCount(); ++s) {
            const std::string_view name = readings::syllable(s);
            hash.addData(QByteArrayView(name.data(), static_cast<qsizetype>(name.size())));
            hash.addData(QByteArrayView("\n"));
        }
        // Characters without readings add nothing to the hash. The code point and list size put
        // ahead of each list keep neighbouring lists from running together.
        for (char32_t c = 0x2E80; c < 0x32000; ++c) {
            const auto list = readings::of(c);
            if (list.empty())
                continue;
            const std::uint32_t head[2] = {static_cast<std::uint32_t>(c),
                                           static_cast<std::uint32_t>(list.size())};
            hash.addData(QByteArrayView(reinterpret_cast<const char*>(head), sizeof head));
            hash.addData(QByteArrayView(reinterpret_cast<const char*>(list.data()),
                                        static_cast<qsizetype>(list.size_bytes())));
        }
        return hash.result().toHex().left(16);
    }();
    return fingerprint;
}

}  // namespace store::keys
