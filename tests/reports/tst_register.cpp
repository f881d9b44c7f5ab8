/*
 * Checks the birth register report from its grid of cells to its printed pages. Two grids built
 * once in initTestCase, one with the seeded settings and one with changed settings, serve the cell
 * and format tests; the other tests set up a Desk of their own, because they change records,
 * settings or files. Some tests call buildRegister directly and read the grid or paint it through
 * GridRenderer. Others go through ShowRegisterReport, which opens a preview, so the handler for
 * that preview and the answers to message boxes must be queued on desk.platform before the call.
 * Painted pages are compared as recorded paint calls, as pixels, or as page objects in a PDF.
 */
#include "reports/GridRenderer.h"
#include "reports/RegisterReport.h"
#include "reports/ReportSettingsWindow.h"
#include "reports/core/Register.h"
#include "reports/core/ReportGrid.h"
#include "support/Desk.h"
#include "support/PaintRecorder.h"
#include "ui/PagePreviewDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QTest>

using reports::CellRange;
using reports::ReportGrid;
using test::Desk;

namespace {

// Also turns the narrow string tables below, such as the expected headers, into QStrings, so
// expected texts and field names take the same path from UTF-8.
QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Three births on top of the seeded demo record; the second is voided.
void addFixture(Desk& desk) {
    // Fills thirteen fields, one for each register column, so row 6 of the grid can be checked
    // from end to end. The one-digit month and day show the padding (2003/09/05), and the time of
    // day must not appear in the cell.
    desk.addBirth({{u("出生编号"), u("B001")},
                   {u("新生儿姓名"), u("张小明")},
                   {u("性别"), u("男")},
                   {u("出生医院"), u("桐湾市妇幼保健院")},
                   {u("出生时间"), QDateTime(QDate(2003, 9, 5), QTime(8, 7))},
                   {u("签发日期"), QDateTime(QDate(2003, 10, 1), QTime(0, 0))},
                   {u("出生证编号"), u("C0001")},
                   {u("母亲姓名"), u("李红")},
                   {u("母亲身份证号"), u("110101197001010021")},
                   {u("父亲姓名"), u("张伟")},
                   {u("父亲身份证号"), u("110101196801010013")},
                   {u("家庭住址"), u("云岫省梧城市桐湾路1号")},
                   {u("备注"), u("双胞胎之一")}});
    // One minute before midnight: the cell must still read 2004/01/02. Being voided must keep this
    // record neither off the list nor out of the count.
    desk.addBirth({{u("出生编号"), u("B002")},
                   {u("新生儿姓名"), u("王芳")},
                   {u("出生时间"), QDateTime(QDate(2004, 1, 2), QTime(23, 59))},
                   {u("是否作废"), true}});
    // Shares its name with B001, so a query by name finds two records that are not neighbours. It
    // has no dates, which gives the empty date cell on row 8.
    desk.addBirth({{u("出生编号"), u("B003")}, {u("新生儿姓名"), u("张小明")}});
}

}  // namespace

// Qt Test runs initTestCase first, then each slot once for every row its _data partner adds, then
// cleanupTestCase. The member grids are only read after initTestCase, so the order of the rows and
// tests has no effect on them.
class RegisterTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void fixedRowsAndDataCells_data();
    void fixedRowsAndDataCells();
    void formatsFollowTheSettings_data();
    void formatsFollowTheSettings();
    void listsTheBrowsedSet_data();
    void listsTheBrowsedSet();
    void settingsWindowLeavesTheBrowsedSet_data();
    void settingsWindowLeavesTheBrowsedSet();
    void emptyUnitAndTitle();
    void layoutFileRebuiltWhenItDoesNotLoad_data();
    void layoutFileRebuiltWhenItDoesNotLoad();
    void editedLayoutFileChangesTheReport();
    void previewRestoresFileAndRecord_data();
    void previewRestoresFileAndRecord();
    void previewPrintsTheRegister_data();
    void previewPrintsTheRegister();
    void pageShowsARuledRegister();
    void previewPaintsWhatPrints_data();
    void previewPaintsWhatPrints();
    void readErrorShowsNoRegister();
    void readErrorPastTheFirstPageRefusesTheRegister();
    void pagesAsPrinted();

private:
    // The fixture's register with the seeded settings, and with settings of its own.
    std::unique_ptr<Desk> m_desk;
    // Built before the settings are changed, so it carries the seeded title, unit and fonts.
    ReportGrid m_plain;
    // What buildRegister returned for m_plain. It is kept because the build happens once, while
    // the check of the count sits in a test that runs per row.
    int m_plainListed = 0;
    ReportGrid m_styled;
};

// The order matters: m_plain has to be built before the settings are modified, and m_styled after.
// Both list the same four records.
void RegisterTest::initTestCase() {
    m_desk = std::make_unique<Desk>();
    Desk& desk = *m_desk;
    addFixture(desk);
    m_plainListed = reports::buildRegister(m_plain, desk.store, desk.context.paths.layout(),
                                           u("全部记录"), desk.platform.today());
    // modify() is given values but no file, so the settings file must be the current one before
    // they are read and written back.
    desk.store.select(u("bb"));
    reports::ReportSettings settings = reports::ReportSettings::read(desk.store);
    // All the sizes and margins differ from one another, as do the three faces, so a value that
    // lands in the wrong place shows up in formatsFollowTheSettings.
    settings.titleFace = u("黑体");
    settings.titleSize = 70;
    settings.unitFace = u("楷体");
    settings.unitSize = 45;
    settings.tableFace = u("仿宋");
    settings.tableSize = 33;
    settings.top = 81;
    settings.bottom = 151;
    settings.left = 76;
    settings.right = 51;
    QVERIFY(desk.store.modify(settings.values()));
    // buildRegister lists the file that is current, so the birth records are selected again after
    // the settings were edited.
    desk.store.select(u("sj"));
    reports::buildRegister(m_styled, desk.store, desk.context.paths.layout(), u("全部记录"),
                           desk.platform.today());
    // buildRegister leaves the settings file current and does not go back to the records. Callers
    // that need their place kept rely on ShowRegisterReport, or select the file again themselves.
    QCOMPARE(desk.store.currentAlias(), u("bb"));
}

