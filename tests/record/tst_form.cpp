// The record form: controls and their places, the show rules, the save map, the record list,
// the counter, the clock and the typing limits.

#include "Form.h"

#include "app/Texts.h"
#include "record/Font.h"
#include "record/RecordListModel.h"
#include "record/RecordListView.h"
#include "store/core/Text.h"

#include <QAbstractItemView>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QToolBar>

using desk::Desk;

// Checks the record form from outside: a Desk fixture builds the window over a set of records, a
// test shows or types something, and the widgets' texts, places and states are compared with fixed
// expectations. The table-driven tests come in pairs, where the _data function fills rows and the
// function of the same name runs once per row, reading its columns with QFETCH. Tests that need a
// window build their own Desk, so records and edits do not carry over from one to the next. The
// application font is the exception, being shared by the whole process, and the font test sets it
// back at its end.
class FormTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this slot once, before the first test function, so what desk::env() prepares
    // is there before a Desk is built.
    void initTestCase() { desk::env(); }

    void programFontAndCaptionsFit();
    void controlsAreInPlace_data();
    void controlsAreInPlace();
    void optionLists();

    void showRules_data();
    void showRules();
    void voidLineComesAndGoes();
    void saveMapRoundTrips();

    void listRowsAndRememberedRecord();
    void listPaintsAsStandardCells_data();
    void listPaintsAsStandardCells();
    void counterAndClock_data();
    void counterAndClock();
    void greeting_data();
    void greeting();

    void typingLimits_data();
    void typingLimits();
    void programTextStaysWhole();
};

void FormTest::programFontAndCaptionsFit() {
    // The widths below mean something only with this font. Where it is missing the test is
    // skipped, not failed.
    if (!QFontDatabase::families().contains(QStringLiteral("Noto Serif CJK SC"))) {
        QSKIP("Noto Serif CJK is not installed");
    }
    const QFont before = QApplication::font();
    // The cast relies on QTEST_MAIN creating a QApplication. The font has to be applied before the
    // Desk below is built, so that its widgets are laid out with it.
    record::applyProgramFont(*static_cast<QApplication*>(QCoreApplication::instance()));
    QCOMPARE(QApplication::font().families().value(0), QStringLiteral("Noto Serif CJK SC"));
    QCOMPARE(QApplication::font().pointSize(), 9);
    {
        Desk desk;
        // The long hint goes in before the window is shown, so the widths are measured with it
        // present. processEvents() then lets the pending show and layout work run; sizes read
        // earlier could be provisional.
        desk.window->setHint(QStringLiteral("共有100000条记录！"));
        desk.window->show();
        QApplication::processEvents();
        // Every caption, unit and option is as wide as its text needs.
        for (QLabel* label : desk.form()->findChildren<QLabel*>()) {
            if (label->text().isEmpty())
                continue;
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
        }
        for (QAbstractButton* button : desk.form()->findChildren<QAbstractButton*>()) {
            QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
        }
        // A toolbar narrower than its size hint moves actions into an extension menu, so the
        // window must be at least that wide.
        QVERIFY(desk.window->width() >= desk.window->findChild<QToolBar*>()->sizeHint().width());
        // The record counter of a large file is shown whole.
        desk.window->setStatusPane(0, QStringLiteral(" 记录数：100000/100000"));
        auto* counter = desk.window->statusBar()->findChildren<QLabel*>().value(0);
        // value(0) gives null when the status bar has no label, and the check then fails instead
        // of crashing. Comparing the texts proves that this label is pane 0 before its width is
        // judged.
        QVERIFY(counter && counter->text() == desk.window->statusPane(0));
        QVERIFY(counter->width() >= counter->sizeHint().width());
    }
    // The inner block has already destroyed the Desk, so this change reaches none of its widgets.
    // Later tests compare exact pixel places and should run with the font they would have without
    // this test.
    QApplication::setFont(before);
}

