/*
 * Drives the report settings window the way a user would and checks what it shows, asks and
 * stores. Tests that change something build their own Desk, which supplies the context, the record
 * store and a scripted platform. Answers and dialog handlers are queued on the platform before the
 * click or call that uses them, since that call runs to its end before it returns; the message
 * boxes it raised are examined afterwards. Saved values are read back from the store through
 * stored(), not from the window. The two tests that only look share one window, made in
 * initTestCase.
 */
#include "record/MainWindow.h"
#include "reports/Install.h"
#include "reports/ReportSettingsWindow.h"
#include "reports/core/Register.h"
#include "support/Desk.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using reports::ReportSettingsWindow;
using test::Desk;

namespace {

QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Finds a box by object name at any depth. A missing name ends the whole run with that name in the
// message, so callers can use the result without a null check.
QLineEdit* box(QWidget& window, const QString& name) {
    auto* edit = window.findChild<QLineEdit*>(name);
    if (!edit)
        qFatal("no box %s", qPrintable(name));
    return edit;
}

// Takes the object name, not the caption. The click is delivered at once, so everything it sets
// off, message boxes included, is over when this returns.
void click(QWidget& window, const char* button) {
    auto* b = window.findChild<QPushButton*>(u(button));
    if (!b)
        qFatal("no button %s", button);
    b->click();
}

// Reads the settings from the first record of bb and then selects the alias it found. Tests can
// therefore still check currentAlias() after calling this and see what the window left behind.
reports::ReportSettings stored(Desk& desk) {
    const QString alias = desk.store.currentAlias();
    desk.store.select(u("bb"));
    desk.store.first();
    const auto settings = reports::ReportSettings::read(desk.store);
    desk.store.select(alias);
    return settings;
}

}  // namespace

class ReportSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void showsTheRecord_data();
    void showsTheRecord();
    void controlsCarryTheirNames_data();
    void controlsCarryTheirNames();
    void savesEveryField();
    void emptyTextQuestions_data();
    void emptyTextQuestions();
    void refusesWhatIsNotAWholeNumber_data();
    void refusesWhatIsNotAWholeNumber();
    void failedWriteKeepsTheWindowOpen();
    void fontDialogFillsTheGroup_data();
    void fontDialogFillsTheGroup();
    void backDropsEdits();
    void wiredIntoTheMainWindow();

private:
    // A window on a fresh data folder, only looked at.
    std::unique_ptr<Desk> m_desk;
    // Built on the context inside m_desk, so it must go first. Members are destroyed in reverse
    // order of declaration, which is why it stands after m_desk.
    std::unique_ptr<ReportSettingsWindow> m_window;
};

// Runs once, before the first test. The data rows of the next two tests all look at this one
// window, so neither test may change it.
void ReportSettingsTest::initTestCase() {
    m_desk = std::make_unique<Desk>();
    m_window = std::make_unique<ReportSettingsWindow>(m_desk->context);
}

void ReportSettingsTest::cleanupTestCase() {
    // The window goes before the desk whose context it was given.
    m_window.reset();
    m_desk.reset();
}

void ReportSettingsTest::showsTheRecord_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("title") << u("标题编辑框") << u("请在系统设置里设置");
    // The name's ending tells the group: none for the title, 1 for the unit, 2 for the table. The
    // table group has a face and a size but no text box.
    QTest::newRow("title face") << u("字体编辑框") << u("宋体");
    QTest::newRow("title size") << u("字号编辑框") << u("60");
    QTest::newRow("unit") << u("单位编辑框") << u("请在系统设置里设置");
    QTest::newRow("unit face") << u("字体编辑框1") << u("宋体");
    QTest::newRow("unit size") << u("字号编辑框1") << u("40");
    QTest::newRow("table face") << u("字体编辑框2") << u("宋体");
    QTest::newRow("table size") << u("字号编辑框2") << u("35");
    QTest::newRow("top") << u("上边距") << u("80");
    QTest::newRow("bottom") << u("下边距") << u("150");
    QTest::newRow("left") << u("左边距") << u("75");
    QTest::newRow("right") << u("右边距") << u("50");
}

