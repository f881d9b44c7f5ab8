/*
 * Checks the certificate layout without a printer: each test feeds made-up values to the printing
 * functions, collects the writes in a recording sink, and compares their coordinates, sizes and
 * texts with expected ones. The expected sheet is kept as rows relative to an origin, a main page
 * followed by two copies of one counterfoil, and is shifted into place before comparing. Helpers
 * run either the whole job or a single part, and look writes up by text or by position. Tests of
 * one rule change a few fields of a shared fixture and leave the rest alone.
 */
#include "printing/core/CertificateLayout.h"
#include "printing/core/RecordingSink.h"

#include <QtTest>

using printing::CertificateValues;
using printing::RecordedWrite;
using printing::RecordingSink;

namespace {

// The two offsets differ from each other and from zero, so a layout that swapped or ignored them
// would give other coordinates.
constexpr int kX0 = 626;
constexpr int kY0 = 1060;

QDateTime at(int y, int mo, int d, int h = 0, int mi = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi));
}

// A record with a value in every printed field, each value different, so a swapped field shows.
CertificateValues fixture() {
    // The two identity boxes and the two stored numbers are four different strings, which lets a
    // test tell which source a part of the sheet used. Tests that edit this value get their own
    // copy.
    CertificateValues v;
    v.childName = QStringLiteral("示范一");
    v.sex = QStringLiteral("男");
    v.birthTime = at(2003, 9, 5, 8, 7);
    v.province = QStringLiteral("岚溪");
    v.city = QStringLiteral("桐湾");
    v.county = QStringLiteral("大概");
    v.township = QStringLiteral("大在");
    v.gestation = QStringLiteral("39");
    v.health = QStringLiteral("良好");
    v.weight = QStringLiteral("3500");
    v.length = QStringLiteral("50");
    v.motherName = QStringLiteral("林母");
    v.motherAge = QStringLiteral("28");
    v.motherNationality = QStringLiteral("中国");
    v.motherEthnicity = QStringLiteral("汉");
    v.motherIdNumber = QStringLiteral("110101198001010023");
    v.fatherName = QStringLiteral("林父");
    v.fatherAge = QStringLiteral("31");
    v.fatherNationality = QStringLiteral("中华");
    v.fatherEthnicity = QStringLiteral("回");
    v.fatherIdNumber = QStringLiteral("11010119780202001X");
    v.birthPlaceClass = QStringLiteral("医院");
    v.institution = QStringLiteral("桐湾市妇幼保健院");
    v.issueDate = at(2004, 3, 6);
    v.hospital = QStringLiteral("石埠卫生院");
    v.motherSignature = QStringLiteral("陈雨桐");
    v.midwifeSignature = QStringLiteral("周医师");
    v.address = QStringLiteral("石埠银行");
    v.reissue = 1;
    // The boxes differ from the stored numbers: the main page prints the boxes.
    v.motherIdBox = QStringLiteral("123456789012345678");
    v.fatherIdBox = QStringLiteral("876543210987654");
    return v;
}

// One expected write: dx and dy are offsets from a part's origin, size is the text size in force,
// and values is the list passed in a single write call.
struct Row {
    int dx;
    int dy;
    int size;
    QStringList values;
};

// Shifts rows to absolute coordinates and keeps their order. Order matters because the result is
// compared as a list: the same writes in another sequence would fail.
QList<RecordedWrite> place(const QList<Row>& rows, int x, int y) {
    QList<RecordedWrite> out;
    for (const Row& r : rows)
        out << RecordedWrite{x + r.dx, y + r.dy, r.size, r.values, {}, {}};
    return out;
}

// One write per character position, 35 units apart, from dx 35 to dx 630. A short number still
// gives 18 rows, because mid() past the end returns an empty string: with 15 characters, positions
// 16 to 18 are empty writes.
QList<Row> idRows(const QString& box, int dy) {
    QList<Row> rows;
    for (int i = 1; i <= 18; ++i)
        rows << Row{35 * i, dy, 10, {box.mid(i - 1, 1)}};
    return rows;
}