// Destroys the shared Desk as soon as the last test has run, not only when the test object itself
// goes.
void RegisterTest::cleanupTestCase() {
    m_desk.reset();
}

// Rows and columns count from 1. Rows 1 to 4 are title, unit, header and summary; record n of the
// list stands on row n + 4, so the demo record is on row 5 and B001 on row 6.
void RegisterTest::fixedRowsAndDataCells_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::newRow("title") << 1 << 1 << u("请在系统设置里设置");
    QTest::newRow("unit") << 2 << 1 << u("单位：请在系统设置里设置");
    // The date comes from desk.platform.today(), not from the machine's clock, so the text can be
    // fixed here. It is written with dashes, unlike the slashes of the data cells.
    QTest::newRow("print date") << 2 << 12 << u("打印日期:2003-12-13");
    const char* headers[] = {"编  号",       "姓  名",     "性别",   "出生地点",     "出生时间",
                             "发证日期",     "出生证号码", "母  亲", "母亲身份证号", "父  亲",
                             "父亲身份证号", "家庭住址",   "备 注"};
    // The array counts from 0 and the grid from 1, hence c + 1 for the column.
    for (int c = 0; c < 13; ++c) {
        QTest::addRow("header %d", c + 1) << 3 << c + 1 << u(headers[c]);
    }
    // The spaces are part of the cell text: four before the description, five on either side of
    // the count.
    QTest::newRow("description") << 4 << 1 << u("    全部记录");
    QTest::newRow("count, voided included") << 4 << 12 << u("     共：4人     ");
    QTest::newRow("demo record first") << 5 << 1 << u("ls20031213");
    QTest::newRow("demo birth date") << 5 << 5 << u("2003/12/13");
    const char* row6[] = {"B001",
                          "张小明",
                          "男",
                          "桐湾市妇幼保健院",
                          "2003/09/05",
                          "2003/10/01",
                          "C0001",
                          "李红",
                          "110101197001010021",
                          "张伟",
                          "110101196801010013",
                          "云岫省梧城市桐湾路1号",
                          "双胞胎之一"};
    for (int c = 0; c < 13; ++c)
        QTest::addRow("data %d", c + 1) << 6 << c + 1 << u(row6[c]);
    QTest::newRow("voided record listed") << 7 << 2 << u("王芳");
    QTest::newRow("month and day padded") << 7 << 5 << u("2004/01/02");
    QTest::newRow("empty date stays empty") << 8 << 5 << QString();
    QTest::newRow("last record") << 8 << 1 << u("B003");
    // Row 9 lies past the last row (8). Reading it must give an empty string.
    QTest::newRow("nothing past it") << 9 << 1 << QString();
}

// The totals and merges are checked again for each data row, which costs little since the grid is
// already built. Four fixed rows and four records make the eight rows.
void RegisterTest::fixedRowsAndDataCells() {
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, text);
    QCOMPARE(m_plainListed, 4);
    QCOMPARE(m_plain.rowCount(), 8);
    QCOMPARE(m_plain.cellText(row, column), text);
    // Each range is first row, first column, rows, columns: {2, 12, 1, 2} covers columns 12 and 13
    // of row 2. The comparison also depends on the order in which the grid returns its merges.
    const std::vector<CellRange> merges{
        {1, 1, 1, 13}, {2, 1, 1, 11}, {2, 12, 1, 2}, {4, 1, 1, 11}, {4, 12, 1, 2}};
    QCOMPARE(m_plain.merges(), merges);
}

void RegisterTest::formatsFollowTheSettings_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<bool>("ruled");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("face");
    // Settings: title 黑体 70, unit 楷体 45, table 仿宋 33.
    QTest::newRow("title") << 1 << 1 << 5 << false << 70 << u("黑体");
    QTest::newRow("unit") << 2 << 1 << 4 << false << 45 << u("楷体");
    // This cell mixes two settings: the size is the unit's (45), the face the table's (仿宋).
    QTest::newRow("print date") << 2 << 12 << 6 << false << 45 << u("仿宋");
    QTest::newRow("header") << 3 << 7 << 5 << true << 33 << u("仿宋");
    QTest::newRow("description") << 4 << 1 << 4 << false << 33 << u("仿宋");
    QTest::newRow("count") << 4 << 12 << 6 << false << 33 << u("仿宋");
    QTest::newRow("first data cell") << 5 << 1 << 4 << true << 33 << u("仿宋");
    // The corner opposite the first data cell. Checking both shows that the format reaches over
    // the whole block of records, down to the last row and across to the last column.
    QTest::newRow("last data cell") << 8 << 13 << 4 << true << 33 << u("仿宋");
}