void ReportSettingsTest::showsTheRecord() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QCOMPARE(m_window->windowTitle(), u("报表设置"));
    QCOMPARE(m_window->objectName(), u("ReportSettingsWindow"));
    QCOMPARE(box(*m_window, name)->text(), text);
    // The window keeps bb selected while it exists; going back to the caller's alias is checked in
    // the tests that open and close it.
    QCOMPARE(m_desk->store.currentAlias(), u("bb"));
}

void ReportSettingsTest::controlsCarryTheirNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    // Object name, then caption. Captions must match exactly, and those of the last two buttons
    // contain a full-width space between the characters.
    const char* rows[][2] = {
        {"分组框2", "报表设置"},    {"分组框5", "标题"},     {"分组框7", "单位"},
        {"分组框3", "表项设置"},    {"分组框1", "边距设置"}, {"透明标签40", "名称"},
        {"透明标签42", "标题字体"}, {"透明标签41", "字号"},  {"透明标签37", "名称"},
        {"透明标签38", "单位字体"}, {"透明标签39", "字号"},  {"透明标签43", "报表字体"},
        {"透明标签44", "字号"},     {"透明标签1", "上边距"}, {"透明标签2", "下边距"},
        {"透明标签3", "左边距"},    {"透明标签4", "右边距"}, {"按钮5", "设置字体"},
        {"按钮12", "设置字体"},     {"按钮18", "设置字体"},  {"按钮13", "修　改"},
        {"按钮14", "返　回"},
    };
    for (const auto& row : rows)
        QTest::newRow(row[0]) << u(row[0]) << u(row[1]);
}

void ReportSettingsTest::controlsCarryTheirNames() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QWidget* control = m_window->findChild<QWidget*>(name);
    QVERIFY(control);
    // The control is looked up as a plain QWidget, and at most one of the casts below succeeds. A
    // control of some other class leaves this empty and fails the comparison.
    QString shown;
    if (auto* group = qobject_cast<QGroupBox*>(control))
        shown = group->title();
    if (auto* label = qobject_cast<QLabel*>(control))
        shown = label->text();
    if (auto* button = qobject_cast<QPushButton*>(control))
        shown = button->text();
    QCOMPARE(shown, caption);
}

void ReportSettingsTest::savesEveryField() {
    Desk desk;
    // Two values test the limits of what is accepted: " 45 " has spaces around it and must be
    // stored as 45, and the left margin is negative and must stay -76.
    const char* values[][2] = {
        {"标题编辑框", "出生登记簿"},
        {"字体编辑框", "黑体"},
        {"字号编辑框", "70"},
        {"单位编辑框", "桐湾市妇幼保健院"},
        {"字体编辑框1", "楷体"},
        {"字号编辑框1", " 45 "},
        {"字体编辑框2", "仿宋"},
        {"字号编辑框2", "33"},
        {"上边距", "81"},
        {"下边距", "151"},
        {"左边距", "-76"},
        {"右边距", "51"},
    };
    // Not a dialog result, so the check below also fails if the handler was never run.
    int result = -1;
    // Registered before openReportSettings, which hands its dialog to this handler. The handler
    // fills the boxes, queues the OK for the success message, and only then clicks, because the
    // message appears during the click.
    desk.platform.onModal([&](QDialog& dialog) {
        for (const auto& v : values)
            box(dialog, u(v[0]))->setText(u(v[1]));
        desk.platform.answer(ui::Answer::Ok);
        click(dialog, "按钮13");
        result = dialog.result();
        return result;
    });
    reports::openReportSettings(desk.context);
    QCOMPARE(result, int(QDialog::Accepted));
    const auto boxes = desk.platform.boxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, u("修改成功！下次将启用新的设置！请单击打印预览查看效果！"));
    QCOMPARE(boxes[0].title, u("恭喜！"));
    QCOMPARE(boxes[0].icon, u("information"));

    // A fresh read of the store, so a value that reached only the window would fail here.
    const auto s = stored(desk);
    QCOMPARE(s.title, u("出生登记簿"));
    QCOMPARE(s.titleFace, u("黑体"));
    QCOMPARE(s.titleSize, 70);
    QCOMPARE(s.unit, u("桐湾市妇幼保健院"));
    QCOMPARE(s.unitFace, u("楷体"));
    QCOMPARE(s.unitSize, 45);
    QCOMPARE(s.tableFace, u("仿宋"));
    QCOMPARE(s.tableSize, 33);
    QCOMPARE(s.top, 81);
    QCOMPARE(s.bottom, 151);
    QCOMPARE(s.left, -76);
    QCOMPARE(s.right, 51);
    // stored() put back the alias it found, so this is the one left selected when the window
    // closed.
    QCOMPARE(desk.store.currentAlias(), u("sj"));
}

