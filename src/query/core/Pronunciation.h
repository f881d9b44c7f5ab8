#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

namespace query {

enum class Strictness {
    // Same length; at each place the same character or one that shares a reading.
    Strict,
    // As strict, and readings that differ only by an input method's fuzzy pair count as shared
    // (z/zh, c/ch, s/sh, n/l, f/h, r/l; an/ang, en/eng, in/ing, ian/iang, uan/uang).
    Loose,
};

// Compares texts by their Mandarin readings, so a name finds the same name written with other
// characters of the same sound. Characters without a reading (Latin letters, digits,
// punctuation) compare exactly, case included; identical texts always match.
class PronunciationMatcher {
public:
    PronunciationMatcher(const QString& pattern, Strictness strictness);

    bool matches(QStringView text) const;
    const QString& pattern() const { return m_pattern; }
    // The pattern's length in characters.
    size_t length() const { return m_characters.size(); }
    // The index tokens (store/core/ReadingKeys.h) that a text's character at this place may
    // have when the text matches.
    std::vector<std::uint32_t> tokens(size_t place) const;

private:
    QString m_pattern;
    std::vector<char32_t> m_characters;
    // For each place of the pattern, the syllables a character there may read as.
    std::vector<std::uint64_t> m_accepted;
    size_t m_words = 0;
};

// True when the two texts match at the given strictness.
bool soundsAlike(const QString& a, QStringView b, Strictness strictness);

// True when two toneless syllables ("zhang", "zan") differ at most by fuzzy pairs.
bool syllablesAlike(QStringView a, QStringView b);

}  // namespace query