void RegisterTest::formatsFollowTheSettings() {
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, alignment);
    QFETCH(bool, ruled);
    QFETCH(int, size);
    QFETCH(QString, face);
    QCOMPARE(m_styled.alignment(row, column), alignment);
    // Compared for equality, so a cell with only some of its borders fails as well as one with
    // none.
    QCOMPARE(m_styled.borderStyle(row, column), ruled ? reports::kRuled : 0);
    QCOMPARE(m_styled.fontSize(row, column), size);
    QCOMPARE(m_styled.fontFace(row, column), face);

    // The four margins are those stored in initTestCase. Orientation, paper and options were not
    // changed there, so these values come with the report's own setup.
    const reports::PageSetup page = m_styled.pageSetup();
    QCOMPARE(page.leftMargin, 76);
    QCOMPARE(page.topMargin, 81);
    QCOMPARE(page.rightMargin, 51);
    QCOMPARE(page.bottomMargin, 151);
    QCOMPARE(page.orientation, 2);
    QCOMPARE(page.paper, 1);
    QCOMPARE(page.options, 5);
}

void RegisterTest::listsTheBrowsedSet_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("numbers");
    QTest::newRow("two matches") << u("张小明") << QStringList{u("B001"), u("B003")};
    QTest::newRow("voided match") << u("王芳") << QStringList{u("B002")};
    // An empty set still gives a register: the count reads 0, the grid ends at row 4 and the loop
    // that collects the numbers does not run.
    QTest::newRow("no match") << u("无此人") << QStringList{};
}

void RegisterTest::listsTheBrowsedSet() {
    QFETCH(QString, name);
    QFETCH(QStringList, numbers);
    Desk desk;
    addFixture(desk);
    // Query results as the query leaves them: "cx" open and current, the description set.
    QVERIFY(desk.store.copyMatching(desk.context.paths.cx(), [&](const store::Record& r) {
        return r.text(u("新生儿姓名")) == name;
    }));
    // With "cx" open and current, the register must list the query's records instead of the full
    // birth file.
    QVERIFY(desk.store.open(desk.context.paths.cx(), u("cx")));
    const QString description = u("[姓名]等于[") + name + u("]");
    // ShowRegisterReport takes the description from the globals, whereas buildRegister gets it as
    // an argument.
    desk.context.globals.queryDescription = description;

    ReportGrid grid;
    // Stands for a preview that is opened and closed at once. The grid belongs to the test, so it
    // can still be read after the report returns.
    desk.platform.onPreviewPages([&](QPrinter&, int, const ui::PagePainter&) {});
    reports::ShowRegisterReport(desk.context, grid);
    QCOMPARE(grid.cellText(4, 1), u("    ") + description);
    QCOMPARE(grid.cellText(4, 12), u("     共：") + QString::number(numbers.size()) + u("人     "));
    QStringList listed;
    // Column 1 holds the birth number. Running to rowCount() catches rows too many as well as rows
    // missing.
    for (int r = 5; r <= grid.rowCount(); ++r)
        listed << grid.cellText(r, 1);
    QCOMPARE(listed, numbers);
    // Showing the report must leave the user on the query results, although the settings file was
    // current while it was built.
    QCOMPARE(desk.store.currentAlias(), u("cx"));
}

// Each way of closing the window is tried, since each may leave the store's current file and
// record differently.
void RegisterTest::settingsWindowLeavesTheBrowsedSet_data() {
    QTest::addColumn<QString>("close");  // the button pressed, or "frame"
    QTest::newRow("返　回") << u("按钮14");
    QTest::newRow("修　改") << u("按钮13");
    QTest::newRow("window frame") << u("frame");
}

void RegisterTest::settingsWindowLeavesTheBrowsedSet() {
    QFETCH(QString, close);
    Desk desk;
    addFixture(desk);
    QVERIFY(desk.store.copyMatching(desk.context.paths.cx(), [&](const store::Record& r) {
        return r.text(u("新生儿姓名")) == u("张小明");
    }));
    QVERIFY(desk.store.open(desk.context.paths.cx(), u("cx")));
    // The second of the two matches. With the first, a jump back to the start of the file would go
    // unnoticed.
    desk.store.go(2);
    const QString description = u("[姓名]等于[张小明]");
    desk.context.globals.queryDescription = description;

    // Runs in place of the window's modal loop: it presses a button or closes the frame, then
    // hands back the result the dialog ended with.
    desk.platform.onModal([&](QDialog& dialog) {
        if (close == u("frame")) {
            dialog.close();
        } else {
            // Only saving shows a message box. The answer has to be queued before the click,
            // because the box is answered while the click is being handled; queued for the other
            // rows, it would be left over and scriptDone() would be false.
            if (close == u("按钮13"))
                desk.platform.answer(ui::Answer::Ok);  // 修改成功
            dialog.findChild<QPushButton*>(close)->click();
        }
        return dialog.result();
    });
    reports::openReportSettings(desk.context);
    // Checked before the report is run, so a place lost by the settings window is not blamed on
    // the report.
    QCOMPARE(desk.store.currentAlias(), u("cx"));
    QCOMPARE(desk.store.recordNumber(), 2);

    ReportGrid grid;
    desk.platform.onPreviewPages([&](QPrinter&, int, const ui::PagePainter&) {});
    reports::ShowRegisterReport(desk.context, grid);
    // True once everything queued has been used: the window, the box if there was one, and the
    // preview.
    QVERIFY(desk.platform.scriptDone());
    QCOMPARE(grid.cellText(4, 1), u("    ") + description);
    QStringList listed;
    for (int r = 5; r <= grid.rowCount(); ++r)
        listed << grid.cellText(r, 1);
    QCOMPARE(listed, (QStringList{u("B001"), u("B003")}));
}

// Empty settings are allowed. The title cell becomes empty, but the unit cell keeps its label 单位：
// because the label is added by the report and is not part of the setting.
void RegisterTest::emptyUnitAndTitle() {
    Desk desk;
    desk.store.select(u("bb"));
    reports::ReportSettings settings = reports::ReportSettings::read(desk.store);
    settings.title.clear();
    settings.unit.clear();
    QVERIFY(desk.store.modify(settings.values()));
    desk.store.select(u("sj"));
    ReportGrid grid;
    reports::buildRegister(grid, desk.store, desk.context.paths.layout(), u("全部记录"),
                           desk.platform.today());
    QCOMPARE(grid.cellText(1, 1), QString());
    QCOMPARE(grid.cellText(2, 1), u("单位："));
}