// The title is asked about before the unit, and the first no ends the save: with both empty and no
// to the title, the unit question does not come up.
void ReportSettingsTest::emptyTextQuestions_data() {
    QTest::addColumn<bool>("emptyTitle");
    QTest::addColumn<bool>("emptyUnit");
    QTest::addColumn<QList<int>>("answers");  // to the questions, in turn
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<bool>("saved");
    const QString title = u("您将标题设为空，要保存吗？");
    const QString unit = u("您将单位设为空，要保存吗？");
    // The answers are kept as int so that they fit a QList<int> column; the test turns them back
    // into ui::Answer.
    const int yes = int(ui::Answer::Yes);
    const int no = int(ui::Answer::No);
    QTest::newRow("title, yes") << true << false << QList<int>{yes} << QStringList{title} << true;
    QTest::newRow("title, no") << true << false << QList<int>{no} << QStringList{title} << false;
    QTest::newRow("unit, no") << false << true << QList<int>{no} << QStringList{unit} << false;
    QTest::newRow("both, yes yes")
        << true << true << QList<int>{yes, yes} << QStringList{title, unit} << true;
    QTest::newRow("both, yes no") << true << true << QList<int>{yes, no} << QStringList{title, unit}
                                  << false;
    QTest::newRow("both, no") << true << true << QList<int>{no} << QStringList{title} << false;
}

void ReportSettingsTest::emptyTextQuestions() {
    QFETCH(bool, emptyTitle);
    QFETCH(bool, emptyUnit);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, asked);
    QFETCH(bool, saved);
    Desk desk;
    ReportSettingsWindow window(desk.context);
    // Needed for the last check: a window that was never shown is not visible either, and a
    // refused save would look like a closed window.
    window.show();
    if (emptyTitle)
        box(window, u("标题编辑框"))->clear();
    if (emptyUnit)
        box(window, u("单位编辑框"))->clear();
    // A marker for the save itself. The stored margin reads 99 if the record was written and 80 if
    // it was left alone, whatever became of the texts.
    box(window, u("上边距"))->setText(u("99"));
    for (int a : answers)
        desk.platform.answer(ui::Answer(a));
    // A save raises one more box, the success message, which needs its own answer; hence the extra
    // one in the count below.
    if (saved)
        desk.platform.answer(ui::Answer::Ok);
    click(window, "按钮13");

    const auto boxes = desk.platform.boxes();
    QCOMPARE(boxes.size(), asked.size() + (saved ? 1 : 0));
    for (int i = 0; i < asked.size(); ++i) {
        QCOMPARE(boxes[i].text, asked[i]);
        QCOMPARE(boxes[i].title, u("询问！"));
        QCOMPARE(boxes[i].buttons, u("yesno"));
        QCOMPARE(boxes[i].icon, u("information"));
    }
    const auto s = stored(desk);
    QCOMPARE(s.top, saved ? 99 : 80);
    QCOMPARE(s.title.isEmpty(), saved && emptyTitle);
    QCOMPARE(s.unit.isEmpty(), saved && emptyUnit);
    // A save closes the window; a no leaves it open with the edits still in it.
    QCOMPARE(window.isVisible(), !saved);
}

