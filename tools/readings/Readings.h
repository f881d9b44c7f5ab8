#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Every Mandarin reading of every CJK character, tones dropped, from the Unicode Consortium's
// Unihan readings. Readings are syllable numbers; the same number is the same toneless syllable.
namespace readings {

// The syllable numbers of the character's readings, sorted; empty when it has none.
std::span<const std::uint16_t> of(char32_t codePoint);

// Number of distinct toneless syllables; syllable numbers run from 0 below it.
int syllableCount();

// The syllable in ASCII: "xing", "lv" for lü, "eh" for ê.
std::string_view syllable(int number);

}  // namespace readings
