// Turns the Unihan readings file into the compact table that the pronunciation match uses:
// every Mandarin reading of every CJK character, tones dropped.
//
//   birthdesk_generate_readings <Unihan_Readings.txt.bz2> <output.cpp>

#include <bzlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The fields that carry Mandarin readings; together they hold the polyphones a name may use.
const char* const kFields[] = {"kMandarin", "kHanyuPinyin", "kXHC1983", "kTGHZ2013"};

bool readCompressed(const std::string& path, std::string* text, std::string* error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *error = "cannot open " + path;
        return false;
    }
    int status = BZ_OK;
    BZFILE* bz = BZ2_bzReadOpen(&status, file, 0, 0, nullptr, 0);
    char buffer[1 << 16];
    while (status == BZ_OK) {
        const int n = BZ2_bzRead(&status, bz, buffer, sizeof buffer);
        if (status == BZ_OK || status == BZ_STREAM_END)
            text->append(buffer, static_cast<size_t>(n));
    }
    int closeStatus = BZ_OK;
    BZ2_bzReadClose(&closeStatus, bz);
    std::fclose(file);
    if (status != BZ_STREAM_END) {
        *error =
            path + " is not a complete bzip2 stream (libbz2 status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

// Decodes one UTF-8 sequence at *i and moves past it; answers 0 on a malformed one.
char32_t nextCodePoint(const std::string& s, size_t* i) {
    const auto lead = static_cast<unsigned char>(s[*i]);
    size_t extra = 0;
    char32_t cp = lead;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
    } else if (lead >= 0x80) {
        return 0;
    }
    if (*i + extra >= s.size())
        return 0;
    for (size_t k = 1; k <= extra; ++k) {
        const auto c = static_cast<unsigned char>(s[*i + k]);
        if ((c & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    *i += extra + 1;
    return cp;
}

// The toneless ASCII form of one pinyin reading: tone marks dropped, ü written "v" as input
// methods write it, ê written "eh" (a spelling no other syllable has). Empty when the reading
// holds a letter this table does not know.
std::string toneless(const std::string& reading) {
    static const std::map<char32_t, const char*> kLetters = {
        {U'à', "a"},  {U'á', "a"},  {U'ā', "a"}, {U'ǎ', "a"}, {U'è', "e"}, {U'é', "e"},
        {U'ē', "e"},  {U'ě', "e"},  {U'ì', "i"}, {U'í', "i"}, {U'ī', "i"}, {U'ǐ', "i"},
        {U'ò', "o"},  {U'ó', "o"},  {U'ō', "o"}, {U'ǒ', "o"}, {U'ù', "u"}, {U'ú', "u"},
        {U'ū', "u"},  {U'ǔ', "u"},  {U'ü', "v"}, {U'ǖ', "v"}, {U'ǘ', "v"}, {U'ǚ', "v"},
        {U'ǜ', "v"},  {U'ń', "n"},  {U'ň', "n"}, {U'ǹ', "n"}, {U'ḿ', "m"}, {U'ê', "eh"},
        {U'ế', "eh"}, {U'ề', "eh"},
    };
    std::string out;
    size_t i = 0;
    while (i < reading.size()) {
        const char32_t cp = nextCodePoint(reading, &i);
        if (cp == 0)
            return {};
        if (cp >= U'a' && cp <= U'z') {
            out += static_cast<char>(cp);
        } else if (cp >= U'A' && cp <= U'Z') {
            out += static_cast<char>(cp - U'A' + U'a');
        } else if (cp >= 0x300 && cp <= 0x36F) {
            // combining tone marks (m̀, ê̄, ê̌)
        } else if (const auto it = kLetters.find(cp); it != kLetters.end()) {
            out += it->second;
        } else {
            return {};
        }
    }
    return out;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
        if (!part.empty())
            parts.push_back(part);
    }
    return parts;
}

// "10436.110:xíng", "0442.080:háng 0443.050:hàng", "xíng xìng" and "…:háng,xìng" alike.
std::vector<std::string> readingsOf(const std::string& value) {
    std::vector<std::string> readings;
    for (const std::string& entry : split(value, ' ')) {
        const size_t colon = entry.rfind(':');
        const std::string list = colon == std::string::npos ? entry : entry.substr(colon + 1);
        for (const std::string& reading : split(list, ','))
            readings.push_back(reading);
    }
    return readings;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " <Unihan_Readings.txt.bz2> <output.cpp>\n";
        return 2;
    }
    std::string text;
    std::string error;
    if (!readCompressed(argv[1], &text, &error)) {
        std::cerr << argv[0] << ": " << error << '\n';
        return 1;
    }

    std::map<char32_t, std::set<std::string>> table;
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> cols = split(line, '\t');
        if (cols.size() != 3 ||
            std::find(std::begin(kFields), std::end(kFields), cols[1]) == std::end(kFields)) {
            continue;
        }
        if (cols[0].rfind("U+", 0) != 0)
            continue;
        const char32_t cp = static_cast<char32_t>(std::stoul(cols[0].substr(2), nullptr, 16));
        for (const std::string& reading : readingsOf(cols[2])) {
            const std::string plain = toneless(reading);
            if (plain.empty()) {
                std::cerr << argv[0] << ": line " << lineNumber << ": unknown reading \"" << reading
                          << "\"\n";
                return 1;
            }
            table[cp].insert(plain);
        }
    }
    if (table.size() < 20000) {
        std::cerr << argv[0] << ": only " << table.size() << " characters with readings in "
                  << argv[1] << '\n';
        return 1;
    }

    std::set<std::string> syllableSet;
    for (const auto& [cp, readings] : table)
        syllableSet.insert(readings.begin(), readings.end());
    const std::vector<std::string> syllables(syllableSet.begin(), syllableSet.end());
    std::map<std::string, int> syllableId;
    for (size_t i = 0; i < syllables.size(); ++i)
        syllableId[syllables[i]] = static_cast<int>(i);

    std::ostringstream out;
    out << "// Generated from " << argv[1] << " by birthdesk_generate_readings. Do not edit.\n"
        << "#include <cstdint>\n\nnamespace readings::table {\n\n";
    out << "extern const int kSyllableCount = " << syllables.size() << ";\n";
    out << "extern const char* const kSyllables[] = {";
    for (size_t i = 0; i < syllables.size(); ++i) {
        out << (i % 12 == 0 ? "\n    " : " ") << '"' << syllables[i] << "\",";
    }
    out << "\n};\n\n";

    out << "extern const int kCharacterCount = " << table.size() << ";\n";
    out << "// Sorted code points; the readings of kCodePoints[i] are kReadings[kFirst[i]] up to "
           "kReadings[kFirst[i + 1]].\n";
    out << "extern const std::uint32_t kCodePoints[] = {";
    int column = 0;
    for (const auto& [cp, readings] : table) {
        out << (column++ % 12 == 0 ? "\n    " : " ") << "0x" << std::hex
            << static_cast<std::uint32_t>(cp) << std::dec << ',';
    }
    out << "\n};\n";
    out << "extern const std::uint32_t kFirst[] = {";
    column = 0;
    std::uint32_t first = 0;
    std::vector<int> ids;
    for (const auto& [cp, readings] : table) {
        out << (column++ % 16 == 0 ? "\n    " : " ") << first << ',';
        for (const std::string& r : readings)
            ids.push_back(syllableId[r]);
        first += static_cast<std::uint32_t>(readings.size());
    }
    out << (column % 16 == 0 ? "\n    " : " ") << first << ",\n};\n";
    out << "extern const std::uint16_t kReadings[] = {";
    for (size_t i = 0; i < ids.size(); ++i)
        out << (i % 20 == 0 ? "\n    " : " ") << ids[i] << ',';
    out << "\n};\n\n}  // namespace readings::table\n";

    // Written whole under a temporary name, so an interrupted build never leaves half a table.
    const std::string target = argv[2];
    const std::string temp = target + ".tmp";
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        file << out.str();
        if (!file.flush()) {
            std::cerr << argv[0] << ": cannot write " << temp << '\n';
            return 1;
        }
    }
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        std::cerr << argv[0] << ": cannot write " << target << '\n';
        return 1;
    }
    return 0;
}