void ReportSettingsTest::refusesWhatIsNotAWholeNumber_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    // Each of the seven number boxes is tried once, each with another kind of bad text. Some would
    // pass a looser parser: 1e2 is 100, and full-width digits read as 80. The 11-digit value
    // exceeds a 32-bit int, whose largest value is 2147483647. Spaces around a number are
    // accepted, as the save test shows, but not inside one.
    QTest::newRow("fraction") << u("字号编辑框") << u("12.5");
    QTest::newRow("word") << u("字号编辑框1") << u("大");
    QTest::newRow("empty") << u("字号编辑框2") << QString();
    QTest::newRow("exponent") << u("上边距") << u("1e2");
    QTest::newRow("full-width digits") << u("下边距") << u("８０");
    QTest::newRow("too big") << u("左边距") << u("99999999999");
    QTest::newRow("two numbers") << u("右边距") << u("5 0");
}

void ReportSettingsTest::refusesWhatIsNotAWholeNumber() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    Desk desk;
    ReportSettingsWindow window(desk.context);
    window.show();
    // A valid change next to the bad number. If the title still has its old value in the store
    // afterwards, nothing was written before the numbers were checked.
    box(window, u("标题编辑框"))->setText(u("改过的标题"));
    box(window, name)->setText(text);
    desk.platform.answer(ui::Answer::Ok);
    click(window, "按钮13");
    const auto boxes = desk.platform.boxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, u("字号和边距必须是整数！"));
    QCOMPARE(boxes[0].title, u("提示！"));
    QCOMPARE(boxes[0].icon, u("information"));
    QCOMPARE(stored(desk).title, u("请在系统设置里设置"));
    QVERIFY(window.isVisible());
}

void ReportSettingsTest::failedWriteKeepsTheWindowOpen() {
    Desk desk;
    ReportSettingsWindow window(desk.context);
    window.show();
    // 18 Chinese characters, 36 bytes in GBK and 54 in UTF-8. The box accepts the text and the
    // failure comes only on writing, so this reaches a different path from the number check.
    box(window, u("单位编辑框"))->setText(u("一个名字长得远远超过二十个字节的单位"));
    desk.platform.answer(ui::Answer::Ok);
    click(window, "按钮13");
    const auto boxes = desk.platform.boxes();
    QCOMPARE(boxes.size(), 1);
    // Only the start is fixed. The rest gives the reason and must name the field that failed,
    // which the next line checks.
    QVERIFY(boxes[0].text.startsWith(u("修改失败！")));
    QVERIFY2(boxes[0].text.contains(u("单位")), qPrintable(boxes[0].text));
    QCOMPARE(boxes[0].icon, QString());
    QCOMPARE(boxes[0].buttons, u("ok"));
    // The record keeps its old unit, and the window stays open so that the name can be shortened.
    QCOMPARE(stored(desk).unit, u("请在系统设置里设置"));
    QVERIFY(window.isVisible());
}

void ReportSettingsTest::fontDialogFillsTheGroup_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("faceBox");
    QTest::addColumn<QString>("sizeBox");
    // Each button fills the face and size boxes of its own group: button, face box, size box.
    QTest::newRow("title") << u("按钮5") << u("字体编辑框") << u("字号编辑框");
    QTest::newRow("unit") << u("按钮12") << u("字体编辑框1") << u("字号编辑框1");
    QTest::newRow("table") << u("按钮18") << u("字体编辑框2") << u("字号编辑框2");
}

