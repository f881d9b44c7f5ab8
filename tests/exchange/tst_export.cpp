/*
 * Runs the spreadsheet export end to end against a real record store and a scripted platform, then
 * judges it by the files written, the message box shown and the state of the store. Each test
 * first queues the answer for the file dialog and, where a result box is expected, one for that
 * too, because the export asks for them while it runs. The temporary folder is shared by the
 * tests, so the set-up empties it and builds the store, platform, context and window anew for each
 * test or data row.
 */
#include "app/Context.h"
#include "exchange/Exchange.h"
#include "record/MainWindow.h"
#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"
#include "store/core/Text.h"
#include "support/ScriptedPlatform.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>

namespace {

// The scripted clock and the demo records both use this day, so results don't depend on when the
// tests run.
const QDate kToday(2024, 5, 20);

// A file that can't be opened reads as empty, so a missing export yields no cells and fails the
// comparison with the expected ones.
QByteArray take(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The first cell of every table row of an exported file: the field name 出生证编号, then
// each record's number.
QStringList firstCells(const QByteArray& exported) {
    const QString text = store::fromGbk(exported);
    QStringList cells;
    // Matched literally: if the export changes this style text, no cells are found even though the
    // table is right.
    const QString start = QStringLiteral("style='height:14.25pt;width:54pt'>");
    for (qsizetype at = text.indexOf(start); at >= 0; at = text.indexOf(start, at + 1)) {
        const qsizetype from = at + start.size();
        cells << text.mid(from, text.indexOf(QStringLiteral("</td>"), from) - from);
    }
    return cells;
}

}  // namespace

class ExportTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void exportsAllOfSjWhileResultsAreBrowsed();
    void workbookWhenItsTypeIsChosen_data();
    void workbookWhenItsTypeIsChosen();
    void dialogProposesTheLastTypeUsed();
    void cancelledDialogDoesNothing();
    void failedExportLeavesNoFile_data();
    void failedExportLeavesNoFile();
    void commandIsInstalled();

private:
    QString root() const { return m_env.root(); }
    test::TestEnv m_env;
    // Declared in order of dependence, so that implicit destruction also removes the window before
    // the context, and the context before the platform and store.
    std::unique_ptr<store::RecordStore> m_store;
    std::unique_ptr<test::ScriptedPlatform> m_platform;
    std::unique_ptr<app::Context> m_context;
    std::unique_ptr<record::MainWindow> m_window;
};

void ExportTest::init() {
    // One test moves the current folder into a temporary one that is deleted when it ends, so each
    // test starts again from the root.
    QDir::setCurrent(root());
    QDir(m_env.dataRoot()).removeRecursively();
    QDir(root() + "/out").removeRecursively();
    m_store = std::make_unique<store::RecordStore>();
    m_platform = std::make_unique<test::ScriptedPlatform>();
    // The clock is set before the data files are opened, since seeding takes its time from it.
    m_platform->setNow(QDateTime(kToday, QTime(9, 0)));
    m_context =
        std::make_unique<app::Context>(*m_store, *m_platform, store::DataPaths(m_env.dataRoot()));
    store::SeedOptions seed;
    seed.now = m_platform->now();
    QString error;
    QVERIFY2(store::openDataFiles(*m_store, m_context->paths, seed, &error), qPrintable(error));
    m_context->globals.operatorName = QStringLiteral("超级用户");
    m_context->globals.userType = QStringLiteral("管理员");
    m_window = std::make_unique<record::MainWindow>(*m_context);
    QVERIFY(m_store->select("sj"));
    // Four records in "sj" (the seeded one and three more).
    for (int i = 2; i <= 4; ++i) {
        // Rows 2 to 4 become N2, N3 and N4 in column 0. Column 46 gets markup characters so that a
        // test can see them escaped.
        QVariantList row = store::demoRecord(kToday);
        row[0] = QStringLiteral("N%1").arg(i);
        row[46] = QStringLiteral("<b>&");
        QVERIFY2(m_store->append(row), qPrintable(m_store->lastError()));
    }
    // Appending moves the position, and the tests count on starting at the seeded record.
    m_store->first();
    QVERIFY(QDir().mkpath(root() + "/out"));
}

void ExportTest::cleanup() {
    QVERIFY(m_platform->scriptDone());
    // Users go before what they were built from: the window, then the context, then the store and
    // platform.
    m_window.reset();
    m_context.reset();
    m_store.reset();
    m_platform.reset();
}

