#include "exchange/core/Workbook.h"
#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"
#include "store/core/Text.h"
#include "support/Spreadsheet.h"
#include "support/TestEnv.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>
#include <QXmlStreamReader>

namespace {

// Enough for the rows to pass from the reading thread to the writing one in several runs, more
// runs than are in flight at once.
constexpr int kRecords = 1500;

// Field positions (from 1) of the generated records.
constexpr int kNumber = 1;
constexpr int kName = 2;
constexpr int kBirth = 4;
constexpr int kWeeks = 5;
constexpr int kWeight = 10;
constexpr int kMotherAge = 22;
constexpr int kMotherId = 25;
constexpr int kEmployer = 28;
constexpr int kFatherId = 33;
constexpr int kIssued = 38;
constexpr int kVoid = 46;
constexpr int kNote = 47;
constexpr int kReissue = 48;

QDateTime at(int y, int mo, int d, int h, int mi) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi));
}

// Records that a spreadsheet program likes to turn into numbers or markup: 18-digit identity
// numbers, a certificate number with leading zeros, number-like and formula-like texts,
// "<&>\"" in texts, the empty date-time, issue dates with and without a time, yes and no.
QList<QVariantList> generatedRecords() {
    QList<QVariantList> rows;
    const auto fields = store::birthRecordFields();
    for (int i = 0; i < kRecords; ++i) {
        QVariantList row;
        for (const auto& field : fields) {
            switch (field.kind) {
                case store::FieldKind::Text:
                    row << QStringLiteral("文%1").arg(i);
                    break;
                case store::FieldKind::DateTime:
                    row << store::emptyDateTime();
                    break;
                case store::FieldKind::YesNo:
                    row << false;
                    break;
                case store::FieldKind::Integer:
                    row << 0;
                    break;
            }
        }
        row[kNumber - 1] = i == 0 ? QStringLiteral("0012345")
                                  : QStringLiteral("K35%1").arg(i, 7, 10, QLatin1Char('0'));
        row[kName - 1] =
            i % 5 == 1 ? QStringLiteral("Tom & <Jerry> \"小\"") : QStringLiteral("林%1").arg(i);
        row[kBirth - 1] = i % 4 == 2
                              ? store::emptyDateTime()
                              : at(2000 + i % 25, 1 + i % 12, 1 + i % 28, i % 24, (7 * i) % 60);
        row[kWeeks - 1] = i % 2 ? QStringLiteral("39+2") : QStringLiteral("1E5");
        row[kWeight - 1] = QStringLiteral("%1").arg(2500 + 37 * i);
        row[kMotherAge - 1] = i % 3 ? QStringLiteral("029") : QString();
        row[kMotherId - 1] = QStringLiteral("3501021995%1").arg(qint64(10000000) + 123457 * i);
        row[kEmployer - 1] = i % 6 == 0 ? QStringLiteral("=1+1") : QStringLiteral("1/2");
        row[kFatherId - 1] = i % 2 ? QStringLiteral("35010219930202123X")
                                   : QStringLiteral("12345678912345%1").arg(1000 + i);
        row[kIssued - 1] = i == 3   ? store::emptyDateTime()
                           : i == 5 ? at(1899, 5, 1, 10, 0)
                           : i % 2  ? at(2024, 3, 6, 0, 0)
                                    : at(2024, 12, 31, 14, 30);
        row[kVoid - 1] = i % 2 == 1;
        row[kNote - 1] = i % 7 == 0 ? QStringLiteral("a<b>&c\"d\"") : QString();
        row[kReissue - 1] = i % 3;
        rows << row;
    }
    return rows;
}

// The text a cell shows for a stored value.
QString shown(const QVariant& value, int position) {
    switch (value.typeId()) {
        case QMetaType::QDateTime: {
            const QDateTime when = value.toDateTime();
            if (when == store::emptyDateTime())
                return {};
            if (when.date().year() < 1900)
                return when.toString(QStringLiteral("yyyy-MM-dd hh:mm"));
            const QString day = QStringLiteral("%1年%2月%3日")
                                    .arg(when.date().year())
                                    .arg(when.date().month())
                                    .arg(when.date().day());
            if (position == kIssued && when.time() == QTime(0, 0))
                return day;
            return day + when.toString(QStringLiteral(" hh:mm"));
        }
        case QMetaType::Bool:
            return value.toBool() ? QStringLiteral("是") : QStringLiteral("否");
        case QMetaType::Int:
            return QString::number(value.toInt());
        default:
            return value.toString();
    }
}

// A device that accepts `limit` bytes and then fails every write.
class FailingDevice : public QIODevice {
public:
    explicit FailingDevice(qint64 limit) : m_limit(limit) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override {
        if (m_written + size > m_limit) {
            setErrorString(QStringLiteral("disk full"));
            return -1;
        }
        m_written += size;
        return size;
    }

private:
    qint64 m_limit;
    qint64 m_written = 0;
};

}  // namespace

class WorkbookTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void readBackByTheSpreadsheetProgram_data();
    void readBackByTheSpreadsheetProgram();
    void headerIsBoldUnderAnAutofilter();
    void partsAreDeflatedAtTheFastestLevel();
    void progressAfterHeaderAndEveryRecord();
    void failedWritesAreFailures_data();
    void failedWritesAreFailures();
    void missingSourceFails();

private:
    // The sheet as LibreOffice reads it, as CSV rows; empty when it cannot convert.
    // The workbook converted by LibreOffice with `filter`; empty when it could not.
    QString convert(const QString& filter, const QString& extension);
    // The sheet as LibreOffice reads it, as CSV rows.
    QList<QStringList> readBack(bool asShown);
    int m_runs = 0;
    test::TestEnv m_env;
    QString m_source;
    QList<QVariantList> m_records;
    QByteArray m_written;
};

void WorkbookTest::initTestCase() {
    m_records = generatedRecords();
    m_source = m_env.root() + QStringLiteral("/sj.qh");
    store::RecordStore store;
    QVERIFY(store.create(m_source, store::birthRecordFields()) && store.open(m_source));
    for (const auto& row : m_records)
        QVERIFY2(store.append(row), qPrintable(store.lastError()));
    store.close();
    QBuffer out(&m_written);
    out.open(QIODevice::WriteOnly);
    QString error;
    QVERIFY2(exchange::WriteWorkbook(m_source, out, {}, &error), qPrintable(error));
    QVERIFY(m_written.startsWith("PK"));
}

QString WorkbookTest::convert(const QString& filter, const QString& extension) {
    const QString workbook = m_env.root() + QStringLiteral("/records.xlsx");
    if (!QFile::exists(workbook)) {
        QFile file(workbook);
        if (!file.open(QIODevice::WriteOnly) || file.write(m_written) != m_written.size())
            return {};
    }
    const QString outDir = m_env.root() + QLatin1Char('/') + extension + QString::number(m_runs++);
    QDir().mkpath(outDir);
    QProcess lo;
    lo.start(QStandardPaths::findExecutable(QStringLiteral("soffice")),
             {QStringLiteral("-env:UserInstallation=") +
                  QUrl::fromLocalFile(m_env.root() + "/lo-profile").toString(),
              QStringLiteral("--headless"), QStringLiteral("--convert-to"), filter,
              QStringLiteral("--outdir"), outDir, workbook});
    if (!lo.waitForFinished(180000) || lo.exitCode() != 0) {
        qWarning() << lo.readAllStandardError();
        return {};
    }
    return outDir + QStringLiteral("/records.") + extension;
}

QList<QStringList> WorkbookTest::readBack(bool asShown) {
    // Separators, quote, UTF-8, from line 1, default formats, language, no quoting of all
    // texts, special numbers, cell contents as shown or as stored.
    const QString filter =
        QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,%1")
            .arg(asShown ? "true" : "false");
    QFile csv(convert(filter, QStringLiteral("csv")));
    if (!csv.open(QIODevice::ReadOnly))
        return {};
    return test::parseCsv(QString::fromUtf8(csv.readAll()));
}

void WorkbookTest::readBackByTheSpreadsheetProgram_data() {
    QTest::addColumn<bool>("asShown");
    QTest::newRow("cells as shown") << true;
    QTest::newRow("cells as stored") << false;
}

// Every cell, read by LibreOffice, against the record it came from.
void WorkbookTest::readBackByTheSpreadsheetProgram() {
    QFETCH(bool, asShown);
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
        QSKIP("LibreOffice (soffice) is not installed: the workbook cannot be read back");
    const QList<QStringList> rows = readBack(asShown);
    QCOMPARE(rows.size(), kRecords + 1);

    const auto fields = store::birthRecordFields();
    QStringList names;
    for (const auto& field : fields)
        names << field.name;
    QCOMPARE(rows[0], names);
    for (int r = 0; r < kRecords; ++r) {
        QCOMPARE(rows[r + 1].size(), fields.size());
        for (int c = 0; c < fields.size(); ++c) {
            const QVariant& value = m_records[r][c];
            QString want = shown(value, c + 1);
            const QDateTime when = value.toDateTime();
            if (!asShown && fields[c].kind == store::FieldKind::DateTime && !want.isEmpty() &&
                when.date().year() >= 1900) {
                // As stored, a date cell shows its value in the reader's own date form: a
                // text cell would show its text.
                want = when.toString(QStringLiteral("MM/dd/yyyy hh:mm:ss"));
                if (c + 1 == kIssued && when.time() == QTime(0, 0))
                    want = when.toString(QStringLiteral("MM/dd/yyyy"));
            }
            QVERIFY2(rows[r + 1][c] == want,
                     qPrintable(QStringLiteral("record %1 %2: %3, not %4")
                                    .arg(r + 1)
                                    .arg(fields[c].name, rows[r + 1][c], want)));
        }
    }
}