// The main page of the fixture, row by row in writing order.
QList<Row> mainPageRows() {
    // The three ticks follow from the fixture: 男 puts one at dx 193, 良好 at dx 115 and 医院 at dx
    // 243. Weight and length share one write of three values, with the spaces between them as the
    // middle value.
    QList<Row> rows = {
        {10, 20, 10, {"示范一"}}, {193, 20, 10, {"√"}},
        {480, 20, 9, {"2003"}},   {600, 20, 9, {"9"}},
        {666, 20, 9, {"5"}},      {736, 20, 9, {"8"}},
        {800, 20, 9, {"7"}},      {-50, 100, 10, {"岚溪"}},
        {90, 100, 10, {"桐湾"}},  {250, 100, 10, {"大概"}},
        {430, 100, 10, {"大在"}}, {776, 100, 10, {"39"}},
        {115, 188, 10, {"√"}},    {550, 180, 10, {"3500", "        ", "50"}},
        {-30, 285, 10, {"林母"}}, {250, 285, 10, {"28岁"}},
        {390, 285, 10, {"中国"}}, {700, 285, 10, {"汉"}},
    };
    rows << idRows(QStringLiteral("123456789012345678"), 367);
    rows << QList<Row>{{-30, 450, 10, {"林父"}},
                       {250, 450, 10, {"31岁"}},
                       {390, 450, 10, {"中华"}},
                       {700, 450, 10, {"回"}}};
    rows << idRows(QStringLiteral("876543210987654"), 532);
    // The issue month and day appear here without padding, "3" and "6", while the counterfoil rows
    // have "03" and "06" for the same date.
    rows << QList<Row>{{243, 615, 10, {"√"}},   {40, 680, 10, {"桐湾市妇幼保健院"}},
                       {480, 800, 9, {"2004"}}, {600, 800, 9, {"3"}},
                       {680, 800, 9, {"6"}},    {750, 800, 9, {"补发"}}};
    return rows;
}

// One counterfoil copy of the fixture, relative to (x, y + 14).
QList<Row> counterfoilRows() {
    // The sequence is not top to bottom: the issue date at dy 820 comes between the birth year and
    // the birth month. Rows must stay in this order, since the whole-sheet test compares lists.
    // The last row has size 9, which is therefore the size left in the sink when the job ends.
    return {
        {1480, -70, 10, {"示范一"}},
        {1760, -70, 10, {"男"}},
        {1486, 0, 9, {"2003"}},
        {1506, 820, 9, {"2004"}},
        {1606, 820, 9, {"03"}},
        {1676, 820, 9, {"06"}},
        {1756, 820, 9, {"补发"}},
        {1591, 0, 9, {"09"}},
        {1641, 0, 9, {"05"}},
        {1700, 0, 9, {"08"}},
        {1755, 0, 9, {"07"}},
        {1480, 65, 10, {"石埠卫生院"}},
        {1480, 140, 10, {"林母"}},
        {1760, 140, 10, {"28"}},
        {1410, 210, 10, {"中国"}},
        {1760, 210, 10, {"汉"}},
        {1510, 280, 9, {"110101198001010023"}},
        {1480, 350, 10, {"林父"}},
        {1760, 350, 10, {"31"}},
        {1410, 420, 10, {"中华"}},
        {1760, 420, 10, {"回"}},
        {1550, 630, 10, {"陈雨桐"}},
        {1550, 700, 10, {"周医师"}},
        {1510, 490, 9, {"11010119780202001X"}},
        {1480, 560, 9, {"石埠银行"}},
    };
}

// Runs the complete job with orientation 1 and kind 1 and returns a copy of the writes, main page
// first, then the two counterfoils. The job's result is not checked here.
QList<RecordedWrite> printJob(const CertificateValues& v, int x = kX0, int y = kY0) {
    RecordingSink sink;
    printing::printCertificateJob(sink, v, {x, y, 1, 1});
    return sink.writes();
}

// Runs the main page alone, outside a job, so the helper sets the starting text size of 10 itself.
// The writes are absolute, offset by kX0 and kY0.
QList<RecordedWrite> mainPage(const CertificateValues& v) {
    RecordingSink sink;
    sink.setTextSize(10);
    printing::PrintCertificatePage(sink, v, kX0, kY0);
    return sink.writes();
}

// Runs one counterfoil at origin (0, 0). The layout adds 14 to y, so callers look up a row at 14 +
// dy: the child's name, with dy -70, is at y -56.
QList<RecordedWrite> counterfoil(const CertificateValues& v) {
    RecordingSink sink;
    sink.setTextSize(10);
    printing::PrintCounterfoil(sink, v, 0, 0);
    return sink.writes();
}

// Positions (relative to the origin) of the writes that carry this text.
QList<QPoint> positionsOf(const QList<RecordedWrite>& writes, const QString& text, int x, int y) {
    // A write matches when its list holds exactly this one text, so a value inside a longer list
    // is not found. Positions come back in writing order, and expected lists must follow it.
    QList<QPoint> out;
    for (const auto& w : writes) {
        if (w.values == QStringList{text})
            out << QPoint(w.x - x, w.y - y);
    }
    return out;
}

