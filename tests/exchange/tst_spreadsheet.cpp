/*
 * Checks the spreadsheet export by writing stored records to an in-memory device and comparing the
 * bytes with a reference file. The record values are built here, appended to a store file under
 * the test root and read back through the export by path. The reference file also supplies the
 * expected output for an export without records and the byte limits for the failed-write cases.
 * The one file of three records is made before the other tests run and is shared by them.
 */
#include "exchange/core/Spreadsheet.h"
#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"
#include "store/core/Text.h"
#include "support/TestEnv.h"

#include <QBuffer>
#include <QFile>
#include <QTest>

namespace {

// Every value becomes a QString, so "3250" or "1" in a list is stored as text and not as an
// integer.
QVariantList texts(std::initializer_list<const char*> values) {
    QVariantList out;
    for (const char* v : values)
        out << QString::fromUtf8(v);
    return out;
}

QDateTime at(int y, int mo, int d, int h, int mi) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi));
}

// The three records of the expected file tests/exchange/data/three-records.xls.
QList<QVariantList> threeRecords() {
    // Values go in by field position. Appending one list to another joins their elements, so each
    // record ends as one flat list of 48 values: 3 texts, a date, 33 texts, a date, 7 texts, then
    // a bool, a text and an integer.
    QVariantList r1 = texts({"K350012345", "林小满", "女"});
    r1 << at(2024, 3, 5, 8, 7);
    r1 << texts({"39+2",
                 "无",
                 "",
                 "自然",
                 "良好",
                 "3250",
                 "50",
                 "是",
                 "1",
                 "1",
                 "无",
                 "云岫",
                 "梧城",
                 "石埠",
                 "大在",
                 "医院",
                 "陈雨桐",
                 "29",
                 "中国",
                 "汉",
                 "350102199501011234",
                 "大学",
                 "教师",
                 "梧城第一中学",
                 "林志远",
                 "31",
                 "中国",
                 "汉",
                 "35010219930202123X",
                 "研究生",
                 "工程师",
                 "梧城电力公司",
                 "梧城市妇幼保健院"});
    r1 << at(2024, 3, 6, 0, 0);
    r1 << texts({"A型", "梧城市妇幼保健院", "云岫省梧城市石埠区大在路一号二单元三楼", "头",
                 "云岫省梧城市", "wc20240305", "超级用户"});
    // Positions 46 to 48 need a real bool, a text and a real int, because the cell text depends on
    // the type of the variant.
    r1 << false << QString() << 0;

    // A voided record with empty texts and empty dates.
    QVariantList r2 = texts({"K350012346", "", "男"});
    r2 << store::emptyDateTime();
    // Fills positions 5 to 37, which leaves the second date at 38. The six empty texts after it
    // and the user text take 39 to 45.
    for (int i = 0; i < 33; ++i)
        r2 << QString();
    r2 << store::emptyDateTime();
    for (int i = 0; i < 6; ++i)
        r2 << QString();
    r2 << QStringLiteral("普通用户") << true << QStringLiteral("作废：信息有误") << 2;

    // Markup and ampersands stay data.
    QVariantList r3 = texts({"K350012347", "Tom & Jerry", "男"});
    r3 << at(2023, 12, 31, 23, 59);
    r3 << texts({"40",     "有",   "唇裂",
                 "剖宫产", "良好", "4100",
                 "53",     "否",   "2",
                 "2",      "无",   "云岫",
                 "梧城",   "石埠", "大在",
                 "家庭",   "Mary", "35",
                 "英国",   "其他", "",
                 "大学",   "职员", "<i>公司</i>",
                 "John",   "36",   "英国",
                 "其他",   "",     "大学",
                 "医生",   "",     "梧城市妇幼保健院"});
    r3 << at(2024, 1, 2, 9, 30);
    r3 << texts({"O型", "梧城市妇幼保健院", "", "臀", "", "wc20231231", "超级用户"});
    r3 << false << QStringLiteral("<b>&\"x\"</b>") << 1;
    return {r1, r2, r3};
}