// The header row's cells are bold and the autofilter spans the header and every record, as
// LibreOffice reads them (its headless conversion drops the frozen pane with the view).
void WorkbookTest::headerIsBoldUnderAnAutofilter() {
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
        QSKIP("LibreOffice (soffice) is not installed: the workbook cannot be read back");
    QFile flat(convert(QStringLiteral("fods"), QStringLiteral("fods")));
    QVERIFY(flat.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&flat);
    QSet<QString> bold;
    QString style;
    QString filterRange;
    QStringList headerStyles;
    int rows = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto attrs = xml.attributes();
        if (xml.qualifiedName() == u"style:style") {
            style = attrs.value(QStringLiteral("style:name")).toString();
        } else if (xml.qualifiedName() == u"style:text-properties" &&
                   attrs.value(QStringLiteral("fo:font-weight")) == u"bold") {
            bold << style;
        } else if (xml.qualifiedName() == u"table:database-range" &&
                   attrs.value(QStringLiteral("table:display-filter-buttons")) == u"true") {
            filterRange = attrs.value(QStringLiteral("table:target-range-address")).toString();
        } else if (xml.qualifiedName() == u"table:table-row") {
            ++rows;
        } else if (xml.qualifiedName() == u"table:table-cell" && rows == 1) {
            headerStyles << attrs.value(QStringLiteral("table:style-name")).toString();
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(headerStyles.size(), store::birthRecordFields().size());
    for (const QString& name : headerStyles)
        QVERIFY2(bold.contains(name), qPrintable(name));
    QVERIFY2(filterRange.endsWith(QStringLiteral(".A1:出生记录.AV%1").arg(kRecords + 1)),
             qPrintable(filterRange));
}

// Most of an export's time is the deflating of the sheet: the program has every part written at
// zlib's fastest level, which the library itself cannot be told. Each part's local header says
// which level wrote it (bits 1 and 2 of its flags both set: the fastest).
void WorkbookTest::partsAreDeflatedAtTheFastestLevel() {
    const auto u16 = [&](qsizetype at) {
        return quint16(uchar(m_written[at]) | uchar(m_written[at + 1]) << 8);
    };
    const auto u32 = [&](qsizetype at) { return quint32(u16(at)) | quint32(u16(at + 2)) << 16; };
    int deflated = 0;
    qsizetype at = 0;
    while (at + 30 <= m_written.size() && u32(at) == 0x04034b50) {
        const quint16 flags = u16(at + 6);
        const QByteArray name = m_written.mid(at + 30, u16(at + 26));
        // Sizes in the local header, not after the data.
        QVERIFY2(!(flags & 0x8), name.constData());
        if (u16(at + 8) == 8) {
            QVERIFY2((flags & 0x6) == 0x6, name.constData());
            ++deflated;
        }
        at += 30 + u16(at + 26) + u16(at + 28) + qsizetype(u32(at + 18));
    }
    // The sheet and the parts around it, up to the central directory.
    QVERIFY2(deflated >= 5, qPrintable(QString::number(deflated)));
    QCOMPARE(u32(at), quint32(0x02014b50));
}

void WorkbookTest::progressAfterHeaderAndEveryRecord() {
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QList<int> done;
    QString error;
    QVERIFY(exchange::WriteWorkbook(
        m_source, out,
        [&](int n, int total) {
            QCOMPARE(total, kRecords);
            done << n;
        },
        &error));
    QCOMPARE(done.size(), kRecords + 1);
    for (int i = 0; i <= kRecords; ++i)
        QCOMPARE(done[i], i);
}

void WorkbookTest::failedWritesAreFailures_data() {
    QTest::addColumn<qint64>("limit");
    QTest::newRow("nothing accepted") << qint64(0);
    QTest::newRow("half of it") << qint64(m_written.size() / 2);
    QTest::newRow("all but the end") << qint64(m_written.size() - 3);
}

void WorkbookTest::failedWritesAreFailures() {
    QFETCH(qint64, limit);
    FailingDevice out(limit);
    QString error;
    QVERIFY(!exchange::WriteWorkbook(m_source, out, {}, &error));
    QVERIFY2(error.contains(QStringLiteral("disk full")), qPrintable(error));
}

void WorkbookTest::missingSourceFails() {
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QString error;
    QVERIFY(!exchange::WriteWorkbook(m_env.root() + "/none.qh", out, {}, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(out.data().isEmpty());
}

QTEST_MAIN(WorkbookTest)
#include "tst_workbook.moc"