// A place is x, y, width and height relative to the named parent, not to the window. Moving a
// group box therefore leaves these rows valid, while moving a control to another group breaks its
// row.
void FormTest::controlsAreInPlace_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("place");
    QTest::newRow("certificate number") << "出生证编号"
                                        << "分组框6" << QRect(408, 168, 111, 18);
    QTest::newRow("child's name") << "新生儿姓名"
                                  << "分组框4" << QRect(94, 43, 86, 18);
    QTest::newRow("birth time") << "出生时间"
                                << "分组框4" << QRect(382, 43, 138, 18);
    QTest::newRow("mother's id") << "母亲身份证"
                                 << "分组框6" << QRect(216, 41, 115, 18);
    QTest::newRow("father's education") << "组合框4"
                                        << "分组框6" << QRect(450, 63, 72, 20);
    QTest::newRow("blood type") << "血型"
                                << "分组框4" << QRect(436, 66, 56, 20);
    QTest::newRow("sex radios") << "分组框9"
                                << "分组框4" << QRect(225, 35, 80, 26);
    QTest::newRow("place radios") << "分组框11"
                                  << "分组框4" << QRect(94, 142, 262, 25);
    QTest::newRow("category box") << "出生地点分类"
                                  << "分组框4" << QRect(365, 149, 132, 18);
    QTest::newRow("operator line") << "标签1"
                                   << "分组框4" << QRect(244, 17, 272, 18);
    QTest::newRow("void box") << "选择框1"
                              << "分组框4" << QRect(441, 17, 80, 18);
    // Two pixels lower than the window definition, clear of the group's caption.
    QTest::newRow("remarks") << "备注"
                             << "分组框7" << QRect(5, 15, 415, 18);
    QTest::newRow("reissue box") << "选择框2"
                                 << "分组框7" << QRect(431, 11, 95, 19);
    QTest::newRow("issue date") << "签发日期"
                                << "分组框8" << QRect(447, 15, 85, 18);
    // Inside the group's frame lines and below the record count.
    QTest::newRow("record list") << "超级列表框1"
                                 << "分组框1" << QRect(2, 29, 139, 412);
}

void FormTest::controlsAreInPlace() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, place);
    Desk desk;
    // The search goes through the whole window by object name, so a renamed control stops the row
    // here before the pointer is used.
    auto* widget = desk.window->findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->pos(), place.topLeft());
    QCOMPARE(widget->height(), place.height());
    // A checkbox grows when its caption needs more room with the font in use.
    if (qobject_cast<QCheckBox*>(widget)) {
        QVERIFY(widget->width() >= place.width());
    } else {
        QCOMPARE(widget->width(), place.width());
    }
    // No caption of the group overlaps a control it labels.
    const auto labels = widget->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    for (QLabel* label : labels) {
        // A row that tests a label finds that label in the list too, and it would intersect
        // itself. 标签1 is left out because its place runs from x 244 to 515 on the line where the
        // void box starts at 441.
        if (label == widget || label->objectName() == QStringLiteral("标签1"))
            continue;
        // This depends on the row, not on the label: for the void box the loop compares nothing.
        if (name == QStringLiteral("选择框1"))
            continue;
        QVERIFY2(!label->geometry().intersects(widget->geometry()), qPrintable(label->text()));
    }
}

void FormTest::optionLists() {
    Desk desk;
    // Joining the entries with commas lets one comparison cover their number, order and spelling.
    // Spelling matters: the complication list ends in 其他 while both education lists end in 其它, and
    // showRules depends on that difference.
    const auto items = [&](const char* name) {
        QStringList out;
        QComboBox* combo = desk.combo(QString::fromUtf8(name));
        for (int i = 0; i < combo->count(); ++i)
            out << combo->itemText(i);
        return out.join(QLatin1Char(','));
    };
    QCOMPARE(items("分娩方式"), QStringLiteral("自然,臀助产,臀牵引,胎吸,产钳,剖腹产,其他"));
    QCOMPARE(items("组合框2"),
             QStringLiteral("无,子痫,产后出血,滞产,胎盘滞留,子宫破裂,胎膜早破,其他"));
    QCOMPARE(items("组合框3"), QStringLiteral("大学,高中,初中,小学,文盲,其它"));
    QCOMPARE(items("组合框4"), QStringLiteral("大学,高中,初中,小学,文盲,其它"));
    QCOMPARE(items("血型"), QStringLiteral("A型,B型,C型,AB型,O型,未检"));
    QCOMPARE(items("组合框1"), QStringLiteral("头,臀,横"));
}