// "missing" and "empty" have the same content, so the present flag decides whether a file is
// created at all. "damaged" starts like a layout and announces four rows, but stops after two
// heights.
void RegisterTest::layoutFileRebuiltWhenItDoesNotLoad_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("present");
    QTest::newRow("missing") << QByteArray() << false;
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("damaged") << QByteArray("birthdesk-report-layout 1\nsize 4 13\nheights 1 2\n")
                             << true;
    QTest::newRow("foreign") << QByteArray("PK\x03\x04 not a layout") << true;
}

void RegisterTest::layoutFileRebuiltWhenItDoesNotLoad() {
    QFETCH(QByteArray, content);
    QFETCH(bool, present);
    Desk desk;
    const QString path = desk.context.paths.layout();
    // The QFile lives only in this block. Leaving it closes the file and writes out the buffered
    // content before buildRegister opens the same path.
    if (present) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    ReportGrid grid;
    reports::buildRegister(grid, desk.store, path, u("全部记录"), desk.platform.today());
    ReportGrid built;
    // The reference is built by the program's own function, so a change to the default layout
    // needs no new numbers here, apart from the total width checked below.
    reports::buildDefaultLayout(built);
    QCOMPARE(grid.merges(), built.merges());
    for (int c = 1; c <= 13; ++c)
        QCOMPARE(grid.columnWidth(c), built.columnWidth(c));
    // Only the four fixed rows belong to the layout; the rows under them are added for the
    // records.
    for (int r = 1; r <= 4; ++r)
        QCOMPARE(grid.rowHeight(r), built.rowHeight(r));

    // The file now holds the default layout, and a second run reads it back.
    ReportGrid saved;
    // Loaded into a fresh grid, so nothing left over from the build can hide a bad file. It has
    // four rows although a record was listed, which shows that records are not saved with the
    // layout.
    QVERIFY(saved.loadLayout(path));
    QCOMPARE(saved.rowCount(), 4);
    QCOMPARE(saved.merges(), built.merges());
    QCOMPARE(saved.totalWidth(), 2720);
}

// A layout file that loads is used as it is: its sizes and merges take effect, and the report must
// not write the file back.
void RegisterTest::editedLayoutFileChangesTheReport() {
    Desk desk;
    const QString path = desk.context.paths.layout();
    ReportGrid edited;
    reports::buildDefaultLayout(edited);
    edited.setRowHeight(1, 1, 180);
    edited.setColumnWidth(12, 1, 500);
    // Replaces the default merge over columns 1 to 11. Columns 7 to 11 fall back to single cells,
    // which blockAt(2, 8) confirms below.
    edited.merge(2, 1, 1, 6);  // the unit over six columns only
    QVERIFY(edited.saveLayout(path));
    // The bytes are kept for comparison after the report. The file object ends with the lambda, so
    // the file is closed before the report reads it.
    const QByteArray before = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    ReportGrid grid;
    reports::buildRegister(grid, desk.store, path, u("全部记录"), desk.platform.today());
    QCOMPARE(grid.rowHeight(1), 180);
    QCOMPARE(grid.columnWidth(12), 500);
    QCOMPARE(grid.blockAt(2, 1), (CellRange{2, 1, 1, 6}));
    QCOMPARE(grid.blockAt(2, 8), (CellRange{2, 8, 1, 1}));
    // The records still start on row 5, whatever the sizes and merges of the rows above.
    QCOMPARE(grid.cellText(5, 1), u("ls20031213"));
    QFile after(path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    // Byte for byte the same: the default layout is written only when the file does not load.
    QCOMPARE(after.readAll(), before);
}

void RegisterTest::previewRestoresFileAndRecord_data() {
    QTest::addColumn<QString>("alias");
    QTest::addColumn<int>("record");
    QTest::addColumn<int>("listed");
    QTest::newRow("birth records") << u("sj") << 3 << 4;
    // The fixture has four records, so 5 is the position after the last one. It must come back as
    // 5, not be pulled in to 4.
    QTest::newRow("past the end") << u("sj") << 5 << 4;
    // With this file or the template current, the four birth records are still listed. Only the
    // place to return to differs.
    QTest::newRow("print settings") << u("id") << 1 << 4;
    QTest::newRow("template") << u("mr") << 1 << 4;
}

void RegisterTest::previewRestoresFileAndRecord() {
    QFETCH(QString, alias);
    QFETCH(int, record);
    QFETCH(int, listed);
    Desk desk;
    addFixture(desk);
    desk.store.select(alias);
    desk.store.go(record);

    // Starts as false, so the test also fails if the preview handler is never called.
    bool busyGone = false;
    QString duringPreview;
    desk.platform.onPreviewPages([&](QPrinter&, int, const ui::PagePainter&) {
        busyGone = true;
        // topLevelWidgets() includes hidden windows too, so the busy window has to be destroyed
        // before the preview opens; hiding it would not be enough.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == u("BusyWindow"))
                busyGone = false;
        }
        duringPreview = desk.store.currentAlias();
    });
    ReportGrid grid;
    reports::ShowRegisterReport(desk.context, grid);
    QVERIFY(desk.platform.scriptDone());
    QVERIFY(busyGone);
    QCOMPARE(desk.platform.processEventsCalls, 1);  // the busy window is drawn once, no more
    // The four fixed rows are taken off to get the number of records listed.
    QCOMPARE(grid.rowCount() - 4, listed);
    QCOMPARE(desk.store.currentAlias(), alias);
    QCOMPARE(desk.store.recordNumber(), record);
    // The record number is also left in the globals, equal to the restored position even when that
    // lies past the end.
    QCOMPARE(desk.context.globals.rememberedRecord, record);
    QVERIFY(desk.platform.boxes().isEmpty());
}