QByteArray expectedFile() {
    // The macro must be a string literal, as it is joined with the file name at compile time. A
    // file that cannot be opened gives an empty array, which initTestCase rejects.
    QFile file(QStringLiteral(BIRTHDESK_TEST_DATA "/three-records.xls"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The expected file cut into its CR LF lines.
QList<QByteArray> linesOf(const QByteArray& bytes) {
    // Splitting at LF leaves the CR at the end of each line, so a line plus '\n' gives back the
    // original bytes; noRecords relies on this. The final LF yields one empty piece, which is
    // dropped.
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// A device that accepts `limit` bytes and then fails every write.
class FailingDevice : public QIODevice {
public:
    explicit FailingDevice(qint64 limit) : m_limit(limit) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        // A block that would cross the limit is refused whole and not counted: with a limit of 500
        // and 400 bytes written, a block of 200 fails and the count stays at 400.
        if (m_written + size > m_limit) {
            setErrorString(QStringLiteral("disk full"));
            return -1;
        }
        m_written += size;
        Q_UNUSED(data);
        return size;
    }

private:
    qint64 m_limit;
    qint64 m_written = 0;
};

}  // namespace

class SpreadsheetTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void threeRecordsExactly();
    void noRecords();
    void cellTexts_data();
    void cellTexts();
    void failedWritesAreFailures_data();
    void failedWritesAreFailures();
    void missingSourceFails();

private:
    QString makeFile(const QString& name, const QList<QVariantList>& rows);
    test::TestEnv m_env;
    // Path of the store file with the three records, set once by initTestCase and only read
    // afterwards.
    QString m_three;
};

// Creates and opens a store file under the test root and appends the rows in order. Returns its
// path, or an empty string after logging the store's error. No rows still gives a valid file,
// which noRecords uses.
QString SpreadsheetTest::makeFile(const QString& name, const QList<QVariantList>& rows) {
    const QString path = m_env.root() + QLatin1Char('/') + name;
    store::RecordStore store;
    if (!store.create(path, store::birthRecordFields()) || !store.open(path)) {
        qWarning() << store.lastError();
        return {};
    }
    for (const auto& row : rows) {
        if (!store.append(row)) {
            qWarning() << store.lastError();
            return {};
        }
    }
    return path;
}

void SpreadsheetTest::initTestCase() {
    m_three = makeFile(QStringLiteral("three.qh"), threeRecords());
    QVERIFY(!m_three.isEmpty());
    // Without this check an unreadable reference file would give the failed-write cases negative
    // limits.
    QVERIFY(!expectedFile().isEmpty());
}

void SpreadsheetTest::threeRecordsExactly() {
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QList<QPair<int, int>> progress;
    QString error;
    QVERIFY(exchange::WriteSpreadsheet(
        m_three, out, [&](int done, int total) { progress << qMakePair(done, total); }, &error));
    const QByteArray expected = expectedFile();
    // Line by line first, so that a difference names its line.
    const QList<QByteArray> got = linesOf(out.data());
    const QList<QByteArray> want = linesOf(expected);
    // Stops at the shorter of the two, so a missing or extra line is reported by the size check
    // below and not by an index out of range.
    for (qsizetype i = 0; i < std::min(got.size(), want.size()); ++i) {
        QVERIFY2(got[i] == want[i], qPrintable(QStringLiteral("line %1").arg(i + 1)));
    }
    QCOMPARE(got.size(), want.size());
    QCOMPARE(out.data(), expected);
    // Pending events get their turn after the head and after every record.
    QCOMPARE(progress.constFirst(), qMakePair(0, 3));
    QCOMPARE(progress.constLast(), qMakePair(3, 3));
}

void SpreadsheetTest::noRecords() {
    const QString empty = makeFile(QStringLiteral("empty.qh"), {});
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QString error;
    QVERIFY(exchange::WriteSpreadsheet(empty, out, {}, &error));
    // The head and the header row of the expected file, then its closing lines.
    const QList<QByteArray> want = linesOf(expectedFile());
    QByteArray expected;
    qsizetype headerRow = 0;
    while (headerRow < want.size() && !want[headerRow].startsWith("<tr "))
        ++headerRow;
    // The header row: row start, 48 cells, row end.
    for (qsizetype i = 0; i < headerRow + 50; ++i)
        expected += want[i] + '\n';
    // The last five lines close the document and follow the header row directly when there are no
    // records.
    for (qsizetype i = want.size() - 5; i < want.size(); ++i)
        expected += want[i] + '\n';
    QCOMPARE(out.data(), expected);
}

void SpreadsheetTest::cellTexts_data() {
    // The column holds QVariant, so each value is wrapped explicitly: Qt Test requires the
    // streamed type to match the column's type, and cellText chooses its format by the type
    // inside.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("cell");
    QTest::newRow("text as stored") << QVariant(QStringLiteral("林小满 A")) << "林小满 A";
    QTest::newRow("tag and ampersand") << QVariant(QStringLiteral("<b>&")) << "&lt;b&gt;&amp;";
    QTest::newRow("double quotes") << QVariant(QStringLiteral("\"x\"")) << "&quot;x&quot;";
    // Text that already looks escaped is escaped again, so a reader gets back exactly what was
    // stored.
    QTest::newRow("entity-looking text") << QVariant(QStringLiteral("&amp;")) << "&amp;amp;";
    QTest::newRow("single quote kept") << QVariant(QStringLiteral("it's")) << "it's";
    QTest::newRow("date-time") << QVariant(at(2024, 3, 5, 8, 7)) << "2024-03-05 08:07";
    QTest::newRow("empty date-time") << QVariant(store::emptyDateTime()) << "";
    QTest::newRow("yes") << QVariant(true) << "是";
    QTest::newRow("no") << QVariant(false) << "否";
    QTest::newRow("number") << QVariant(12) << "12";
    QTest::newRow("negative number") << QVariant(-3) << "-3";
}

void SpreadsheetTest::cellTexts() {
    QFETCH(QVariant, value);
    QFETCH(QString, cell);
    QCOMPARE(exchange::cellText(value), cell);
}

void SpreadsheetTest::failedWritesAreFailures_data() {
    QTest::addColumn<qint64>("limit");
    // The complete output has exactly this size, so limits counted back from it fall near the end.
    // With size - 3 the write that reaches the end must fail, and that late failure has to be
    // reported too.
    const qint64 size = expectedFile().size();
    QTest::newRow("nothing accepted") << qint64(0);
    QTest::newRow("within the head") << qint64(500);
    QTest::newRow("within the header row") << qint64(9000);
    QTest::newRow("within the records") << size - 2000;
    QTest::newRow("within the closing lines") << size - 3;
}

void SpreadsheetTest::failedWritesAreFailures() {
    QFETCH(qint64, limit);
    FailingDevice out(limit);
    QString error;
    QVERIFY(!exchange::WriteSpreadsheet(m_three, out, {}, &error));
    // The device's own error string must reach the caller, not just a general failure.
    QVERIFY(error.contains(QStringLiteral("disk full")));
}

void SpreadsheetTest::missingSourceFails() {
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QString error;
    QVERIFY(!exchange::WriteSpreadsheet(m_env.root() + "/none.qh", out, {}, &error));
    QVERIFY(!error.isEmpty());
}

// Supplies main. The class is declared in a source file, so its generated meta-object code has to
// be included after it.
QTEST_MAIN(SpreadsheetTest)
#include "tst_spreadsheet.moc"