// "field" is the stored field's name and "control" the widget's object name; they often differ, as
// with 产时并发症 and 组合框2. The expected text is what desk::state() returns: an option's text, the name
// of the chosen radio button, on, off or hidden for a checkbox, or the text of a box.
void FormTest::showRules_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("expected");
    // The record shown before holds the demo values: 自然, 无, 大学, 大学, 头, O型.
    QTest::newRow("delivery, listed") << "分娩方式" << QVariant("剖腹产") << "分娩方式"
                                      << "剖腹产";
    // An unlisted value leaves the combo as the previous record set it: 水中 is no option, so 自然
    // from record 1 stays.
    QTest::newRow("delivery, unlisted keeps") << "分娩方式" << QVariant("水中") << "分娩方式"
                                              << "自然";
    QTest::newRow("delivery, empty keeps") << "分娩方式" << QVariant("") << "分娩方式"
                                           << "自然";
    QTest::newRow("complication 其他") << "产时并发症" << QVariant("其他") << "组合框2"
                                       << "其他";
    // One character decides: this list has 其他 only, so 其它 counts as unlisted and 无 stays. The
    // mother's education rows below show the reverse.
    QTest::newRow("complication 其它 keeps") << "产时并发症" << QVariant("其它") << "组合框2"
                                             << "无";
    QTest::newRow("mother edu 其它") << "母亲文化程度" << QVariant("其它") << "组合框3"
                                     << "其它";
    QTest::newRow("mother edu 其他 keeps") << "母亲文化程度" << QVariant("其他") << "组合框3"
                                           << "大学";
    QTest::newRow("father edu empty keeps") << "父亲文化程度" << QVariant("") << "组合框4"
                                            << "大学";
    QTest::newRow("position unlisted keeps") << "胎方位" << QVariant("斜") << "组合框1"
                                             << "头";
    QTest::newRow("blood listed") << "血型" << QVariant("AB型") << "血型"
                                  << "AB型";
    // Blood type does not keep the old choice. Record 1 shows O型, so getting 未检 proves that an
    // unmatched value is actively replaced.
    QTest::newRow("blood empty 未检") << "血型" << QVariant("") << "血型"
                                      << "未检";
    // The match is case-sensitive; ab型 is not taken for AB型.
    QTest::newRow("blood case differs 未检") << "血型" << QVariant("ab型") << "血型"
                                             << "未检";
    // For radio groups an empty value selects a fixed button, and which one depends on the group:
    // 单选框1 for sex, 有 for malformation, 否 for planned, 单选框3 for health.
    QTest::newRow("sex empty 男") << "性别" << QVariant("") << "分组框9"
                                  << "单选框1";
    QTest::newRow("sex 女") << "性别" << QVariant("女") << "分组框9"
                            << "单选框2";
    QTest::newRow("malformation empty 有") << "畸形" << QVariant("") << "分组框2"
                                           << "有";
    QTest::newRow("malformation 无") << "畸形" << QVariant("无") << "分组框2"
                                     << "无";
    QTest::newRow("planned empty 否") << "计划生育" << QVariant("") << "分组框3"
                                      << "否";
    QTest::newRow("planned 是") << "计划生育" << QVariant("是") << "分组框3"
                                << "是";
    QTest::newRow("health empty 良好") << "健康状况" << QVariant("") << "分组框10"
                                       << "单选框3";
    QTest::newRow("health 一般") << "健康状况" << QVariant("一般") << "分组框10"
                                 << "单选框4";
    QTest::newRow("health 差") << "健康状况" << QVariant("差") << "分组框10"
                               << "单选框5";
    // The expected text has three parts: the chosen radio button, whether the free-text box is
    // shown, and its text. The three listed places hide the box but still fill it; an empty or
    // unlisted place selects 单选框9 and shows the box.
    QTest::newRow("place empty") << "出生地点分类" << QVariant("") << "出生地点分类"
                                 << "单选框9/shown/";
    QTest::newRow("place other text") << "出生地点分类" << QVariant("卫生院") << "出生地点分类"
                                      << "单选框9/shown/卫生院";
    QTest::newRow("place 医院") << "出生地点分类" << QVariant("医院") << "出生地点分类"
                                << "单选框6/hidden/医院";
    QTest::newRow("place 妇幼保健院") << "出生地点分类" << QVariant("妇幼保健院") << "出生地点分类"
                                      << "单选框7/hidden/妇幼保健院";
    QTest::newRow("place 家庭") << "出生地点分类" << QVariant("家庭") << "出生地点分类"
                                << "单选框8/hidden/家庭";
    QTest::newRow("birth time empty value")
        << "出生时间" << QVariant(store::emptyDateTime()) << "出生时间"
        << "";
    // The birth time box stays blank for years before 1900. This row and the next stand on either
    // side of that border, the last day of 1899 and the first of 1900.
    QTest::newRow("birth time 1899")
        << "出生时间" << QVariant(QDateTime(QDate(1899, 12, 31), QTime(10, 0))) << "出生时间"
        << "";
    // At midnight only the date is shown; the next row has a time other than midnight and gets
    // hours and minutes as well.
    QTest::newRow("birth time 1900")
        << "出生时间" << QVariant(QDateTime(QDate(1900, 1, 1), QTime(0, 0))) << "出生时间"
        << "1900-01-01";
    QTest::newRow("birth time with hour")
        << "出生时间" << QVariant(QDateTime(QDate(2004, 3, 7), QTime(8, 5))) << "出生时间"
        << "2004-03-07 08:05";
    // The issue date has no such cut-off: the store's empty value is shown as the date it stands
    // for, 1899-12-30.
    QTest::newRow("issue date empty value")
        << "签发日期" << QVariant(store::emptyDateTime()) << "签发日期"
        << "1899-12-30";
    QTest::newRow("reissue 1") << "补发" << QVariant(1) << "选择框2"
                               << "on";
    // Only 1 ticks the box. This row would fail if the form tested for any non-zero number.
    QTest::newRow("reissue 2") << "补发" << QVariant(2) << "选择框2"
                               << "off";
    QTest::newRow("reissue 0") << "补发" << QVariant(0) << "选择框2"
                               << "off";
    QTest::newRow("identity box") << "母亲身份证号" << QVariant("11010519780520123X")
                                  << "母亲身份证"
                                  << "11010519780520123X";
    QTest::newRow("remarks") << "备注" << QVariant("第二行\n说明") << "备注"
                             << "第二行\n说明";
}