void RegisterTest::previewPrintsTheRegister_data() {
    QTest::addColumn<bool>("printerInstalled");
    QTest::addColumn<bool>("portrait");
    QTest::addColumn<int>("fromPage");
    QTest::addColumn<int>("toPage");
    QTest::addColumn<int>("sheets");
    // 61 records: 25 on the first landscape page, 29 on the second, the rest on a third.
    QTest::newRow("as set up") << true << false << 0 << 0 << 3;
    // The range limits what is sent out, not how the register is divided: two sheets are printed
    // while the preview still counts three pages.
    QTest::newRow("pages 2 to 3") << true << false << 2 << 3 << 2;
    // Turned in the printer dialog: the pages as previewed, shrunk onto the turned paper.
    QTest::newRow("turned to portrait") << true << true << 0 << 0 << 3;
    // With no printer the dialog asks for a file name instead of opening the printer dialog, so a
    // different answer is queued.
    QTest::newRow("no printer: saved as PDF") << false << false << 0 << 0 << 3;
}

void RegisterTest::previewPrintsTheRegister() {
    QFETCH(bool, printerInstalled);
    QFETCH(bool, portrait);
    QFETCH(int, fromPage);
    QFETCH(int, toPage);
    QFETCH(int, sheets);
    Desk desk;
    // Sixty births and the seeded demo record make the 61. Numbers are padded to three digits,
    // N000 to N059.
    for (int i = 0; i < 60; ++i) {
        desk.addBirth({{u("出生编号"), QStringLiteral("N%1").arg(i, 3, 10, QLatin1Char('0'))}});
    }
    const QString pdf = QDir::current().absoluteFilePath(QStringLiteral("register.pdf"));
    desk.platform.onPreviewPages([&](QPrinter& printer, int pages, const ui::PagePainter& paint) {
        // A failing QCOMPARE here returns from the lambda only. The failure is still recorded, but
        // the lines after ShowRegisterReport go on running.
        QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Landscape);
        QCOMPARE(printer.pageLayout().pageSize().id(), QPageSize::A4);
        QCOMPARE(pages, 3);
        // Printed from the preview's 打印, as the user does.
        ui::PagePreviewDialog dialog(desk.platform, printer, pages, paint);
        // Replaces the look-up of printers, so the result does not depend on what the machine
        // running the tests has installed.
        dialog.setPrinterCheck([&] { return printerInstalled; });
        if (printerInstalled) {
            // What the printer dialog leaves behind.
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            if (portrait)
                printer.setPageOrientation(QPageLayout::Portrait);
            if (fromPage) {
                printer.setPrintRange(QPrinter::PageRange);
                printer.setFromTo(fromPage, toPage);
            }
            desk.platform.answerPrintDialog(true);
        } else {
            desk.platform.answerFile(pdf);
        }
        dialog.print();
    });
    ReportGrid grid;
    reports::ShowRegisterReport(desk.context, grid);
    QVERIFY(desk.platform.scriptDone());
    QVERIFY(desk.platform.boxes().isEmpty());
    // Turning the paper or choosing a range must not divide the grid anew, so the count is the
    // same for each row of the table.
    QCOMPARE(reports::GridRenderer(grid).pageCount(), 3);
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Counts the page objects in the PDF. The character after "Page" matters: without it the
    // search would also match "/Type /Pages", the node that holds the page list, and give a number
    // too high.
    QCOMPARE(
        bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "),
        sheets);
}

void RegisterTest::pageShowsARuledRegister() {
    Desk desk;
    addFixture(desk);
    // With the demo record and the fixture's three this makes 64 records: 25 on the first page, 29
    // on the second and 10 on the third.
    for (int i = 0; i < 60; ++i) {
        desk.addBirth({{u("出生编号"), QStringLiteral("N%1").arg(i, 3, 10, QLatin1Char('0'))},
                       {u("新生儿姓名"), u("测试")},
                       {u("出生时间"), QDateTime(QDate(2005, 3, 4), QTime(1, 2))}});
    }
    ReportGrid grid;
    reports::buildRegister(grid, desk.store, desk.context.paths.layout(), u("全部记录"),
                           desk.platform.today());
    const reports::GridRenderer renderer(grid);
    QCOMPARE(renderer.pageCount(), 3);

    // 0.1 mm per pixel: A4 landscape as 2970 x 2100.
    for (int index : {0, 1}) {
        QImage image(2970, 2100, QImage::Format_RGB32);
        // A new QImage holds undefined pixels, and the checks below look for dark against light.
        image.fill(Qt::white);
        {
            // The painter has its own block so that it has finished before the image is saved or
            // its pixels are read.
            QPainter painter(&image);
            renderer.paintPage(painter, index, QRectF(0, 0, 2970, 2100));
        }
        // For looking at the pages by eye: the variable's value is the start of the path, to which
        // the page index and .png are added. Without it nothing is written.
        if (qEnvironmentVariableIsSet("BIRTHDESK_REPORT_PNG")) {
            image.save(qEnvironmentVariable("BIRTHDESK_REPORT_PNG") + QString::number(index) +
                       QStringLiteral(".png"));
        }
        const auto dark = [&](int x, int y) { return qGray(image.pixel(x, y)) < 128; };
        // Page 1 starts with the title and unit rows (160 above the header) and has the
        // unruled summary row under it; later pages start with the header row itself.
        const int headerTop = 80 + (index == 0 ? 160 : 0);
        const int headerBottom = headerTop + 100;
        // The left edge of the table. Adding each column's width moves x to the next boundary, and
        // after the loop it stands on the right edge, which is checked separately.
        int x = 75;
        for (int c = 1; c <= 13; ++c) {
            // Every column boundary is ruled through the header row and the rows below it.
            QVERIFY2(dark(x, headerTop + 50), qPrintable(QStringLiteral("column %1").arg(c)));
            // On the first page 90 skips the unruled summary row, 60 high, and lands halfway down
            // the first data row. On the second page the data starts right under the header, so 30
            // is enough.
            QVERIFY(dark(x, headerBottom + (index == 0 ? 90 : 30)));
            x += grid.columnWidth(c);
        }
        QVERIFY(dark(x, headerTop + 50));
        // The top and bottom of the header, then the next rule 60 below: the top of the first data
        // row on page 1, the bottom of it on page 2. They are sampled at 75 + 1360, the middle of
        // the table, which is 2720 wide.
        for (int y : {headerTop, headerBottom, headerBottom + 60}) {
            QVERIFY2(dark(75 + 1360, y), qPrintable(QStringLiteral("rule at %1").arg(y)));
        }
        // The title row carries no rules.
        if (index == 0)
            QVERIFY(!dark(75, 80 + 50));
    }
}

