/*
 * Checks matching by sound from the bottom up: the syllables a character is read as, whether two
 * syllables count as alike, and whether two texts agree place by place. Strict matching wants a
 * shared reading for Chinese characters, while loose matching also takes fuzzy pairs such as zh
 * with z or en with eng. The last test joins the layers, running a loose matcher over characters
 * from the readings table and comparing each answer with syllablesAlike(). The tests share no
 * state and need no order among themselves.
 */
#include "query/core/Pronunciation.h"
#include "readings/Readings.h"

#include <QTest>

using query::Strictness;

class TestPronunciation : public QObject {
    Q_OBJECT
private slots:
    void readingsTable_data();
    void readingsTable();
    void match_data();
    void match();
    void syllables_data();
    void syllables();
    void looseMatchFollowsSyllables();
};

// The expected lists are in alphabetical order because readingsTable() sorts what it gets.
void TestPronunciation::readingsTable_data() {
    QTest::addColumn<QString>("character");
    QTest::addColumn<QStringList>("expected");
    // Every reading from all four sources, tones dropped, each once.
    QTest::newRow("polyphone from all sources") << u"行"_qs << QStringList{"hang", "heng", "xing"};
    QTest::newRow("reading only in the dictionary") << u"冯"_qs << QStringList{"feng", "ping"};
    // The letter ü is spelled v, so lü is stored as lv, apart from lu.
    QTest::newRow("u-umlaut as v") << u"吕"_qs << QStringList{"lv"};
    QTest::newRow("u-umlaut with final") << u"略"_qs << QStringList{"lve"};
    QTest::newRow("beyond the basic plane") << u"𠀁"_qs << QStringList{"qi"};
    // A character without readings gives an empty list, not an error.
    QTest::newRow("Latin letter") << u"A"_qs << QStringList{};
    QTest::newRow("ideographic comma") << u"、"_qs << QStringList{};
}

void TestPronunciation::readingsTable() {
    QFETCH(QString, character);
    QFETCH(QStringList, expected);
    QStringList got;
    // Going through UCS-4 takes the whole character. The first QChar of 𠀁 would be only half of a
    // surrogate pair.
    for (std::uint16_t number : readings::of(character.toUcs4().at(0))) {
        const std::string_view s = readings::syllable(number);
        got << QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
    }
    // The order of the readings does not matter here, but a reading listed twice would still fail
    // the comparison.
    got.sort();
    QCOMPARE(got, expected);
}

