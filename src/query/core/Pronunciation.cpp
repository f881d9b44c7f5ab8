/*
 * Decides whether two texts can be read alike in Mandarin and lists the index tokens such texts
 * may have. A matcher turns its pattern once into a bit set of accepted syllables for each
 * character. Matching then tests one bit for each reading of the other text's characters, and
 * tokens reads the same sets back out. For loose matching the sets are merged from alikeRows, a
 * table built from the initials and finals of all syllables.
 */
#include "query/core/Pronunciation.h"

#include "readings/Readings.h"
#include "store/core/ReadingKeys.h"

#include <array>
#include <bit>
#include <string_view>
#include <utility>

namespace query {
namespace {

using store::keys::nextCodePoint;

// Views, not copies: the text that was split must outlive them. The initial is empty for a
// syllable such as "an".
struct Syllable {
    std::string_view initial;
    std::string_view final;
};

Syllable split(std::string_view syllable) {
    static constexpr std::array<std::string_view, 3> kDouble = {"zh", "ch", "sh"};
    // Two-letter initials are tried first: "zhang" gives "zh" and "ang", where a single-letter
    // match would leave "z" and "hang".
    for (std::string_view initial : kDouble) {
        if (syllable.starts_with(initial))
            return {initial, syllable.substr(2)};
    }
    static constexpr std::string_view kSingle = "bpmfdtnlgkhjqxrzcsyw";
    // "m", "n" and "ng" are whole syllables of their own; their consonant still leads.
    if (!syllable.empty() && kSingle.find(syllable[0]) != std::string_view::npos) {
        return {syllable.substr(0, 1), syllable.substr(1)};
    }
    return {{}, syllable};
}

using Pair = std::pair<std::string_view, std::string_view>;
constexpr Pair kInitialPairs[] = {{"z", "zh"}, {"c", "ch"}, {"s", "sh"},
                                  {"n", "l"},  {"f", "h"},  {"r", "l"}};
constexpr Pair kFinalPairs[] = {
    {"an", "ang"}, {"en", "eng"}, {"in", "ing"}, {"ian", "iang"}, {"uan", "uang"}};

template <size_t N>
bool pairedWith(std::string_view a, std::string_view b, const Pair (&pairs)[N]) {
    // Equal parts need no table entry, and the loop below tries each pair in both directions, so
    // the tables list a pair once.
    if (a == b)
        return true;
    for (const auto& [x, y] : pairs) {
        if ((a == x && b == y) || (a == y && b == x))
            return true;
    }
    return false;
}

// The pairs are a relation, not classes: n~l and r~l hold, n~r does not.
bool alike(std::string_view a, std::string_view b) {
    const Syllable x = split(a);
    const Syllable y = split(b);
    // Both parts must pass: "zhang" and "zan" are alike through zh/z and ang/an, while "zhang" and
    // "zhen" fail on their finals.
    return pairedWith(x.initial, y.initial, kInitialPairs) &&
           pairedWith(x.final, y.final, kFinalPairs);
}

size_t wordCount() {
    // Rounded up to whole 64-bit words: 400 syllables would take 7.
    return (static_cast<size_t>(readings::syllableCount()) + 63) / 64;
}

// The distinct parts (initials or finals) seen so far; answers the part's place among them.
size_t partIndex(std::vector<std::string_view>* parts, std::string_view part) {
    for (size_t i = 0; i < parts->size(); ++i) {
        if ((*parts)[i] == part)
            return i;
    }
    parts->push_back(part);
    return parts->size() - 1;
}

// Whether part i and part j are paired, for every two of the parts.
template <size_t N>
std::vector<bool> pairings(const std::vector<std::string_view>& parts, const Pair (&pairs)[N]) {
    std::vector<bool> paired(parts.size() * parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        for (size_t j = 0; j < parts.size(); ++j)
            paired[i * parts.size() + j] = pairedWith(parts[i], parts[j], pairs);
    }
    return paired;
}

// Row s: the syllables alike to syllable s, as a bit set. Alikeness depends on the initial and
// the final alone, so the pairs are looked up for the few dozen distinct parts, not compared as
// text for each of the some 160,000 pairs of syllables: that took the first loose query of a
// run tens of milliseconds.
const std::vector<std::uint64_t>& alikeRows() {
    // A local static is built at the first call and kept. Only loose patterns call this, so a
    // strict query does not pay for the table.
    static const std::vector<std::uint64_t> rows = [] {
        const int n = readings::syllableCount();
        const size_t words = wordCount();
        std::vector<std::string_view> initials, finals;
        std::vector<std::pair<size_t, size_t>> parts;
        for (int a = 0; a < n; ++a) {
            const Syllable x = split(readings::syllable(a));
            parts.emplace_back(partIndex(&initials, x.initial), partIndex(&finals, x.final));
        }
        const std::vector<bool> initialPaired = pairings(initials, kInitialPairs);
        const std::vector<bool> finalPaired = pairings(finals, kFinalPairs);
        std::vector<std::uint64_t> bits(static_cast<size_t>(n) * words);
        for (int a = 0; a < n; ++a) {
            const auto [ia, fa] = parts[static_cast<size_t>(a)];
            for (int b = 0; b < n; ++b) {
                const auto [ib, fb] = parts[static_cast<size_t>(b)];
                if (initialPaired[ia * initials.size() + ib] &&
                    finalPaired[fa * finals.size() + fb]) {
                    // Row a begins at word a * words; syllable 70 is bit 6 of the row's second
                    // word.
                    bits[static_cast<size_t>(a) * words + static_cast<size_t>(b) / 64] |=
                        std::uint64_t{1} << (b % 64);
                }
            }
        }
        return bits;
    }();
    return rows;
}

}  // namespace

PronunciationMatcher::PronunciationMatcher(const QString& pattern, Strictness strictness)
    : m_pattern(pattern), m_words(wordCount()) {
    const QStringView view(m_pattern);
    qsizetype i = 0;
    while (i < view.size()) {
        // Moves i past the character it returns, so the loop has no step of its own.
        const char32_t c = nextCodePoint(view, &i);
        m_characters.push_back(c);
        // The places lie one after another in one vector: with 7 words each, place 2 begins at
        // word 14. The added words are zero, so a character without readings accepts no syllable.
        const size_t base = m_accepted.size();
        m_accepted.resize(base + m_words);
        // A character with several readings accepts the syllables of each of them, since the bits
        // are merged.
        for (std::uint16_t reading : readings::of(c)) {
            if (strictness == Strictness::Strict) {
                m_accepted[base + reading / 64] |= std::uint64_t{1} << (reading % 64);
            } else {
                const std::uint64_t* row = alikeRows().data() + size_t{reading} * m_words;
                for (size_t w = 0; w < m_words; ++w)
                    m_accepted[base + w] |= row[w];
            }
        }
    }
}

// Walks text and pattern in step, one character for one, so a pattern is not found inside a longer
// text. A place passes on the same character or on any reading whose bit is set there. A longer
// text fails inside the loop, a shorter one at the end, and an empty pattern matches only an empty
// text.
bool PronunciationMatcher::matches(QStringView text) const {
    if (text == QStringView(m_pattern))
        return true;
    size_t place = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        if (place == m_characters.size())
            return false;
        const char32_t c = nextCodePoint(text, &i);
        if (c != m_characters[place]) {
            const std::uint64_t* accepted = m_accepted.data() + place * m_words;
            bool shared = false;
            for (std::uint16_t reading : readings::of(c)) {
                if (accepted[reading / 64] & (std::uint64_t{1} << (reading % 64))) {
                    shared = true;
                    break;
                }
            }
            if (!shared)
                return false;
        }
        ++place;
    }
    return place == m_characters.size();
}