void FormTest::showRules() {
    QFETCH(QString, field);
    QFETCH(QVariant, stored);
    QFETCH(QString, control);
    QFETCH(QString, expected);
    // The two records differ in one field only. Showing record 1 first gives the controls known
    // contents, without which the rows ending in "keeps" would have nothing to keep.
    Desk desk({desk::birth(), desk::birth({{field, stored}})});
    desk.show(1);
    desk.show(2);
    QCOMPARE(desk::state(desk, control), expected);
    // Filling the controls from a record must not count as an edit, so the mode is still empty
    // after two shows.
    QCOMPARE(desk.mode(), QString());
}

void FormTest::voidLineComesAndGoes() {
    Desk desk({desk::birth({{"是否作废", true}, {"该记录操作员", "张三"}}),
               desk::birth({{"该记录操作员", "李四"}})});
    desk.show(1);
    QCOMPARE(desk::state(desk, "标签1"), QStringLiteral("该记录操作员：张三　该记录已作废！"));
    QCOMPARE(desk::state(desk, "选择框1"), QStringLiteral("hidden"));
    // Ticked by hand so that the "off" below proves that showing record 2 clears the box. Without
    // this step a box that was merely never touched would pass too.
    desk.form()->voidBox()->setChecked(true);
    desk.show(2);
    QCOMPARE(desk::state(desk, "标签1"), QStringLiteral("该记录操作员：李四"));
    QCOMPARE(desk::state(desk, "选择框1"), QStringLiteral("off"));
}