void RegisterTest::previewPaintsWhatPrints_data() {
    QTest::addColumn<QString>("zoom");  // the zoom list's item picked in the preview
    QTest::newRow("整页") << u("整页");
    QTest::newRow("50%") << u("50%");
    QTest::newRow("100%") << u("100%");
    QTest::newRow("200%") << u("200%");
}

// The preview's painting of a page and the printed page, recorded alike: the same texts at the
// same places and sizes, and the same rules, whatever the zoom and the printer's resolution.
void RegisterTest::previewPaintsWhatPrints() {
    QFETCH(QString, zoom);
    Desk desk;
    addFixture(desk);
    // Too wide for their cells: 出生地点 (320) and 家庭住址 (360) at the table's size 35.
    const QString address = u("云岫省梧城市桐湾区梧桐街道银杏路一百八号");
    const QString hospital = u("桐湾妇幼保健服务中心");
    desk.addBirth({{u("出生编号"), u("B004")},
                   {u("新生儿姓名"), u("欧阳小明")},
                   {u("出生医院"), hospital},
                   {u("家庭住址"), address},
                   {u("备注"), u("长文本")}});

    QList<test::PaintCall> previewed;
    QList<test::PaintCall> printed;
    const QString pdf = QDir::current().absoluteFilePath(QStringLiteral("register.pdf"));
    desk.platform.onPreviewPages([&](QPrinter& printer, int pages, const ui::PagePainter& paint) {
        // Every painting of page 1 is recorded on a device of the size and resolution painted on.
        const ui::PagePainter recorded = [&](QPainter& painter, int page, const QRectF& paper) {
            QPaintDevice* device = painter.device();
            // Where the paper lies on the device, in its pixels. The recorder needs it to give
            // places and sizes relative to the paper, which is what makes a zoomed image and a
            // printer comparable.
            const QRectF onDevice = painter.transform().mapRect(paper);
            test::PaintRecorder recorder(QSize(device->width(), device->height()),
                                         device->logicalDpiX(), onDevice);
            {
                QPainter p(&recorder);
                // The recorder starts with the same transform as the real painter, so a scale or
                // offset set by the dialog is part of what is recorded.
                p.setTransform(painter.transform());
                paint(p, page, paper);
            }
            // An image is the preview's page; other devices count as the printer. The list is
            // replaced each time, not added to, so the painting at the picked zoom takes the place
            // of the one made when the dialog opened.
            if (page == 0)
                (device->devType() == QInternal::Image ? previewed : printed) = recorder.calls();
            // The real painting is still needed, for the page image checked below and for the PDF.
            paint(painter, page, paper);
        };
        ui::PagePreviewDialog dialog(desk.platform, printer, pages, recorded);
        dialog.setPrinterCheck([] { return true; });
        // A fixed size keeps the zoom that depends on the window, 整页, the same from run to run.
        dialog.resize(1000, 700);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* zoomBox = dialog.findChild<QComboBox*>(u("zoom"));
        QVERIFY(zoomBox);
        const int item = zoomBox->findText(zoom);
        QVERIFY2(item >= 0, qPrintable(zoom));
        zoomBox->setCurrentIndex(item);
        QVERIFY(!dialog.pageImage().isNull());
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        desk.platform.answerPrintDialog(true);
        dialog.print();
    });
    ReportGrid grid;
    reports::ShowRegisterReport(desk.context, grid);
    QVERIFY(desk.platform.scriptDone());
    QVERIFY(QFile::exists(pdf));

    // Two empty lists would be equal, so this makes sure that something was recorded before the
    // comparison.
    QVERIFY(!previewed.isEmpty());
    QCOMPARE(previewed.size(), printed.size());
    for (int i = 0; i < previewed.size(); ++i) {
        const test::PaintCall& a = previewed[i];
        const test::PaintCall& b = printed[i];
        // Kind and text must match exactly. Places and sizes are fractions of the paper and may
        // differ by rounding, less than a millionth.
        const bool same =
            a.kind == b.kind && a.text == b.text && qAbs(a.place.x() - b.place.x()) < 1e-6 &&
            qAbs(a.place.y() - b.place.y()) < 1e-6 &&
            qAbs(a.place.width() - b.place.width()) < 1e-6 &&
            qAbs(a.place.height() - b.place.height()) < 1e-6 && qAbs(a.size - b.size) < 1e-6;
        QVERIFY2(same, qPrintable(QStringLiteral("call %1: preview %2, print %3")
                                      .arg(i)
                                      .arg(a.describe(), b.describe())));
    }
    // The long texts are wrapped whole, at no less than half the table's size (35 of 2970).
    for (const QString& text : {address, hospital}) {
        QString joined;
        double smallest = 1;
        for (const test::PaintCall& call : printed) {
            // A wrapped text is painted in pieces, one call for each. Joined in the order painted
            // they must give the whole text, so a piece that is cut off, repeated or out of order
            // fails the comparison.
            if (call.kind == test::PaintCall::Text && text.contains(call.text)) {
                joined += call.text;
                smallest = std::min(smallest, call.size);
            }
        }
        QCOMPARE(joined, text);
        // Sizes are fractions of the paper's width, so half of 35 becomes 17.5 / 2970. Multiplying
        // by 2970 puts the message back into tenths of a millimetre.
        QVERIFY2(smallest >= 17.5 / 2970, qPrintable(QString::number(smallest * 2970)));
    }
}

