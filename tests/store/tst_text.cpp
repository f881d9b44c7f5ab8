/*
 * Checks the store's text helpers: GBK byte counts, conversion and cutting, then parsing and
 * formatting of dates. Where a slot has a _data partner, Qt Test calls the partner first and then
 * runs the slot once per row, which QFETCH reads by column name. Some expected values are written
 * out in the rows. Others are worked out during the run, from toGbk for widths and from Qt's own
 * parser and formatter for dates, so the helpers are held to those rather than to a fixed table.
 */
#include "store/core/Text.h"

#include <QtTest>

class TestText : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once, ahead of the _data slots too, so the zone is set before any row
    // builds a local QDateTime.
    void initTestCase() {
        // A zone whose clocks once moved, so that times they skipped are among the cases.
        qputenv("TZ", "Asia/Shanghai");
    }

    // The bytes column is -1 when the text has no GBK form. One such character decides the whole
    // result: "a" alone counts 1, yet with the emoji after it the answer is -1, not 1.
    void gbkLength_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("bytes");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("ascii") << QStringLiteral("abc12") << 5;
        QTest::newRow("chinese") << QStringLiteral("示范一") << 6;
        QTest::newRow("mixed") << QStringLiteral("O型") << 3;
        QTest::newRow("full-width") << QStringLiteral("“：”") << 6;
        QTest::newRow("ideographic space") << QStringLiteral("姓　名") << 6;
        QTest::newRow("outside GBK") << QStringLiteral("a\U0001F600") << -1;
    }
    void gbkLength() {
        QFETCH(QString, text);
        QFETCH(int, bytes);
        QCOMPARE(store::gbkLength(text), bytes);
    }

    // Measured one character at a time, every character of the first plane is as wide as its
    // whole conversion, alone and among others.
    void gbkLengthOfEveryCharacter() {
        QString all;
        int allBytes = 0;
        bool allEncodable = true;
        // The counter is wider than 16 bits because a char16_t would wrap from 0xFFFF to 0 and the
        // loop would never end. ASCII is left out here and comes in through the "a" added below.
        for (char32_t u = 0x80; u < 0x10000; ++u) {
            // A lone surrogate is half of a pair, not a character, so it has no width to compare.
            if (QChar::isSurrogate(u))
                continue;
            const QString one = QChar(char16_t(u));
            const auto bytes = store::toGbk(one);
            const int expected = bytes ? static_cast<int>(bytes->size()) : -1;
            if (store::gbkLength(one) != expected)
                QFAIL(qPrintable(QStringLiteral("U+%1").arg(uint(u), 4, 16, QLatin1Char('0'))));
            // Takes a sample of the encodable characters and puts an ASCII letter after each, so
            // widths alternate within one long string. A two-byte character adds 2 + 1 = 3 to the
            // total.
            if (bytes && u % 7 == 0) {
                all += one + QLatin1Char('a');
                allBytes += expected + 1;
            } else if (!bytes) {
                allEncodable = false;
            }
        }
        QVERIFY(!allEncodable);  // the plane holds characters GBK lacks, which count -1
        // The long string is checked twice: against the sum of the single widths, then against its
        // real conversion. The second can dereference toGbk because only encodable characters were
        // added.
        QCOMPARE(store::gbkLength(all), allBytes);
        QCOMPARE(store::gbkLength(all), int(store::toGbk(all)->size()));
    }

    // Compares actual bytes as well as the round trip, since two conversions wrong in matching
    // ways would still give the text back.
    void gbkRoundTrip() {
        const QString text = QStringLiteral("桐湾市妇幼保健院 A1“”");
        const auto bytes = store::toGbk(text);
        QVERIFY(bytes);
        QCOMPARE(bytes->left(2), QByteArray("\xCD\xA9"));  // 桐
        QVERIFY(bytes->contains("\xA1\xB0"));              // “
        QCOMPARE(store::fromGbk(*bytes), text);
    }

    // The limit counts bytes, but the cut falls between characters. In "straddling", a takes 1
    // byte and 一 2, making 3; 二 would reach 5, over the limit of 4, so one byte stays unused. In
    // "none" a single byte cannot hold 一, and nothing is left.
    void gbkLeft_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QString>("left");
        QTest::newRow("fits") << QStringLiteral("abc") << 20 << QStringLiteral("abc");
        QTest::newRow("exact") << QStringLiteral("一二三") << 6 << QStringLiteral("一二三");
        QTest::newRow("straddling") << QStringLiteral("a一二") << 4 << QStringLiteral("a一");
        QTest::newRow("none") << QStringLiteral("一") << 1 << QString();
    }
    void gbkLeft() {
        QFETCH(QString, text);
        QFETCH(int, bytes);
        QFETCH(QString, left);
        QCOMPARE(store::gbkLeft(text, bytes), left);
    }

    void parseDateTime_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("value");  // invalid: refused
        // Seconds are zero, so the forms without seconds and the one ending in :00 give the same
        // value.
        const QDateTime t(QDate(2003, 9, 5), QTime(8, 7));
        QTest::newRow("shown form") << "2003-09-05 08:07" << t;
        QTest::newRow("typed form") << "200309050807" << t;
        QTest::newRow("with seconds") << "2003-09-05 08:07:00" << t;
        QTest::newRow("date only") << "2003-09-05" << QDateTime(QDate(2003, 9, 5), QTime(0, 0));
        QTest::newRow("no month 13") << "2003-13-05 08:07" << QDateTime();
        QTest::newRow("no Feb 30") << "200302300807" << QDateTime();
        QTest::newRow("words") << "yesterday" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
    }
    void parseDateTime() {
        QFETCH(QString, text);
        QFETCH(QDateTime, value);
        const auto parsed = store::parseDateTime(text);
        // An invalid QDateTime in the row stands for a refusal, so validity is compared first and
        // the value only when something was parsed.
        QCOMPARE(parsed.has_value(), value.isValid());
        if (parsed)
            QCOMPARE(*parsed, value);
    }

    // Dates are read by a quick path for the forms a desk writes; whatever the text, the answer
    // is the one Qt's own parser gives for the accepted forms.
    void parseDateTimeAsQtReadsIt_data() {
        // Rows carry no expected value; the test asks Qt. Several sit just beside an accepted
        // form: 11 and 13 digits around the 12-digit one, a one-digit hour, a stray space at
        // either end.
        QTest::addColumn<QString>("text");
        for (const char* text :
             {"2003-09-05 08:07", "200309050807", "2003-09-05 08:07:59", "2003-09-05",
              "2000-02-29 12:00", "1900-02-29 12:00", "2003-09-05 24:00", "2003-09-05 23:60",
              "2003-00-05", "0000-01-01", "1899-12-30 00:00", "9999-12-31 23:59", "2003-9-5",
              "2003/09/05 08:07", "2003-09-05T08:07", " 2003-09-05", "2003-09-05 08:07 ",
              "20030905080", "2003090508071", "2003-09-05 8:07", "2003-09-0a", "+003-09-05",
              // Clocks went forward in China on 1986-05-04 at 02:00 and back on 09-14.
              "1986-05-04 02:30", "198605040230", "1986-09-14 01:30"}) {
            QTest::newRow(text) << QString::fromLatin1(text);
        }
        // QChar::isDigit also accepts these digits, so the row tells a check for ASCII digits from
        // one for Unicode digits.
        QTest::newRow("full-width digits") << QStringLiteral("２００３-09-05");
    }
    void parseDateTimeAsQtReadsIt() {
        QFETCH(QString, text);
        std::optional<QDateTime> qt;
        for (const char* form : {"yyyy-MM-dd hh:mm", "yyyy-MM-dd hh:mm:ss", "yyyyMMddhhmm"}) {
            const QDateTime value = QDateTime::fromString(text, QLatin1String(form));
            if (value.isValid()) {
                qt = value;
                break;
            }
        }
        // A date alone is tried last and means midnight at its start.
        if (!qt) {
            const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
            if (date.isValid())
                qt = QDateTime(date, QTime(0, 0));
        }
        const auto parsed = store::parseDateTime(text);
        QCOMPARE(parsed.has_value(), qt.has_value());
        if (parsed)
            QCOMPARE(*parsed, *qt);
    }

    // Dates are written by a quick path too; every form is the one Qt's formatter gives.
    void formatsAsQtWritesThem_data() {
        QTest::addColumn<QDateTime>("value");
        // Expected strings are not listed, as Qt supplies them. QDate has no year 0, so -1 is the
        // year right before 1. The 999 milliseconds would show up rounding: 08:07:06.999 has to
        // stay at second 06.
        const struct {
            const char* name;
            QDateTime value;
        } cases[] = {
            {"ordinary", QDateTime(QDate(2003, 9, 5), QTime(8, 7, 59))},
            {"midnight", QDateTime(QDate(2003, 9, 5), QTime(0, 0))},
            {"last minute of a year", QDateTime(QDate(1999, 12, 31), QTime(23, 59, 1))},
            {"the empty date-time", QDateTime(QDate(1899, 12, 30), QTime(0, 0))},
            {"first year", QDateTime(QDate(1, 1, 1), QTime(1, 2, 3))},
            {"three-digit year", QDateTime(QDate(999, 3, 4), QTime(5, 6))},
            {"last four-digit year", QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59))},
            {"five-digit year", QDateTime(QDate(10000, 1, 1), QTime(0, 0))},
            {"year before the first", QDateTime(QDate(-1, 1, 1), QTime(0, 0))},
            {"milliseconds", QDateTime(QDate(2003, 9, 5), QTime(8, 7, 6, 999))},
            // Clocks went forward in China on 1986-05-04 at 02:00.
            {"time the clocks skipped", QDateTime(QDate(1986, 5, 4), QTime(2, 30))},
            {"invalid", QDateTime()},
            {"invalid date", QDateTime(QDate(2003, 2, 30), QTime(1, 0))},
        };
        for (const auto& c : cases)
            QTest::newRow(c.name) << c.value;
    }
    void formatsAsQtWritesThem() {
        QFETCH(QDateTime, value);
        QCOMPARE(store::formatDateTime(value), value.toString(QStringLiteral("yyyy-MM-dd hh:mm")));
        QCOMPARE(store::formatDateTimeSeconds(value),
                 value.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        // formatDate takes a QDateTime or a QDate, and both overloads must agree with Qt, for
        // invalid values too.
        QCOMPARE(store::formatDate(value), value.date().toString(QStringLiteral("yyyy-MM-dd")));
        QCOMPARE(store::formatDate(value.date()),
                 value.date().toString(QStringLiteral("yyyy-MM-dd")));
    }

    // The minute form drops seconds, so only a time on a whole minute, such as 23:59:00, comes
    // back equal. The empty date-time is written and parsed like any other value.
    void shownFormsParseBack() {
        const QDateTime t(QDate(1999, 12, 31), QTime(23, 59));
        QCOMPARE(store::formatDateTime(t), QStringLiteral("1999-12-31 23:59"));
        QCOMPARE(*store::parseDateTime(store::formatDateTime(t)), t);
        QCOMPARE(store::formatDate(t), QStringLiteral("1999-12-31"));
        QCOMPARE(store::formatDateTime(store::emptyDateTime()), QStringLiteral("1899-12-30 00:00"));
        QCOMPARE(*store::parseDateTime(store::formatDateTime(store::emptyDateTime())),
                 store::emptyDateTime());
    }
};

// Supplies a main with no GUI application, so the test needs no display. The moc file included
// after it holds the meta-object code for a Q_OBJECT class defined in a .cpp.
QTEST_GUILESS_MAIN(TestText)
#include "tst_text.moc"