void FormTest::saveMapRoundTrips() {
    // Most choices differ from the demo values, such as 产钳 for 自然 and 横 for 头, so a control that
    // fell back to a demo value would be noticed. 卫生院 is not a listed place and takes the
    // free-text path.
    const QVariantList original = desk::birth({
        {"性别", "女"},
        {"出生时间", QDateTime(QDate(2004, 3, 7), QTime(23, 59))},
        {"畸形", "有"},
        {"畸形种类", "唇裂"},
        {"分娩方式", "产钳"},
        {"健康状况", "一般"},
        {"计划生育", "否"},
        {"产时并发症", "其他"},
        {"出生地点分类", "卫生院"},
        {"母亲文化程度", "其它"},
        {"父亲文化程度", "初中"},
        {"签发日期", QDateTime(QDate(2004, 5, 20), QTime(0, 0))},
        {"血型", "AB型"},
        {"胎方位", "横"},
        {"该记录操作员", "张三"},
        {"备注", "一行\n两行"},
        {"补发", 1},
    });
    Desk desk({original});
    desk.show(1);
    // values() goes straight into append() as a list without names, so its order has to be the one
    // the store expects. Two swapped values would appear below as mismatches.
    const QVariantList fromForm = desk.form()->values();
    QVERIFY(desk.store.append(fromForm));
    const auto fields = store::birthRecordFields();
    const auto readAll = [&](int n) {
        // read() works on the current record, so the store is moved first. The helper leaves it on
        // the record it read last.
        desk.store.go(n);
        QVariantList out;
        for (const auto& field : fields)
            out << desk.store.read(field.name);
        return out;
    };
    const QVariantList stored = readAll(1);
    const QVariantList saved = readAll(2);
    for (int i = 0; i < fields.size(); ++i) {
        // The operator is written by the save itself, not taken from the form.
        if (fields[i].name == QStringLiteral("该记录操作员"))
            continue;
        QVERIFY2(saved[i] == stored[i], qPrintable(fields[i].name));
    }
    // Showing the saved copy and reading the form again must give the same list, so repeated
    // saving does not change a record step by step.
    desk.show(2);
    QCOMPARE(desk.form()->values(), fromForm);
}

void FormTest::listRowsAndRememberedRecord() {
    Desk desk({desk::birth(
                   {{"新生儿姓名", "一"}, {"出生时间", QDateTime(QDate(2004, 3, 7), QTime(8, 5))}}),
               desk::birth({{"新生儿姓名", "二"}, {"出生时间", store::emptyDateTime()}}),
               desk::birth({{"新生儿姓名", "三"},
                            {"出生时间", QDateTime(QDate(2010, 11, 23), QTime(0, 0))}}),
               desk::birth({{"新生儿姓名", "四"}}), desk::birth({{"新生儿姓名", "五"}})});
    // Record 3 is neither the first nor the last of five. A refresh that walked the records and
    // stayed at either end would fail the two checks after it.
    desk.show(3);
    desk.window->RefreshRecordList();
    QCOMPARE(desk.store.recordNumber(), 3);
    QCOMPARE(desk.context.globals.rememberedRecord, 3);
    auto* list = desk.form()->list();
    QAbstractItemModel* model = list->model();
    QCOMPARE(model->rowCount(), 5);
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("姓名"));
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("出生时间"));
    QCOMPARE(list->columnWidth(0), 50);
    QCOMPARE(list->columnWidth(1), 72);
    QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("一"));
    // The list shows the date with slashes and drops the time: 08:05 on 7 March 2004 becomes
    // 2004/03/07.
    QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("2004/03/07"));
    // Unlike the birth time box, the list does not blank the empty value; it prints it as a date.
    QCOMPARE(model->index(1, 1).data().toString(), QStringLiteral("1899/12/30"));
    QCOMPARE(model->index(2, 1).data().toString(), QStringLiteral("2010/11/23"));
    QCOMPARE(model->index(4, 0).data().toString(), QStringLiteral("五"));
    // The highlight shows the record the form shows.
    QCOMPARE(list->selectionModel()->selectedRows().value(0).row(), 2);
}