// Records that cannot be read give no register: before, the rows read so far were shown as if
// they were all.
void RegisterTest::readErrorShowsNoRegister() {
    Desk desk;
    // Long addresses make the file grow over many pages, so that one in the middle can be damaged
    // without touching the start.
    for (int i = 0; i < 400; ++i) {
        desk.addBirth(
            {{u("出生编号"), QStringLiteral("N%1").arg(i)}, {u("家庭住址"), QString(20, u'址')}});
    }
    const QString path = desk.context.paths.sj();
    {
        // Damage a data page in the middle, and move the header's change counter on so the
        // connection reads the file again instead of its cache.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const qint64 pages = file.size() / 4096;
        // Makes sure that the middle lies well away from the header page, which has to stay
        // readable for the error to come from the records.
        QVERIFY(pages > 8);
        QVERIFY(file.seek(4096 * (pages / 2)));
        QVERIFY(file.write(QByteArray(4096, '\xAB')) == 4096);
        QVERIFY(file.seek(24));
        QVERIFY(file.write(QByteArray("\x7f\x7f\x7f\x7f", 4)) == 4);
    }
    ReportGrid grid;
    // The failure is told by -1, which cannot be mistaken for a number of records.
    QCOMPARE(reports::buildRegister(grid, desk.store, desk.context.paths.layout(), u("全部记录"),
                                    desk.platform.today()),
             -1);

    // The failed build may have left another file current, so the birth records are selected again
    // before the second attempt.
    desk.store.select(u("sj"));
    desk.platform.answer(ui::Answer::Ok);
    ReportGrid shown;
    reports::ShowRegisterReport(desk.context, shown);  // no preview is queued: none may open
    const QList<test::ShownBox> boxes = desk.platform.takeBoxes();
    QCOMPARE(boxes.size(), 1);
    // Only the fixed opening is compared. The reason that follows comes from the read error and is
    // not tied to a wording here.
    QVERIFY2(boxes[0].text.startsWith(u("报表生成失败！原因为“")), qPrintable(boxes[0].text));
    QCOMPARE(boxes[0].icon, u("error"));
    // The user's file is restored after a failure too, not only when the preview was shown.
    QCOMPARE(desk.store.currentAlias(), u("sj"));
}

// Records past the first page are read as their pages are painted: when they cannot be read, the
// page says so instead of passing for the register, and the register is refused when the preview
// closes.
void RegisterTest::readErrorPastTheFirstPageRefusesTheRegister() {
    Desk desk;
    // With the demo record 701, enough for the damage to fall well behind the first page's 25
    // records.
    for (int i = 0; i < 700; ++i) {
        desk.addBirth(
            {{u("出生编号"), QStringLiteral("N%1").arg(i)}, {u("家庭住址"), QString(20, u'址')}});
    }
    {
        // Damage the file's last quarter, where the last records lie.
        QFile file(desk.context.paths.sj());
        QVERIFY(file.open(QIODevice::ReadWrite));
        const qint64 pages = file.size() / 4096;
        // With 40 pages, for example, the damage starts at page 30 and covers 8 pages, up to 37.
        // The first three quarters stay readable, so building the grid and painting the first page
        // still succeed.
        QVERIFY(file.seek(4096 * (pages * 3 / 4)));
        QVERIFY(file.write(QByteArray(int(4096 * (pages / 5)), '\xAB')) == 4096 * (pages / 5));
        QVERIFY(file.seek(24));
        QVERIFY(file.write(QByteArray("\x7f\x7f\x7f\x7f", 4)) == 4);
    }
    int pageCount = 0;
    QStringList firstPage;
    QList<int> failedPages;
    // The handler paints every page itself, in order, because the later records are only read when
    // their page is painted. Left empty, it would never meet the damage.
    desk.platform.onPreviewPages([&](QPrinter&, int pages, const ui::PagePainter& paint) {
        pageCount = pages;
        for (int index = 0; index < pages; ++index) {
            // At 254 dots per inch a pixel is 0.1 mm, so A4 landscape is 2970 by 2100.
            test::PaintRecorder recorder(QSize(2970, 2100), 254);
            {
                QPainter painter(&recorder);
                paint(painter, index, QRectF(0, 0, 2970, 2100));
            }
            for (const test::PaintCall& call : recorder.calls()) {
                if (index == 0)
                    firstPage << call.text;
                // A page is entered once, however many of its texts carry the message, so that the
                // size of the list is a number of pages.
                if (call.text.contains(u("报表生成失败！")) && !failedPages.contains(index))
                    failedPages << index;
            }
        }
    });
    // For the message box that follows when the preview closes.
    desk.platform.answer(ui::Answer::Ok);
    ReportGrid grid;
    reports::ShowRegisterReport(desk.context, grid);
    QVERIFY(desk.platform.scriptDone());
    // 24 pages hold 25 + 23 × 29 = 692 records, so the last nine need a 25th.
    QCOMPARE(pageCount, 25);  // 701 records: 25 on the first page, 29 on each of the others
    // The total is already right on the first page, although the last records cannot be read.
    QVERIFY(firstPage.contains(u("     共：701人     ")));
    QVERIFY(firstPage.contains(u("N0")));
    // From the first page whose records fail on, every page says so; the pages before do not.
    QVERIFY(!failedPages.isEmpty());
    QVERIFY(failedPages.front() > 0);
    // Shows there is no gap: if page index 20 were the first to fail, the five pages 20 to 24
    // would all have to be in the list.
    QCOMPARE(failedPages.size(), pageCount - failedPages.front());
    const QList<test::ShownBox> boxes = desk.platform.takeBoxes();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].text.startsWith(u("报表生成失败！原因为“")), qPrintable(boxes[0].text));
    QVERIFY(boxes[0].text.endsWith(u("”。")));
    QCOMPARE(boxes[0].icon, u("error"));
    QCOMPARE(desk.store.currentAlias(), u("sj"));
}