void ExportTest::exportsAllOfSjWhileResultsAreBrowsed() {
    // Started elsewhere, as an installed program is: the source is the data root's "sj".
    QTemporaryDir started;
    QDir::setCurrent(started.path());
    const QString first = m_store->readText(QStringLiteral("出生证编号"));
    // Query results: two of the four records, browsed at the second.
    QVERIFY(m_store->copyMatching(m_context->paths.cx(), [](const store::Record& r) {
        // Keeps N2 and N4: the seeded number doesn't start with N, and N3 is excluded by name.
        return r.text(QStringLiteral("出生证编号")).startsWith('N') &&
               r.text(QStringLiteral("出生证编号")) != QStringLiteral("N3");
    }));
    QVERIFY(m_store->open(m_context->paths.cx(), QStringLiteral("cx")));
    // Record 2 of the results is N4, while record 2 of "sj" is N2. The checks below show that the
    // number is carried over, not the record.
    m_store->go(2);

    m_platform->answerFile(root() + "/out/report.xls");
    m_platform->answer(ui::Answer::Ok);
    exchange::ExportSpreadsheet(*m_context, *m_window);

    const auto boxes = m_platform->takeBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, QStringLiteral("导出成功！"));
    QCOMPARE(boxes[0].title, ui::programCaption());
    QCOMPARE(boxes[0].flags, int(ui::MbOk));
    const auto& asked = m_platform->fileDialogs.constLast();
    QCOMPARE(asked.kind, ui::FileDialogKind::Save);
    QCOMPARE(asked.title, QStringLiteral("请选择要保存EXCL文件的位置："));
    QCOMPARE(asked.filter, QStringLiteral("EXCL文件(*.xls)|*.xls|Excel 工作簿(*.xlsx)|*.xlsx"));
    // Filters count from zero: 0 is *.xls and 1 is *.xlsx.
    QCOMPARE(asked.filterIndex, 0);
    // The dialog is given no suffix to add, so the extension on the written file comes from the
    // export itself.
    QCOMPARE(asked.defaultSuffix, QString());

    // The extension is added even to a name that has it.
    QVERIFY(!QFile::exists(root() + "/out/report.xls"));
    const QByteArray exported = take(root() + "/out/report.xls.xls");
    // N3 is listed although the browsed results lack it, which proves that the rows come from
    // "sj".
    QCOMPARE(firstCells(exported), (QStringList{"出生证编号", first, "N2", "N3", "N4"}));
    QVERIFY(store::fromGbk(exported).contains(QStringLiteral("&lt;b&gt;&amp;</td>")));
    // Hidden files are counted too, so a leftover temporary file would fail this.
    QVERIFY(QDir(root() + "/out").entryList(QDir::Files | QDir::Hidden).size() == 1);
    // "sj" is current again at the record number that was current; the safety copy is fresh.
    QCOMPARE(m_store->currentAlias(), QStringLiteral("sj"));
    QCOMPARE(m_store->recordNumber(), 2);
    QCOMPARE(m_context->globals.rememberedRecord, 2);
    QCOMPARE(take(m_context->paths.safetyCopy()), take(m_context->paths.sj()));
    // Nothing was written relative to the current folder.
    QVERIFY(QDir(started.path()).isEmpty());
}

// Unlike *.xls, the workbook type keeps an extension that is already there: book.xlsx stays, but
// old.xls becomes old.xls.xlsx.
void ExportTest::workbookWhenItsTypeIsChosen_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("written");
    QTest::newRow("extension added") << "report"
                                     << "report.xlsx";
    QTest::newRow("extension kept") << "book.xlsx"
                                    << "book.xlsx";
    QTest::newRow("other extension") << "old.xls"
                                     << "old.xls.xlsx";
}

void ExportTest::workbookWhenItsTypeIsChosen() {
    QFETCH(QString, name);
    QFETCH(QString, written);
    m_store->go(3);
    m_platform->answerFile(root() + "/out/" + name, 1);
    m_platform->answer(ui::Answer::Ok);
    exchange::ExportSpreadsheet(*m_context, *m_window);

    const auto boxes = m_platform->takeBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, QStringLiteral("导出成功！"));
    QCOMPARE(boxes[0].flags, int(ui::MbOk));
    QCOMPARE(QDir(root() + "/out").entryList(QDir::Files | QDir::Hidden), QStringList{written});
    const QByteArray workbook = take(root() + "/out/" + written);
    // A workbook is a ZIP archive, and these four bytes open a ZIP entry.
    QVERIFY(workbook.startsWith("PK\x03\x04"));
    QCOMPARE(m_store->currentAlias(), QStringLiteral("sj"));
    QCOMPARE(m_store->recordNumber(), 3);
    QCOMPARE(take(m_context->paths.safetyCopy()), take(m_context->paths.sj()));
}