// Qt styles may draw a selected row differently with and without focus, so both states are
// compared.
void FormTest::listPaintsAsStandardCells_data() {
    QTest::addColumn<bool>("listFocused");
    QTest::newRow("form focused") << false;
    QTest::newRow("list focused") << true;
}

// The list paints its cells itself for speed; they look as Qt's own cells: the highlight, a
// name cut with an ellipsis, an empty name, the dates, and names about as wide as their column,
// which are cut or shown whole as Qt's cells cut them.
void FormTest::listPaintsAsStandardCells() {
    QFETCH(bool, listFocused);
    QList<QVariantList> records{
        desk::birth({{"新生儿姓名", "一"}}),
        desk::birth({{"新生儿姓名", "欧阳长长长长名字"},
                     {"出生时间", QDateTime(QDate(2010, 11, 23), QTime(0, 0))}}),
        desk::birth({{"新生儿姓名", ""}}), desk::birth({{"新生儿姓名", "三"}})};
    // Grows a name one character at a time, from 名1 up to nine characters, to pass the column's
    // width in small steps. Each length is also added with a trailing space, which widens the text
    // without visible ink, so a small error in the cutting rule would show.
    QString name = QStringLiteral("名");
    for (const char* more : {"1", "名", "1", "名", "1", "名", "1", "名"}) {
        name += QString::fromUtf8(more);
        records << desk::birth({{"新生儿姓名", name}}) << desk::birth({{"新生儿姓名", name + " "}});
    }
    Desk desk(records);
    desk.window->show();
    // The window has to be on screen before the list can take keyboard focus.
    QVERIFY(QTest::qWaitForWindowExposed(desk.window.get()));
    // Record 2 has the long name, so the highlighted row is also one that is cut.
    desk.show(2);
    auto* list = desk.form()->list();
    if (listFocused) {
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
    }
    // Our image must be taken before the delegate is swapped. Afterwards the same viewport, with
    // the same rows, selection and focus, is painted by Qt's delegate and compared pixel by pixel.
    const QImage ours = list->viewport()->grab().toImage();
    // The view does not take ownership of a delegate; the list passed as parent deletes it.
    list->setItemDelegate(new QStyledItemDelegate(list));
    QCOMPARE(list->viewport()->grab().toImage(), ours);
}

void FormTest::counterAndClock_data() {
    QTest::addColumn<QTime>("now");
    QTest::addColumn<QString>("clock");
    // The hour has no leading zero, while minutes and seconds have two digits: 9:05:07 and, at
    // midnight, 0:00:00. The colons are full-width.
    QTest::newRow("morning") << QTime(9, 5, 7) << " 现在时间：9：05：07";
    QTest::newRow("last second") << QTime(23, 59, 59) << " 现在时间：23：59：59";
    QTest::newRow("midnight") << QTime(0, 0, 0) << " 现在时间：0：00：00";
}

void FormTest::counterAndClock() {
    QFETCH(QTime, now);
    QFETCH(QString, clock);
    Desk desk({desk::birth(), desk::birth(), desk::birth()});
    // The time comes from the fake platform and the tick is called directly, so the test neither
    // waits for a timer nor depends on the real clock.
    desk.platform.setNow(QDateTime(QDate(2003, 12, 13), now));
    desk.window->tickClock();
    QCOMPARE(desk.window->statusPane(2), clock);
    desk.show(2);
    desk.window->ShowRecordCounter();
    // The counter gives the current record before the total: record 2 of 3.
    QCOMPARE(desk.window->statusPane(0), QStringLiteral(" 记录数：2/3"));
}

// Month and day are written without leading zeros, as in 3月3日, and Sunday is 日 rather than a
// number.
void FormTest::greeting_data() {
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("text");
    QTest::newRow("saturday") << QDate(2003, 12, 13)
                              << "        欢迎使用！今天是2003年12月13日星期六";
    QTest::newRow("sunday") << QDate(2003, 12, 14)
                            << "        欢迎使用！今天是2003年12月14日星期日";
    QTest::newRow("wednesday") << QDate(2004, 3, 3) << "        欢迎使用！今天是2004年3月3日星期三";
}