// In every row loose accepts whatever strict accepts; the fuzzy rows are those where only loose is
// true.
void TestPronunciation::match_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("strict");
    QTest::addColumn<bool>("loose");
    // clang-format off
    //                                              pattern           text          strict loose
    QTest::newRow("identical")                   << u"张三"_qs      << u"张三"_qs      << true  << true;
    QTest::newRow("both empty")                  << u""_qs          << u""_qs          << true  << true;
    // An empty pattern is no wildcard: it matches empty text and nothing else.
    QTest::newRow("empty pattern")               << u""_qs          << u"张"_qs        << false << false;
    QTest::newRow("empty text")                  << u"张"_qs        << u""_qs          << false << false;
    QTest::newRow("same reading, other chars")   << u"王伟"_qs      << u"汪玮"_qs      << true  << true;
    QTest::newRow("polyphone hang")              << u"行"_qs        << u"航"_qs        << true  << true;
    QTest::newRow("polyphone xing")              << u"行"_qs        << u"型"_qs        << true  << true;
    QTest::newRow("polyphone reversed")          << u"型"_qs        << u"行"_qs        << true  << true;
    // 行 matches both 航 (hang) and 型 (xing), yet these two do not match each other. Sounding alike
    // does not carry over, so characters cannot be sorted into fixed groups.
    QTest::newRow("no shared reading via third") << u"航"_qs        << u"型"_qs        << false << false;
    QTest::newRow("polyphone second reading")    << u"曾"_qs        << u"层"_qs        << true  << true;
    // 女 is also read ru, and one shared reading is enough even for a strict match.
    QTest::newRow("rare reading counts")         << u"女"_qs        << u"如"_qs        << true  << true;
    QTest::newRow("longer text")                 << u"王伟"_qs      << u"王伟伟"_qs    << false << false;
    QTest::newRow("shorter text")                << u"王伟"_qs      << u"王"_qs        << false << false;
    QTest::newRow("one place differs")           << u"王伟"_qs      << u"王米"_qs      << false << false;
    QTest::newRow("z and zh")                    << u"张"_qs        << u"臧"_qs        << false << true;
    // chen and ceng differ in initial and final at once, and loose matching accepts both
    // differences together.
    QTest::newRow("c and ch, en and eng")        << u"陈"_qs        << u"层"_qs        << false << true;
    QTest::newRow("s and sh")                    << u"山"_qs        << u"三"_qs        << false << true;
    QTest::newRow("n and l")                     << u"南"_qs        << u"兰"_qs        << false << true;
    QTest::newRow("n and l with v")              << u"女"_qs        << u"吕"_qs        << false << true;
    QTest::newRow("r and l")                     << u"如"_qs        << u"卢"_qs        << false << true;
    // n pairs with l and l with r, but the pairs do not chain: nu and ru stay apart.
    QTest::newRow("n and r are no pair")         << u"奴"_qs        << u"如"_qs        << false << false;
    QTest::newRow("f and h")                     << u"飞"_qs        << u"黑"_qs        << false << true;
    QTest::newRow("en and eng")                  << u"陈"_qs        << u"程"_qs        << false << true;
    QTest::newRow("in and ing")                  << u"林"_qs        << u"玲"_qs        << false << true;
    QTest::newRow("ian and iang")                << u"建"_qs        << u"江"_qs        << false << true;
    QTest::newRow("uan and uang")                << u"关"_qs        << u"光"_qs        << false << true;
    QTest::newRow("unpaired initials")           << u"李"_qs        << u"米"_qs        << false << false;
    QTest::newRow("unpaired finals")             << u"王"_qs        << u"杨"_qs        << false << false;
    // Each place may use its own fuzzy pair: zhang/zang at the first, lin/ling at the second.
    QTest::newRow("fuzzy in a whole name")       << u"张林"_qs      << u"臧玲"_qs      << false << true;
    QTest::newRow("Latin same case")             << u"Anna"_qs      << u"Anna"_qs      << true  << true;
    QTest::newRow("Latin other case")            << u"Anna"_qs      << u"anna"_qs      << false << false;
    QTest::newRow("mixed with Latin")            << u"李A"_qs       << u"理A"_qs       << true  << true;
    QTest::newRow("mixed, Latin case differs")   << u"李A"_qs       << u"理a"_qs       << false << false;
    // Characters without a reading must be identical, so a full-width letter is not folded to its
    // ASCII form.
    QTest::newRow("full-width letter")           << u"Ａ"_qs        << u"A"_qs         << false << false;
    QTest::newRow("digits exact")                << u"1号"_qs       << u"2号"_qs       << false << false;
    QTest::newRow("beyond the basic plane")      << u"𠀁A"_qs       << u"七A"_qs       << true  << true;
    // 𠀁 takes two QChars, as many as 七七, but counts as one place. Comparing string sizes would
    // wrongly see equal lengths.
    QTest::newRow("surrogate pair is one place") << u"𠀁"_qs        << u"七七"_qs      << false << false;
    // clang-format on
}

// Each row makes four checks, both strictness levels in both directions, so a row need not be
// repeated with its texts swapped.
void TestPronunciation::match() {
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(bool, strict);
    QFETCH(bool, loose);
    QCOMPARE(query::soundsAlike(pattern, text, Strictness::Strict), strict);
    QCOMPARE(query::soundsAlike(pattern, text, Strictness::Loose), loose);
    // The relation is the same either way round.
    QCOMPARE(query::soundsAlike(text, pattern, Strictness::Strict), strict);
    QCOMPARE(query::soundsAlike(text, pattern, Strictness::Loose), loose);
}