// Every page of a register of 74 records recorded as painted (texts, rules, places, sizes) and
// compared with the pages as they were first recorded: the rows of each page, the totals and the
// print positions stay exactly as they are. BIRTHDESK_WRITE_PAGES=1 records them afresh.
void RegisterTest::pagesAsPrinted() {
    Desk desk;
    addFixture(desk);
    // The values depend on i alone, so each run paints the same pages. Days stay at 28 or below
    // and are valid in every month; each tenth address is long, which puts wrapped text into the
    // recording.
    for (int i = 0; i < 70; ++i) {
        desk.addBirth({{u("出生编号"), QStringLiteral("N%1").arg(i, 3, 10, QLatin1Char('0'))},
                       {u("新生儿姓名"), i % 3 ? u("李四") : u("欧阳小明")},
                       {u("性别"), i % 2 ? u("女") : u("男")},
                       {u("出生医院"), u("桐湾市妇幼保健院")},
                       {u("出生时间"), QDateTime(QDate(2005, 1 + i % 12, 1 + i % 28), QTime(1, 2))},
                       {u("签发日期"), QDateTime(QDate(2006, 2, 3), QTime())},
                       {u("母亲身份证号"), u("110101197001010021")},
                       {u("家庭住址"), i % 10 ? u("梧城市桐湾路") + QString::number(i) + u("号")
                                              : u("云岫省梧城市桐湾区梧桐街道银杏路一百八号")}});
    }
    ReportGrid grid;
    QCOMPARE(reports::buildRegister(grid, desk.store, desk.context.paths.layout(), u("全部记录"),
                                    desk.platform.today()),
             74);
    const reports::GridRenderer renderer(grid);
    // 25 rows under the title on the first page, 29 under the repeated header on the others.
    QCOMPARE(renderer.pageCount(), 3);
    // For each page the repeated header row, the first row and the last; 0 means that no header is
    // repeated. Rows 1 to 29 are the four fixed rows and 25 records, and the last row is 4 + 74 =
    // 78.
    const int rows[][3] = {{0, 1, 29}, {3, 30, 58}, {3, 59, 78}};
    QString pages;
    for (int index = 0; index < renderer.pageCount(); ++index) {
        const reports::Pagination::Page& page = renderer.pagination().page(index);
        QCOMPARE(page.headerRow, rows[index][0]);
        QCOMPARE(page.firstRow, rows[index][1]);
        QCOMPARE(page.lastRow, rows[index][2]);
        test::PaintRecorder recorder(QSize(2970, 2100), 254);
        {
            QPainter painter(&recorder);
            renderer.paintPage(painter, index, QRectF(0, 0, 2970, 2100));
        }
        pages += QStringLiteral("page %1\n").arg(index + 1);
        for (const test::PaintCall& call : recorder.calls())
            pages += call.describe() + QLatin1Char('\n');
    }
    // Checked before the file is read or written, so a recording without the total or the last
    // record is not stored as the expected one.
    QVERIFY(pages.contains(u("text \"     共：74人     \"")));
    QVERIFY(pages.contains(u("text \"N069\"")));

    QFile golden(QStringLiteral(BIRTHDESK_TEST_DATA "/register-pages.txt"));
    // In this mode nothing is compared: the test writes the file and ends, so a pass says only
    // that writing worked.
    if (qEnvironmentVariableIsSet("BIRTHDESK_WRITE_PAGES")) {
        QVERIFY(golden.open(QIODevice::WriteOnly | QIODevice::Truncate));
        golden.write(pages.toUtf8());
        return;
    }
    QVERIFY2(golden.open(QIODevice::ReadOnly), qPrintable(golden.fileName()));
    const QStringList expected = QString::fromUtf8(golden.readAll()).split(QLatin1Char('\n'));
    const QStringList painted = pages.split(QLatin1Char('\n'));
    // The lines both have in common come first, so a failure names the first line that differs.
    // The sizes are compared afterwards, to catch lines missing or added at the end.
    for (int i = 0; i < std::min(expected.size(), painted.size()); ++i)
        QCOMPARE(painted[i], expected[i]);
    QCOMPARE(painted.size(), expected.size());
}

// Supplies main() with a QApplication, which the dialogs and widgets need. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(RegisterTest)
#include "tst_register.moc"