void FormTest::greeting() {
    QFETCH(QDate, date);
    QFETCH(QString, text);
    QCOMPARE(app::dateGreeting(date), text);
}

void FormTest::typingLimits_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("age, three digits") << "母亲年龄"
                                       << "1234"
                                       << "123";
    // An unwanted character is dropped and typing goes on: from 2a6 both digits remain.
    QTest::newRow("age, digits only") << "父亲年龄"
                                      << "2a6"
                                      << "26";
    QTest::newRow("weight, five digits") << "体重"
                                         << "350012"
                                         << "35001";
    QTest::newRow("length, digits only") << "身长"
                                         << "5O1"
                                         << "51";
    // The limit counts GBK bytes, two for a Chinese character. This box holds four, so 四十 fills
    // it. In the next row 4, 周 and 2 make 1+2+1 bytes, and 天 no longer fits.
    QTest::newRow("weeks, Chinese counts two") << "出生孕周"
                                               << "四十二周"
                                               << "四十";
    QTest::newRow("weeks, mixed") << "出生孕周"
                                  << "4周2天"
                                  << "4周2";
    QTest::newRow("malformation kind") << "畸形种类"
                                       << "唇腭裂"
                                       << "唇腭";
    QTest::newRow("birth time, twelve") << "出生时间"
                                        << "2003121321031"
                                        << "200312132103";
    QTest::newRow("identity, eighteen") << "母亲身份证"
                                        << "1101051978052012345"
                                        << "110105197805201234";
    // Nine Chinese characters are 18 bytes; the last two of the eleven typed are refused.
    QTest::newRow("employer, nine Chinese") << "父亲工作单位"
                                            << "桐湾市第一人民医院产科"
                                            << "桐湾市第一人民医院";
    QTest::newRow("signature, ten") << "孕次"
                                    << "陈雨桐陈雨桐"
                                    << "陈雨桐陈雨";
    QTest::newRow("address, unlimited") << "家庭住址"
                                        << "云岫省梧城市石埠镇银行路一百二十三号"
                                        << "云岫省梧城市石埠镇银行路一百二十三号";
    QTest::newRow("limited box refuses non-GBK") << "出生孕周"
                                                 << "4\ud55c2"
                                                 << "42";
}

void FormTest::typingLimits() {
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    Desk desk;
    record::FieldEdit* edit = desk.edit(box);
    // The box is emptied first, so that only the typed text counts towards the limit.
    edit->setValue(QString());
    desk::type(edit, typed);
    QCOMPARE(edit->text(), expected);
}

void FormTest::programTextStaysWhole() {
    Desk desk;
    record::FieldEdit* edit = desk.edit(QStringLiteral("出生时间"));
    // The shown form of a date-time is longer than the 12 typed bytes.
    desk.show(1);
    QCOMPARE(edit->text(), QStringLiteral("2003-12-13 21:03"));
    edit->setCursorPosition(edit->text().size());
    // The text already has 16 characters, over the limit of 12, so one more at the end is refused
    // and nothing is cut.
    desk::type(edit, QStringLiteral("9"));
    QCOMPARE(edit->text(), QStringLiteral("2003-12-13 21:03"));
    // Correcting one digit of it is still possible.
    QTest::keyClick(edit, Qt::Key_Backspace);
    desk::type(edit, QStringLiteral("4"));
    QCOMPARE(edit->text(), QStringLiteral("2003-12-13 21:04"));
    record::FieldEdit* age = desk.edit(QStringLiteral("母亲年龄"));
    // setValue() is not bound by the typing limit: four digits stay here, while typingLimits shows
    // the same box cutting typed 1234 to 123.
    age->setValue(QStringLiteral("1234"));
    QCOMPARE(age->text(), QStringLiteral("1234"));
}

// Supplies main() with the application object that the widgets need. The .moc include must follow
// the class, because Q_OBJECT is used inside a .cpp file.
QTEST_MAIN(FormTest)
#include "tst_form.moc"
