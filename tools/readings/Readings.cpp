/*
 * Looks characters up by binary search over parallel tables defined elsewhere, returning views
 * into that static data without copying.
 */
#include "readings/Readings.h"

#include <algorithm>

namespace readings::table {
extern const int kSyllableCount;
extern const char* const kSyllables[];
extern const int kCharacterCount;
extern const std::uint32_t kCodePoints[];
// Needs kCharacterCount + 1 entries: character i owns kReadings[kFirst[i]] up to, not including,
// kReadings[kFirst[i + 1]].
extern const std::uint32_t kFirst[];
extern const std::uint16_t kReadings[];
}  // namespace readings::table

namespace readings {

std::span<const std::uint16_t> of(char32_t codePoint) {
    const std::uint32_t* begin = table::kCodePoints;
    const std::uint32_t* end = begin + table::kCharacterCount;
    // Correct only while kCodePoints is in ascending order.
    const std::uint32_t* it = std::lower_bound(begin, end, static_cast<std::uint32_t>(codePoint));
    if (it == end || *it != codePoint)
        return {};
    const auto i = static_cast<size_t>(it - begin);
    return {table::kReadings + table::kFirst[i], table::kReadings + table::kFirst[i + 1]};
}

int syllableCount() {
    return table::kSyllableCount;
}

std::string_view syllable(int number) {
    // Out-of-range numbers, negatives included, give an empty view.
    return number >= 0 && number < table::kSyllableCount ? table::kSyllables[number]
                                                         : std::string_view();
}

}  // namespace readings