void ExportTest::dialogProposesTheLastTypeUsed() {
    // Returns the filter the dialog was opened with, not the one answered. The number of dialogs
    // so far gives each file its own name, r0 to r3.
    const auto exportAs = [&](int filter) {
        m_platform->answerFile(root() + "/out/r" + QString::number(m_platform->fileDialogs.size()),
                               filter);
        m_platform->answer(ui::Answer::Ok);
        exchange::ExportSpreadsheet(*m_context, *m_window);
        return m_platform->fileDialogs.constLast().filterIndex;
    };
    QCOMPARE(exportAs(1), 0);
    // Each proposal is the previous call's choice: answers 1, 1, 0, 0 are met by proposals 0, 1,
    // 1, 0.
    QCOMPARE(exportAs(1), 1);
    QCOMPARE(exportAs(0), 1);
    QCOMPARE(exportAs(0), 0);
    QCOMPARE(QDir(root() + "/out").entryList(QDir::Files),
             (QStringList{"r0.xlsx", "r1.xlsx", "r2.xls", "r3.xls"}));
    // A cancelled dialog changes nothing.
    m_platform->answerFile(QString(), 1);
    exchange::ExportSpreadsheet(*m_context, *m_window);
    // The dialog cancelled just before carried filter 1. This second one is opened only to see
    // that 0 is still proposed.
    m_platform->answerFile(QString());
    exchange::ExportSpreadsheet(*m_context, *m_window);
    QCOMPARE(m_platform->fileDialogs.constLast().filterIndex, 0);
}

void ExportTest::cancelledDialogDoesNothing() {
    m_store->go(3);
    m_platform->answerFile(QString());
    exchange::ExportSpreadsheet(*m_context, *m_window);
    QVERIFY(m_platform->boxes().isEmpty());
    QVERIFY(QDir(root() + "/out").isEmpty());
    // The safety copy belongs to a successful export, so neither a cancelled nor a failed one may
    // create it.
    QVERIFY(!QFile::exists(m_context->paths.safetyCopy()));
    QCOMPARE(m_store->recordNumber(), 3);
}

// Two causes of failure, each tried with both file types. The <root> mark is replaced when the
// test runs.
void ExportTest::failedExportLeavesNoFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("filter");
    QTest::newRow("folder missing") << "<root>/out/missing/report" << 0;
    QTest::newRow("a folder has the name") << "<root>/out/taken" << 0;
    QTest::newRow("workbook, folder missing") << "<root>/out/missing/report" << 1;
    QTest::newRow("workbook, a folder has the name") << "<root>/out/taken" << 1;
}

void ExportTest::failedExportLeavesNoFile() {
    QFETCH(QString, name);
    QFETCH(int, filter);
    name.replace("<root>", root());
    // "taken" gains the extension of the chosen type, so the folder must bear the full name to
    // block the file. It is made for the missing-folder rows too, which lets one expected listing
    // serve all four.
    const QString taken = filter == 1 ? "taken.xlsx" : "taken.xls";
    QVERIFY(QDir().mkpath(root() + "/out/" + taken));
    m_store->go(4);
    m_platform->answerFile(name, filter);
    m_platform->answer(ui::Answer::Ok);
    exchange::ExportSpreadsheet(*m_context, *m_window);
    const auto boxes = m_platform->takeBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, QStringLiteral("导出失败！"));
    QCOMPARE(boxes[0].flags, int(ui::MbOk));
    // Only the blocking folder remains: no partial file, and the missing folder was not created.
    QCOMPARE(
        QDir(root() + "/out").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{taken});
    QVERIFY(!QFile::exists(m_context->paths.safetyCopy()));
    QCOMPARE(m_store->currentAlias(), QStringLiteral("sj"));
    QCOMPARE(m_store->recordNumber(), 4);
}

void ExportTest::commandIsInstalled() {
    exchange::install(*m_context, *m_window);
    m_platform->answerFile(root() + "/out/all");
    m_platform->answer(ui::Answer::Ok);
    QVERIFY(m_context->runCommand(app::command::exportSheet));
    // value(0) gives a default box when none was shown, so the comparison fails instead of reading
    // past the end.
    QCOMPARE(m_platform->takeBoxes().value(0).text, QStringLiteral("导出成功！"));
    QVERIFY(QFile::exists(root() + "/out/all.xls"));
}

// The moc output is included below because the Q_OBJECT class is declared in this source file, not
// in a header.
QTEST_MAIN(ExportTest)
#include "tst_export.moc"