QString valueAt(const QList<RecordedWrite>& writes, int x, int y) {
    for (const auto& w : writes) {
        if (w.x == x && w.y == y)
            return w.values.join(QString());
    }
    return QStringLiteral("<none>");
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot named with the suffix _data supplies the
// rows for the slot of the same name. QFETCH reads a column by name, so its type must match
// addColumn.
class TestCertificateLayout : public QObject {
    Q_OBJECT

private slots:
    void wholeSheet() {
        RecordingSink sink;
        QVERIFY(printing::printCertificateJob(sink, fixture(), {kX0, kY0, 1, 1}));
        QCOMPARE(sink.title(), QStringLiteral("正在打印示范一的出生医学证明！"));
        QCOMPARE(sink.mode(), 1);
        QVERIFY(sink.ended());
        QCOMPARE(sink.strayWrites(), 0);

        // The counterfoils start at x - 4 and x + 596, both 15 above the main origin, and the
        // counterfoil adds 14 back. With this origin their rows are placed from (622, 1059) and
        // (1222, 1059).
        const auto main = place(mainPageRows(), kX0, kY0);
        const auto copy1 = place(counterfoilRows(), kX0 - 4, kY0 - 15 + 14);
        const auto copy2 = place(counterfoilRows(), kX0 + 596, kY0 - 15 + 14);
        QCOMPARE(sink.writes(), main + copy1 + copy2);
        QCOMPARE(sink.textSize(), 9);
    }

    void copiesSixHundredApart() {
        const auto writes = printJob(fixture());
        const int n = counterfoilRows().size();
        // The copies are cut from the end of the list, so the main page's length does not matter.
        // With 25 rows each, copy 1 is the 25 writes before the last 25. This holds while the
        // fixture's address fits on one line, since a split address adds a write.
        const auto copy1 = writes.mid(writes.size() - 2 * n, n);
        const auto copy2 = writes.mid(writes.size() - n, n);
        for (int i = 0; i < n; ++i) {
            QCOMPARE(copy2[i].x - copy1[i].x, 600);
            QCOMPARE(copy2[i].y, copy1[i].y);
            QCOMPARE(copy2[i].values, copy1[i].values);
            QCOMPARE(copy2[i].size, copy1[i].size);
        }
    }

    void originMovesEverything() {
        // Compares a job at (0, 0) with one moved right by 220 and up by 15, write by write. A
        // coordinate that ignored the origin would stay put and fail.
        const auto at0 = printJob(fixture(), 0, 0);
        const auto moved = printJob(fixture(), 220, -15);
        QCOMPARE(moved.size(), at0.size());
        for (int i = 0; i < at0.size(); ++i) {
            QCOMPARE(moved[i].x, at0[i].x + 220);
            QCOMPARE(moved[i].y, at0[i].y - 15);
        }
    }

    void ticks_data() {
        QTest::addColumn<QString>("sex");
        QTest::addColumn<QString>("health");
        QTest::addColumn<QString>("place");
        QTest::addColumn<QList<QPoint>>("ticks");
        // Offsets of the tick boxes from the main page's origin. The boxes named other, rest and
        // unlisted are the fallbacks for values that match no named choice, including empty ones.
        const QPoint male(193, 20), other(258, 20);
        const QPoint good(115, 188), fair(275, 188), rest(395, 188);
        const QPoint hospital(243, 615), maternity(493, 615), home(628, 615), unlisted(845, 615);
        QTest::newRow("男 良好 医院") << "男"
                                      << "良好"
                                      << "医院" << QList{male, good, hospital};
        QTest::newRow("女 一般 妇幼保健院") << "女"
                                            << "一般"
                                            << "妇幼保健院" << QList{other, fair, maternity};
        QTest::newRow("empty sex, 差, 家庭") << ""
                                             << "差"
                                             << "家庭" << QList{other, rest, home};
        QTest::newRow("other sex, empty health, 其它") << "未知"
                                                       << ""
                                                       << "其它" << QList{other, rest, unlisted};
        // A trailing space is enough to miss: matching is exact and nothing is trimmed, so all
        // three fields land in their fallback boxes.
        QTest::newRow("near misses are not matches") << "男 "
                                                     << "良好 "
                                                     << "医院 " << QList{other, rest, unlisted};
        QTest::newRow("empty place") << "男"
                                     << "良好"
                                     << "" << QList{male, good, unlisted};
    }
    void ticks() {
        QFETCH(QString, sex);
        QFETCH(QString, health);
        QFETCH(QString, place);
        QFETCH(QList<QPoint>, ticks);
        CertificateValues v = fixture();
        v.sex = sex;
        v.health = health;
        v.birthPlaceClass = place;
        const auto writes = mainPage(v);
        QCOMPARE(positionsOf(writes, QStringLiteral("√"), kX0, kY0), ticks);
        // A listed place gets its tick and nothing else. Any other place is also written out at
        // offset (750, 600), exactly as given, so "医院 " keeps its space.
        const bool listed = place == QStringLiteral("医院") ||
                            place == QStringLiteral("妇幼保健院") ||
                            place == QStringLiteral("家庭");
        QCOMPARE(valueAt(writes, kX0 + 750, kY0 + 600), listed ? QStringLiteral("<none>") : place);
        // The counterfoil writes the sex as text and has no tick at all.
        const auto foil = counterfoil(v);
        QCOMPARE(valueAt(foil, 1760, 14 - 70), sex);
        QVERIFY(positionsOf(foil, QStringLiteral("√"), 0, 0).isEmpty());
    }

    // The second form pads to at least two digits and never shortens: 9 becomes "09", while 2003
    // keeps all four digits.
    void numberForms_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("two");
        QTest::newRow("0") << 0 << "0"
                           << "00";
        QTest::newRow("9") << 9 << "9"
                           << "09";
        QTest::newRow("10") << 10 << "10"
                            << "10";
        QTest::newRow("59") << 59 << "59"
                            << "59";
        QTest::newRow("2003") << 2003 << "2003"
                              << "2003";
    }
    void numberForms() {
        QFETCH(int, value);
        QFETCH(QString, plain);
        QFETCH(QString, two);
        QCOMPARE(printing::plainNumber(value), plain);
        QCOMPARE(printing::twoDigits(value), two);
    }

    void dateParts_data() {
        QTest::addColumn<QDateTime>("birth");
        QTest::addColumn<QDateTime>("issue");
        QTest::addColumn<QStringList>("mainBirth");  // year month day hour minute
        QTest::addColumn<QStringList>("foilBirth");
        QTest::addColumn<QStringList>("mainIssue");  // year month day
        QTest::addColumn<QStringList>("foilIssue");
        QTest::newRow("single digits")
            << at(2003, 9, 5, 8, 7) << at(2004, 3, 6) << QStringList{"2003", "9", "5", "8", "7"}
            << QStringList{"2003", "09", "05", "08", "07"} << QStringList{"2004", "3", "6"}
            << QStringList{"2004", "03", "06"};
        QTest::newRow("double digits")
            << at(2010, 12, 31, 23, 59) << at(2011, 11, 10)
            << QStringList{"2010", "12", "31", "23", "59"}
            << QStringList{"2010", "12", "31", "23", "59"} << QStringList{"2011", "11", "10"}
            << QStringList{"2011", "11", "10"};
        // Midnight on a real date must print its zeros, "0" on the main page and "00" on the
        // counterfoil. A blank is reserved for an empty date-time.
        QTest::newRow("midnight") << at(2020, 1, 1, 0, 0) << at(2020, 1, 2)
                                  << QStringList{"2020", "1", "1", "0", "0"}
                                  << QStringList{"2020", "01", "01", "00", "00"}
                                  << QStringList{"2020", "1", "2"}
                                  << QStringList{"2020", "01", "02"};
        // An empty date-time (1899-12-30) is left blank rather than printed as a date.
        QTest::newRow("empty") << at(1899, 12, 30) << QDateTime() << QStringList{"", "", "", "", ""}
                               << QStringList{"", "", "", "", ""} << QStringList{"", "", ""}
                               << QStringList{"", "", ""};
    }
    void dateParts() {
        QFETCH(QDateTime, birth);
        QFETCH(QDateTime, issue);
        QFETCH(QStringList, mainBirth);
        QFETCH(QStringList, foilBirth);
        QFETCH(QStringList, mainIssue);
        QFETCH(QStringList, foilIssue);
        CertificateValues v = fixture();
        v.birthTime = birth;
        v.issueDate = issue;
        const auto main = mainPage(v);
        const auto foil = counterfoil(v);
        // These x offsets run in the order year, month, day, hour, minute, matching the expected
        // lists, so index i picks the same part on both pages.
        const int mainBirthX[] = {480, 600, 666, 736, 800};
        const int foilBirthX[] = {1486, 1591, 1641, 1700, 1755};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(valueAt(main, kX0 + mainBirthX[i], kY0 + 20), mainBirth[i]);
            QCOMPARE(valueAt(foil, foilBirthX[i], 14), foilBirth[i]);
        }
        const int mainIssueX[] = {480, 600, 680};
        const int foilIssueX[] = {1506, 1606, 1676};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(valueAt(main, kX0 + mainIssueX[i], kY0 + 800), mainIssue[i]);
            QCOMPARE(valueAt(foil, foilIssueX[i], 14 + 820), foilIssue[i]);
        }
    }

    void reissue_data() {
        QTest::addColumn<int>("reissue");
        QTest::addColumn<QList<QPoint>>("places");  // absolute
        // One mark on the main page and one on each counterfoil, in writing order. The - 1 is the
        // counterfoil's net vertical shift, -15 + 14, so both of its marks lie at y 1879.
        const QList<QPoint> all = {{kX0 + 750, kY0 + 800},
                                   {kX0 - 4 + 1756, kY0 - 1 + 820},
                                   {kX0 + 596 + 1756, kY0 - 1 + 820}};
        QTest::newRow("1") << 1 << all;
        QTest::newRow("0") << 0 << QList<QPoint>{};
        // Just the value 1 prints the mark; another nonzero number counts as no reissue.
        QTest::newRow("2") << 2 << QList<QPoint>{};
    }
    void reissue() {
        QFETCH(int, reissue);
        QFETCH(QList<QPoint>, places);
        CertificateValues v = fixture();
        v.reissue = reissue;
        QCOMPARE(positionsOf(printJob(v), QStringLiteral("补发"), 0, 0), places);
    }

    // The main page appends 岁 even when the age is empty, leaving the suffix alone, while the
    // counterfoil writes the bare age. The father's age stays filled to show that clearing one
    // parent's does not affect the other's.
    void ages() {
        CertificateValues v = fixture();
        v.motherAge.clear();
        const auto main = mainPage(v);
        const auto foil = counterfoil(v);
        QCOMPARE(valueAt(main, kX0 + 250, kY0 + 285), QStringLiteral("岁"));
        QCOMPARE(valueAt(main, kX0 + 250, kY0 + 450), QStringLiteral("31岁"));
        QCOMPARE(valueAt(foil, 1760, 14 + 140), QString());
        QCOMPARE(valueAt(foil, 1760, 14 + 350), QStringLiteral("31"));
    }

    void identityDigits_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("digits");  // what lands at positions 1 … 18, '.' for empty
        QTest::newRow("18 characters") << "11010119780202001X"
                                       << "11010119780202001X";
        QTest::newRow("15 characters") << "110101780202001"
                                       << "110101780202001...";
        QTest::newRow("empty box") << ""
                                   << "..................";
        // The 19th character, the final 9, is dropped because there are 18 positions.
        QTest::newRow("longer than 18") << "1234567890123456789"
                                        << "123456789012345678";
    }
    void identityDigits() {
        QFETCH(QString, box);
        QFETCH(QString, digits);
        CertificateValues v = fixture();
        v.motherIdBox = box;
        v.fatherIdBox = box;
        const auto main = mainPage(v);
        for (int i = 1; i <= 18; ++i) {
            const QString expected = digits[i - 1] == '.' ? QString() : QString(digits[i - 1]);
            QCOMPARE(valueAt(main, kX0 + 35 * i, kY0 + 367), expected);
            QCOMPARE(valueAt(main, kX0 + 35 * i, kY0 + 532), expected);
        }
        // The counterfoil keeps the stored numbers whatever the boxes hold.
        const auto foil = counterfoil(v);
        QCOMPARE(valueAt(foil, 1510, 14 + 280), fixture().motherIdNumber);
        QCOMPARE(valueAt(foil, 1510, 14 + 490), fixture().fatherIdNumber);
    }

    // Lengths in the row names count a Chinese character as two bytes and an ASCII letter as one.
    // Up to 20 bytes stay on a single line at dy 560; longer addresses split into lines at dy 540
    // and dy 580.
    void address_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("whole");  // at dy 560, or <none>
        QTest::addColumn<QString>("line1");  // at dy 540, or <none>
        QTest::addColumn<QString>("line2");  // at dy 580, or <none>
        const QString none = QStringLiteral("<none>");
        QTest::newRow("empty") << ""
                               << "" << none << none;
        QTest::newRow("20 bytes") << "一二三四五六七八九十"
                                  << "一二三四五六七八九十" << none << none;
        QTest::newRow("21 bytes, ascii at the cut")
            << "一二三四五六七八九十a" << none << "一二三四五六七八九十"
            << "a";
        QTest::newRow("straddling character moves whole")
            << "a一二三四五六七八九十" << none << "a一二三四五六七八九"
            << "十";
        QTest::newRow("40 bytes") << "一二三四五六七八九十百千万亿兆京垓秭穰沟" << none
                                  << "一二三四五六七八九十"
                                  << "百千万亿兆京垓秭穰沟";
        QTest::newRow("straddle at 40 bytes: line 2 takes the whole rest")
            << "a一二三四五六七八九十百千万亿兆京垓秭穰b" << none << "a一二三四五六七八九"
            << "十百千万亿兆京垓秭穰b";
    }
    void address() {
        QFETCH(QString, address);
        QFETCH(QString, whole);
        QFETCH(QString, line1);
        QFETCH(QString, line2);
        CertificateValues v = fixture();
        v.address = address;
        const auto foil = counterfoil(v);
        QCOMPARE(valueAt(foil, 1480, 14 + 560), whole);
        QCOMPARE(valueAt(foil, 1480, 14 + 540), line1);
        QCOMPARE(valueAt(foil, 1480, 14 + 580), line2);
        // Every character of the stored address reaches the paper.
        const QString printed = whole != QStringLiteral("<none>") ? whole : line1 + line2;
        QCOMPARE(printed, address);
    }

    void origin_data() {
        QTest::addColumn<QString>("text");
        // The sentinel works because no accepted row expects -99999; value_or turns a refused text
        // into it.
        QTest::addColumn<int>("value");  // -99999 for refused
        QTest::newRow("whole") << "626" << 626;
        QTest::newRow("fraction truncated") << "220.9" << 220;
        // Truncation drops the fraction, so -15.5 gives -15, where rounding down would give -16.
        QTest::newRow("negative toward zero") << "-15.5" << -15;
        QTest::newRow("negative whole") << "-4" << -4;
        QTest::newRow("spaces") << " 240 " << 240;
        QTest::newRow("empty") << "" << -99999;
        QTest::newRow("letters") << "abc" << -99999;
        QTest::newRow("trailing letters") << "12a" << -99999;
        QTest::newRow("comma") << "1,5" << -99999;
        QTest::newRow("not finite") << "inf" << -99999;
        // The number is well formed but does not fit a 32-bit int, so it must be refused rather
        // than wrapped.
        QTest::newRow("beyond any sheet") << "99999999999" << -99999;
    }
    void origin() {
        QFETCH(QString, text);
        QFETCH(int, value);
        const auto parsed = printing::parseOrigin(text);
        QCOMPARE(parsed.value_or(-99999), value);
    }

    void jobStart_data() {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("code");
        QTest::newRow("landscape inkjet") << 1 << 1 << 10;
        QTest::newRow("portrait dot-matrix") << 0 << 0 << 1;
        // Orientation is passed on unchanged, even 2, whereas the kind is mapped: 1 gives code 10,
        // and both 0 and the unknown 5 give code 1.
        QTest::newRow("odd values") << 2 << 5 << 1;
    }
    void jobStart() {
        QFETCH(int, orientation);
        QFETCH(int, kind);
        QFETCH(int, code);
        RecordingSink sink;
        QVERIFY(printing::printCertificateJob(sink, fixture(), {kX0, kY0, orientation, kind}));
        QCOMPARE(sink.starts().size(), 1);
        const printing::JobStart& start = sink.starts().constFirst();
        QCOMPARE(start.orientation, orientation);
        QCOMPARE(start.kindCode, code);
        QVERIFY(!start.showPrinterDialog);
        QVERIFY(start.defaultPrinter);
    }

    // When the sink refuses to start, the job must return false at once, with no writes and no
    // call to end().
    void refusedStartWritesNothing() {
        RecordingSink sink;
        sink.setStartResult(false);
        QVERIFY(!printing::printCertificateJob(sink, fixture(), {kX0, kY0, 1, 1}));
        QVERIFY(sink.writes().isEmpty());
        QVERIFY(!sink.ended());
    }
};

// The guiless main creates a QCoreApplication, so these tests need no display. The moc include
// below is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCertificateLayout)
#include "tst_certificatelayout.moc"