// The place must be below length(); it is not checked here.
std::vector<std::uint32_t> PronunciationMatcher::tokens(size_t place) const {
    std::vector<std::uint32_t> list;
    const std::uint64_t* accepted = m_accepted.data() + place * m_words;
    for (size_t w = 0; w < m_words; ++w) {
        // Each round takes the lowest set bit and then clears it: bits 1 and 3 of word 1 give
        // syllables 65 and 67.
        for (std::uint64_t bits = accepted[w]; bits; bits &= bits - 1) {
            const auto s =
                static_cast<std::uint16_t>(w * 64 + static_cast<size_t>(std::countr_zero(bits)));
            list.push_back(store::keys::syllableToken(s));
        }
    }
    // A character without a reading matches only itself.
    if (list.empty())
        list.push_back(store::keys::characterToken(m_characters[place]));
    return list;
}

// Prepares the pattern anew at each call; to test many texts against one pattern, keep a
// PronunciationMatcher.
bool soundsAlike(const QString& a, QStringView b, Strictness strictness) {
    return PronunciationMatcher(a, strictness).matches(b);
}

bool syllablesAlike(QStringView a, QStringView b) {
    // The views passed to alike point into these arrays, so they are held in variables until it
    // returns. Initials are recognised in lower case only.
    const QByteArray x = a.toLatin1();
    const QByteArray y = b.toLatin1();
    return alike(std::string_view(x.constData(), static_cast<size_t>(x.size())),
                 std::string_view(y.constData(), static_cast<size_t>(y.size())));
}

}  // namespace query
