#include "store/core/ReadingKeys.h"

#include "readings/Readings.h"

#include <QCryptographicHash>

#include <algorithm>

namespace store::keys {
namespace {

constexpr qsizetype kLengthCap = 255;
// Syllable tokens lie below this, character tokens from it.
constexpr std::uint32_t kCharacterBase = 0x1000;

}  // namespace

char32_t nextCodePoint(QStringView text, qsizetype* i) {
    const QChar c = text[(*i)++];
    if (c.isHighSurrogate() && *i < text.size() && text[*i].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[(*i)++]);
    return c.unicode();
}

std::uint32_t syllableToken(std::uint16_t syllable) {
    return std::uint32_t{syllable} + 1;
}

std::uint32_t characterToken(char32_t character) {
    return kCharacterBase + static_cast<std::uint32_t>(character);
}

qint64 key(int position, qsizetype length, std::uint32_t first, std::uint32_t second) {
    // 6 bits of field, 8 of length and 21 for each token: all below 2^56.
    return (static_cast<qint64>(position) << 50) |
           (static_cast<qint64>(std::min(length, kLengthCap)) << 42) |
           (static_cast<qint64>(first) << 21) | static_cast<qint64>(second);
}

void textKeys(int position, QStringView text, std::vector<qint64>* out) {
    std::vector<std::uint32_t> tokens[2];
    qsizetype length = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const char32_t c = nextCodePoint(text, &i);
        if (length < 2) {
            auto& place = tokens[length];
            for (std::uint16_t reading : readings::of(c))
                place.push_back(syllableToken(reading));
            if (place.empty())
                place.push_back(characterToken(c));
        }
        ++length;
    }
    for (auto& place : tokens) {
        if (place.empty())
            place.push_back(0);
    }
    for (std::uint32_t first : tokens[0]) {
        for (std::uint32_t second : tokens[1])
            out->push_back(key(position, length, first, second));
    }
}

QByteArray readingsFingerprint() {
    static const QByteArray fingerprint = [] {
        QCryptographicHash hash(QCryptographicHash::Sha1);
        for (int s = 0; s < readings::syllableCount(); ++s) {
            const std::string_view name = readings::syllable(s);
            hash.addData(QByteArrayView(name.data(), static_cast<qsizetype>(name.size())));
            hash.addData(QByteArrayView("\n"));
        }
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