// These are bare spellings, so a row may use one that no character has, such as jan.
void TestPronunciation::syllables_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("alike");
    QTest::newRow("equal") << u"xing"_qs << u"xing"_qs << true;
    QTest::newRow("zh and z") << u"zhang"_qs << u"zang"_qs << true;
    QTest::newRow("ch and c") << u"chi"_qs << u"ci"_qs << true;
    QTest::newRow("sh and s") << u"shu"_qs << u"su"_qs << true;
    QTest::newRow("both pairs at once") << u"zhan"_qs << u"zang"_qs << true;
    QTest::newRow("uan after a double initial") << u"zhuan"_qs << u"zhuang"_qs << true;
    QTest::newRow("an/ang after y") << u"yan"_qs << u"yang"_qs << true;
    // The finals here are ian and an. Comparing only the endings would wrongly find them equal.
    QTest::newRow("ian is not an") << u"jian"_qs << u"jan"_qs << false;
    QTest::newRow("un and ong are no pair") << u"dun"_qs << u"dong"_qs << false;
    // Each of zh and ch pairs with its own single letter, z or c, and not with the other.
    QTest::newRow("zh and ch are no pair") << u"zhi"_qs << u"chi"_qs << false;
    QTest::newRow("h and f with other finals") << u"hu"_qs << u"fu"_qs << true;
    // A missing initial is a difference of its own and pairs with nothing, not even n.
    QTest::newRow("initial against none") << u"an"_qs << u"nan"_qs << false;
}

void TestPronunciation::syllables() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, alike);
    QCOMPARE(query::syllablesAlike(a, b), alike);
    QCOMPARE(query::syllablesAlike(b, a), alike);
}

// A loose match of two characters of one reading each holds exactly when their syllables are
// alike, for every two syllables that such characters read as.
void TestPronunciation::looseMatchFollowsSyllables() {
    std::vector<std::pair<int, QString>> only;  // a syllable, a character read only so
    // Indexed by syllable number, so that each syllable is taken once, with the first character
    // found for it.
    std::vector<bool> seen(static_cast<size_t>(readings::syllableCount()));
    // The main block of Chinese characters, all within one UTF-16 unit each.
    for (char32_t c = 0x4E00; c <= 0x9FFF; ++c) {
        const auto syllables = readings::of(c);
        // A character with several readings could match through another one, and the answer would
        // then say nothing about this syllable. The size test also comes first so that an empty
        // list is never indexed.
        if (syllables.size() == 1 && !seen[syllables[0]]) {
            seen[syllables[0]] = true;
            only.emplace_back(syllables[0], QString::fromUcs4(&c, 1));
        }
    }
    // With few or no syllables collected, the loops below would pass while testing almost nothing.
    QVERIFY(only.size() > 300);
    int alikePairs = 0;
    for (const auto& [a, first] : only) {
        // Built once for each pattern and then asked about every character, itself included.
        const query::PronunciationMatcher matcher(first, Strictness::Loose);
        const QString x = QString::fromLatin1(readings::syllable(a));
        for (const auto& [b, second] : only) {
            const bool alike = query::syllablesAlike(x, QString::fromLatin1(readings::syllable(b)));
            // Leaves out a syllable paired with itself, so only fuzzy pairs count. Both orders are
            // visited, so zhang/zang adds two.
            alikePairs += alike && a != b;
            // A difference either way fails: a match the syllables do not allow, or a missing one.
            // The test stops at the first and names both characters.
            if (matcher.matches(second) != alike)
                QFAIL(qPrintable(first + u" "_qs + second));
        }
    }
    // Fuzzy pairs were among them.
    QVERIFY(alikePairs > 100);
}

QTEST_MAIN(TestPronunciation)
#include "tst_pronunciation.moc"
