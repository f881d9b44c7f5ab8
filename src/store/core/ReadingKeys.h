#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <cstdint>
#include <vector>

// The keys under which the query index files a text, so that a pronunciation match reads only
// the records that could match. A text is filed under its length and the readings of its first
// two characters (each reading of a polyphone once); a character without a reading stands for
// itself. A key is a superset test only: every candidate is still tested by the match itself.
namespace store::keys {

// Field positions above this are not indexed.
inline constexpr int kMaxField = 63;

// One code point at i, moving past it; a lone surrogate stands for itself.
char32_t nextCodePoint(QStringView text, qsizetype* i);

// The token of a character's reading (a syllable number) and of a character without one.
std::uint32_t syllableToken(std::uint16_t syllable);
std::uint32_t characterToken(char32_t character);

// The key of a text of `length` characters in field `position` whose first two characters have
// these tokens (0 for a character the text does not have).
qint64 key(int position, qsizetype length, std::uint32_t first, std::uint32_t second);

// Appends every key the text is filed under.
void textKeys(int position, QStringView text, std::vector<qint64>* out);
// As textKeys for the text QString::fromUtf8 makes of these bytes, mostly without making it.
void utf8Keys(int position, QByteArrayView utf8, std::vector<qint64>* out);

// Changes whenever the readings table does, so an index built from other readings is rebuilt.
QByteArray readingsFingerprint();

}  // namespace store::keys