void ReportSettingsTest::fontDialogFillsTheGroup() {
    QFETCH(QString, button);
    QFETCH(QString, faceBox);
    QFETCH(QString, sizeBox);
    Desk desk;
    ReportSettingsWindow window(desk.context);
    auto* b = window.findChild<QPushButton*>(button);

    // Cancelled at first: the dialog's own starting font, 宋体 at 10 points (3.5 mm).
    desk.platform.answerFont(std::nullopt);
    b->click();
    // The boxes start with other sizes for the title and the unit, 60 and 40, so 35 here shows
    // that even a cancelled dialog writes its font into the group.
    QCOMPARE(box(window, faceBox)->text(), u("宋体"));
    QCOMPARE(box(window, sizeBox)->text(), u("35"));

    QFont chosen(u("Noto Serif CJK SC"));
    chosen.setPointSize(18);
    desk.platform.answerFont(chosen);
    b->click();
    QCOMPARE(box(window, faceBox)->text(), u("Noto Serif CJK SC"));
    // Sizes are in tenths of a millimetre: 18 * 25.4 / 72 * 10 = 63.5, rounded up to 64. The 10
    // points above give 35.3, hence 35.
    QCOMPARE(box(window, sizeBox)->text(), u("64"));  // 18 pt = 6.35 mm

    // The next opening starts on the last choice, and a cancel keeps it.
    desk.platform.answerFont(std::nullopt);
    b->click();
    QCOMPARE(box(window, sizeBox)->text(), u("64"));
    QCOMPARE(desk.platform.fontDialogTitles, QList<QString>(3, u("请选择字体")));
    QCOMPARE(desk.platform.fontDialogInitial[0].family(), u("宋体"));
    // Index 2 is the third opening. It starts on the font picked in the second one, while index 0
    // shows the font used before there was a choice.
    QCOMPARE(desk.platform.fontDialogInitial[2].family(), u("Noto Serif CJK SC"));
    QVERIFY(desk.platform.boxes().isEmpty());
}

void ReportSettingsTest::backDropsEdits() {
    Desk desk;
    // Edits the title and leaves by the back button. No answer is queued, because going back must
    // not raise a question or a message.
    desk.platform.onModal([&](QDialog& dialog) {
        box(dialog, u("标题编辑框"))->setText(u("不要保存"));
        click(dialog, "按钮14");
        return dialog.result();
    });
    reports::openReportSettings(desk.context);
    QCOMPARE(stored(desk).title, u("请在系统设置里设置"));
    QCOMPARE(desk.store.currentAlias(), u("sj"));
    QVERIFY(desk.platform.boxes().isEmpty());
}

void ReportSettingsTest::wiredIntoTheMainWindow() {
    Desk desk;
    desk.context.globals.userType = u("管理员");
    record::MainWindow window(desk.context);
    reports::install(desk.context, window);
    desk.store.select(u("sj"));

    QStringList opened;
    // Notes the dialog's name and the alias selected while it is open, then returns Rejected so
    // that nothing is saved.
    const auto openedWindow = [&](QDialog& dialog) {
        opened << dialog.objectName() + u(":") + desk.store.currentAlias();
        return int(QDialog::Rejected);
    };
    // Queued twice because the settings are opened twice below, once from the menu and once from
    // the toolbar.
    desk.platform.onModal(openedWindow);
    desk.platform.onModal(openedWindow);
    int previews = 0;
    // Counts previews without painting a page.
    desk.platform.onPreviewPages([&](QPrinter&, int, const ui::PagePainter&) { ++previews; });
    QAction* menuItem = window.menuItem(u("报表(&B)"), u("参数设置"));
    QVERIFY(menuItem);
    menuItem->trigger();
    // Looks for the two buttons by their text, so their places on the toolbar may change. A place
    // can be without a button, hence the null check. Dispatching goes by index, not through the
    // action.
    for (int i = 0; i < 20; ++i) {
        QAction* button = window.toolbarButton(i);
        if (button && (button->text() == u("报表设置") || button->text() == u("报表打印预览"))) {
            window.dispatchToolbar(i);
        }
    }
    QCOMPARE(opened, (QStringList{u("ReportSettingsWindow:bb"), u("ReportSettingsWindow:bb")}));
    QCOMPARE(previews, 1);
    // Nothing queued is left over, so both dialog handlers were used.
    QVERIFY(desk.platform.scriptDone());
    // Back on the alias selected before the menu was used, although each settings window had
    // switched to bb.
    QCOMPARE(desk.store.currentAlias(), u("sj"));
}

QTEST_MAIN(ReportSettingsTest)
#include "tst_reportsettings.moc"
