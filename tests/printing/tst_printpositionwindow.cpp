/*
 * Drives the print-position window through its real widgets and checks what it shows, what it
 * saves and which message boxes it raises. Each case builds a window on a fresh Desk, finds
 * controls by object name, and clicks or types into them. A case that expects a message box queues
 * the answer on the desk's platform beforehand, because the box comes up while the click or call
 * is still running. Afterwards the stored settings are read back through the desk. The record
 * alias is a second thread through the cases: "id" is current while the window is open, and "sj"
 * must be current again once it has closed.
 */
#include "Desk.h"
#include "PdfText.h"
#include "printing/PrintPositionWindow.h"
#include "printing/TestSheet.h"
#include "printing/core/RecordingSink.h"
#include "support/TestEnv.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

using printing::PrintPositionWindow;

namespace {

// Looks through all descendants by object name and type. The result is null if either does not
// match, so a control that is renamed or changes class shows up as a null pointer in the callers,
// few of which test for it.
template <typename T>
T* child(QWidget& window, const char* name) {
    return window.findChild<T*>(QString::fromUtf8(name));
}

// Reads the visible text of a control whose class the caller does not know. Push buttons and radio
// buttons share the QAbstractButton branch. Any other class gives "<no text>", so a comparison
// fails with a readable value.
QString textOf(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    return QStringLiteral("<no text>");
}

}  // namespace

// Qt Test runs init() and cleanup() around every data row, not just every test function, so no two
// rows share a Desk.
class TestPrintPositionWindow : public QObject {
    Q_OBJECT
    test::TestEnv env;
    // Declared after env so that it is destroyed first: the desk works in the data folder that env
    // supplies.
    std::unique_ptr<Desk> desk;

    // The pointers belong to the window they were looked up in and are valid only while it lives.
    struct Controls {
        QLineEdit* x;
        QLineEdit* y;
        QRadioButton* landscape;
        QRadioButton* portrait;
        QRadioButton* dotMatrix;
        QRadioButton* inkjet;
    };
    static Controls controls(PrintPositionWindow& w) {
        // Filled by position, so this order must follow the field order of Controls. Swapping two
        // entries of the same type would still compile and would silently test the wrong control.
        return {child<QLineEdit>(w, "编辑框7"),    child<QLineEdit>(w, "编辑框8"),
                child<QRadioButton>(w, "单选框1"), child<QRadioButton>(w, "单选框2"),
                child<QRadioButton>(w, "单选框3"), child<QRadioButton>(w, "单选框4")};
    }

    // Returns the message box if there was exactly one, otherwise a default ShownBox. With none or
    // two shown, the caller's comparison of the text is what fails, so compare the text before
    // fields that may rightly be empty, such as icon.
    test::ShownBox onlyBox() {
        const auto boxes = desk->platform.takeBoxes();
        if (boxes.size() != 1)
            return {};
        return boxes[0];
    }

private slots:
    void init() {
        desk = std::make_unique<Desk>(env.dataRoot());
        QVERIFY(desk->ok);
    }
    // Runs after each row, so a row whose own checks all passed still fails here if the platform
    // does not report its script as done.
    void cleanup() { QVERIFY(desk->platform.scriptDone()); }

    void texts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("分组框23") << "分组框23"
                                  << "打印定位设置";
        QTest::newRow("透明标签60")
            << "透明标签60"
            << "　　如果您觉得打印的位置不对的话，请在这里调整（注：横坐标即为正页的左边要打印的位"
               "置离左纸边的距离，同理，纵坐标即为要打印的位置离主页纸顶边的距离）：";
        QTest::newRow("分组框1") << "分组框1"
                                 << "主页";
        QTest::newRow("透明标签61") << "透明标签61"
                                    << "横坐标：";
        QTest::newRow("透明标签62") << "透明标签62"
                                    << "纵坐标：";
        QTest::newRow("分组框2") << "分组框2"
                                 << "打印方向";
        QTest::newRow("单选框1") << "单选框1"
                                 << "横向";
        QTest::newRow("单选框2") << "单选框2"
                                 << "纵向";
        QTest::newRow("标签1") << "标签1"
                               << "注：证卡打印机刚好相反！";
        QTest::newRow("分组框3") << "分组框3"
                                 << "打印机类型";
        QTest::newRow("单选框3") << "单选框3"
                                 << "针式";
        QTest::newRow("单选框4") << "单选框4"
                                 << "喷墨/激光型";
        QTest::newRow("标签2") << "标签2"
                               << "注：如果选择错误可能会出现打印缩版或者打印不出来等情况！";
        QTest::newRow("按钮4") << "按钮4"
                               << "修　改";
        QTest::newRow("按钮16") << "按钮16"
                                << "还原默认";
        QTest::newRow("按钮3") << "按钮3"
                               << "返　回";
        QTest::newRow("分组框4") << "分组框4"
                                 << "纸张";
        QTest::newRow("按钮17") << "按钮17"
                                << "打印测试页";
        QTest::newRow("标签3") << "标签3"
                               << "注：坐标以0.1毫米为单位（如横坐标626即离左纸边62.6毫米），"
                                  "打印机、PDF文件、预览和测试页都一样。";
    }

    // The paper list follows the orientation; the chosen paper is saved with the settings.
    void paper_data() {
        // The counts depend on the list order A4, B4, A3, custom. A paper inserted between them
        // shifts these numbers, and also the three presses in customPaperNeedsItsSize() and the
        // single ones in olderSettingsFile() and testSheet().
        QTest::addColumn<int>("downs");  // arrow-down presses in the paper list from A4
        // Width and height stay empty for a listed paper, and paper() then skips the size boxes.
        // Only the custom row types them, as whole millimetres.
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("stored");
        QTest::newRow("B4") << 1 << ""
                            << ""
                            << "B4 横向（353×250毫米）"
                            << "B4";
        QTest::newRow("A3") << 2 << ""
                            << ""
                            << "A3 横向（420×297毫米）"
                            << "A3";
        QTest::newRow("custom") << 3 << "330"
                                << "230"
                                << "自定义 横向（330×230毫米）"
                                << "自定义";
    }
    void paper() {
        QFETCH(int, downs);
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(QString, caption);
        QFETCH(QString, stored);
        PrintPositionWindow window(desk->context);
        auto* list = child<QComboBox>(window, "组合框1");
        QVERIFY(list);
        QCOMPARE(list->currentText(), QStringLiteral("A4 横向（297×210毫米）"));
        // The size boxes are closed to input while a listed paper is chosen; picking the custom
        // entry has to enable them, which is checked before anything is typed.
        QVERIFY(!child<QLineEdit>(window, "编辑框9")->isEnabled());
        for (int i = 0; i < downs; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        if (!width.isEmpty()) {
            auto* w = child<QLineEdit>(window, "编辑框9");
            auto* h = child<QLineEdit>(window, "编辑框10");
            QVERIFY(w->isEnabled());
            // Both boxes are emptied first because key clicks insert into the existing text:
            // typing 330 after a leftover number would give a longer one.
            w->clear();
            h->clear();
            QTest::keyClicks(w, width);
            QTest::keyClicks(h, height);
        }
        // For the custom row this shows that the caption follows the typing: 330 and 230 appear in
        // "自定义 横向（330×230毫米）" before anything is saved.
        QCOMPARE(list->currentText(), caption);
        // Switching the orientation there and back rewrites the captions in the list. The stored
        // paper checked below shows that the selection survives this.
        controls(window).portrait->click();
        QVERIFY(list->currentText().contains(QStringLiteral("纵向")));
        controls(window).landscape->click();
        desk->platform.answer(ui::Answer::Ok);
        QTest::mouseClick(child<QPushButton>(window, "按钮4"), Qt::LeftButton);
        QCOMPARE(onlyBox().text, QStringLiteral("修改成功!下次将启用新的设定!"));
        // Only the bare paper name is stored, without the orientation and size that the caption
        // adds: "B4 横向（353×250毫米）" is saved as "B4".
        QCOMPARE(desk->printSetting("纸张").toString(), stored);
        if (!width.isEmpty()) {
            QCOMPARE(desk->printSetting("纸宽").toString(), width);
            QCOMPARE(desk->printSetting("纸高").toString(), height);
        }
    }

    void customPaperNeedsItsSize() {
        PrintPositionWindow window(desk->context);
        auto* list = child<QComboBox>(window, "组合框1");
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        // One missing number is enough to refuse the save; the height box is left as it was.
        child<QLineEdit>(window, "编辑框9")->clear();
        desk->platform.answer(ui::Answer::Ok);
        QTest::mouseClick(child<QPushButton>(window, "按钮4"), Qt::LeftButton);
        const auto box = onlyBox();
        QCOMPARE(box.text, QStringLiteral("请填写自定义纸张的宽和高（毫米）！"));
        QCOMPARE(box.title, QStringLiteral("提示！"));
        // The refused save must leave the stored paper alone, although the list already stands on
        // the custom entry.
        QCOMPARE(desk->printSetting("纸张").toString(), QStringLiteral("A4"));
        // This case never calls show(), so the check rests on result() still being 0, which is
        // QDialog::Rejected. An accepted dialog would return 1 and fail.
        QVERIFY(window.isVisible() || !window.result());
    }

    // A print-settings file from before the paper choice opens as A4 and takes a paper.
    void olderSettingsFile() {
        const QString path = desk->records.pathOf(QStringLiteral("id"));
        // The table is closed before its file is deleted and rebuilt, so the desk does not keep
        // using the old one.
        desk->records.close(QStringLiteral("id"));
        QVERIFY(QFile::remove(path));
        // Takes just the leading fields of today's list, which works as long as newer fields are
        // added behind them.
        const store::FieldList older =
            store::printSettingsFields().mid(0, store::kPrintSettingsFieldsBeforePaper);
        QVERIFY(desk->records.create(path, older));
        QVERIFY(desk->records.open(path));
        // The values go in by field order. The first is the horizontal coordinate, which is why
        // the window shows 300 below; a new field among the leading ones would shift them.
        QVERIFY(desk->records.append({QStringLiteral("300"), QStringLiteral("400"), 1, 1, 1}));
        // Puts "sj" back as the current table before the window opens, so that the last check of
        // this case can tell whether the window returns to it.
        desk->records.select(QStringLiteral("sj"));
        {
            // The inner block destroys the window before the record file is examined from outside.
            PrintPositionWindow window(desk->context);
            QCOMPARE(child<QComboBox>(window, "组合框1")->currentText(),
                     QStringLiteral("A4 横向（297×210毫米）"));
            QCOMPARE(controls(window).x->text(), QStringLiteral("300"));
            QTest::keyClick(child<QComboBox>(window, "组合框1"), Qt::Key_Down);
            desk->platform.answer(ui::Answer::Ok);
            QTest::mouseClick(child<QPushButton>(window, "按钮4"), Qt::LeftButton);
            QCOMPARE(onlyBox().text, QStringLiteral("修改成功!下次将启用新的设定!"));
        }
        QString why;
        // The file was created with the short field list but must now match the full one, so it
        // has been extended on the way. The checks below show that the old record's 300 and dyxz
        // of 1 came through along with the new paper.
        QVERIFY2(store::checkRecordFile(path, store::printSettingsFields(), &why), qPrintable(why));
        QCOMPARE(desk->printSetting("纸张").toString(), QStringLiteral("B4"));
        QCOMPARE(desk->printSetting("横坐标").toString(), QStringLiteral("300"));
        QCOMPARE(desk->printSetting("dyxz").toInt(), 1);
        QCOMPARE(desk->records.currentAlias(), QStringLiteral("sj"));
    }

    // The test sheet puts a labelled box at every place of the layout, within 0.1 mm.
    void testSheet() {
        const QString pdf = env.root() + QStringLiteral("/sheet.pdf");
        PrintPositionWindow window(desk->context);
        printing::PrinterSinkOptions options;
        // With a PDF path set, the sheet goes to a file that can be read back and measured.
        options.pdfPath = pdf;
        window.setTestSheetOptions(options);
        controls(window).x->setText(QStringLiteral("220"));
        controls(window).y->setText(QStringLiteral("240"));
        QTest::keyClick(child<QComboBox>(window, "组合框1"), Qt::Key_Down);  // B4
        // Nothing has been saved at this point, so the sheet has to be drawn from what the window
        // currently holds: origin 220 and 240 on B4.
        QTest::mouseClick(child<QPushButton>(window, "按钮17"), Qt::LeftButton);

        const auto page = readPdfPage(pdf);
        QVERIFY(page);
        QCOMPARE(qRound(page->size.width()), 353);
        QCOMPARE(qRound(page->size.height()), 250);
        // The expected places are computed from the same origin that was typed into the window.
        // Changing one pair of numbers without the other makes every place miss.
        printing::PrintSettings settings;
        settings.x = 220;
        settings.y = 240;
        const QList<printing::RecordedWrite> places = printing::layoutPlaces(settings);
        // Every branch: both sex boxes, three health boxes, four birth-place places, 36 digits.
        QVERIFY(places.size() > 100);
        for (const printing::RecordedWrite& place : places) {
            bool found = false;
            // A label may occur more than once on the page, so one occurrence in the right spot is
            // enough. Places are in tenths of a millimetre and PDF boxes in millimetres: a place
            // at x 220 must have its word's left edge between 21.9 and 22.1.
            for (const PdfWord& w : page->find(printing::testSheetLabel(place))) {
                found = found || (std::fabs(w.box.left() - place.x / 10.0) <= 0.1 &&
                                  std::fabs(w.box.top() - place.y / 10.0) <= 0.1);
            }
            // On a miss, logs the words within 3 mm of the expected height, so the output shows
            // whether the label is shifted or absent.
            if (!found) {
                for (const PdfWord& w : page->words) {
                    if (std::fabs(w.box.top() - place.y / 10.0) < 3)
                        qInfo() << w.text << w.box;
                }
            }
            QVERIFY2(found, qPrintable(place.part + QLatin1Char(' ') + place.field));
        }
        QVERIFY(page->text.contains(QStringLiteral("原点（横坐标220，纵坐标240）")));
    }
    void texts() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        PrintPositionWindow window(desk->context);
        QCOMPARE(window.windowTitle(), QStringLiteral("打印定位设置"));
        QCOMPARE(window.objectName(), QStringLiteral("PrintPositionWindow"));
        auto* control = window.findChild<QWidget*>(name);
        QVERIFY(control);
        QCOMPARE(textOf(control), text);
        // Everything sits inside the outer group box.
        QVERIFY(child<QGroupBox>(window, "分组框23")->isAncestorOf(control) ||
                name == QStringLiteral("分组框23"));
    }

    void opening_data() {
        QTest::addColumn<QVariantHash>("stored");
        QTest::addColumn<QString>("x");
        QTest::addColumn<QString>("y");
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<bool>("inkjet");
        // An empty hash means that opening() writes nothing, so this row pins the values a new
        // desk starts with.
        QTest::newRow("new data") << QVariantHash{} << "626"
                                  << "1060" << true << true;
        // yy holds the orientation and 补发 the printer type; 0 stands for portrait and for
        // dot-matrix. The stored "-15.5" is shown unchanged, although typing could not produce it.
        QTest::newRow("portrait dot-matrix")
            << QVariantHash{{"横坐标", "220"}, {"纵坐标", "-15.5"}, {"yy", 0}, {"补发", 0}} << "220"
            << "-15.5" << false << false;
        // Values other than 0 and 1 fall to the same side as 0: yy 2 opens as portrait and 补发 10
        // as dot-matrix. An empty coordinate stays empty, while the one not set here keeps its
        // 1060.
        QTest::newRow("odd values") << QVariantHash{{"横坐标", ""}, {"yy", 2}, {"补发", 10}} << ""
                                    << "1060" << false << false;
    }
    void opening() {
        QFETCH(QVariantHash, stored);
        QFETCH(QString, x);
        QFETCH(QString, y);
        QFETCH(bool, landscape);
        QFETCH(bool, inkjet);
        // Must come before the window is built, since the controls are checked straight after
        // construction.
        if (!stored.isEmpty())
            QVERIFY(desk->setPrintSettings(stored));
        PrintPositionWindow window(desk->context);
        const Controls c = controls(window);
        QCOMPARE(desk->records.currentAlias(), QStringLiteral("id"));
        QCOMPARE(c.x->text(), x);
        QCOMPARE(c.y->text(), y);
        QCOMPARE(c.landscape->isChecked(), landscape);
        QCOMPARE(c.portrait->isChecked(), !landscape);
        QCOMPARE(c.inkjet->isChecked(), inkjet);
        QCOMPARE(c.dotMatrix->isChecked(), !inkjet);
    }

    // Both values of dyxz are tried because saving must carry it through unchanged, whichever it
    // was.
    void save_data() {
        QTest::addColumn<int>("dyxz");
        QTest::newRow("before the first print") << 0;
        QTest::newRow("after calibration") << 1;
    }
    void save() {
        QFETCH(int, dyxz);
        QVERIFY(desk->setPrintSettings({{"dyxz", dyxz}}));
        PrintPositionWindow window(desk->context);
        const Controls c = controls(window);
        c.x->setText(QStringLiteral("300"));
        // An empty coordinate is accepted and stored as empty; unlike the custom paper size, it
        // does not stop the save.
        c.y->setText(QString());
        c.portrait->setChecked(true);
        c.dotMatrix->setChecked(true);
        desk->platform.answer(ui::Answer::Ok);
        QTest::mouseClick(child<QPushButton>(window, "按钮4"), Qt::LeftButton);

        const auto box = onlyBox();
        QCOMPARE(box.text, QStringLiteral("修改成功!下次将启用新的设定!"));
        QCOMPARE(box.title, QStringLiteral("恭喜!"));
        QCOMPARE(box.icon, QStringLiteral("information"));
        QCOMPARE(window.result(), int(QDialog::Accepted));
        QCOMPARE(desk->records.currentAlias(), QStringLiteral("sj"));
        QCOMPARE(desk->printSetting("横坐标").toString(), QStringLiteral("300"));
        QCOMPARE(desk->printSetting("纵坐标").toString(), QString());
        QCOMPARE(desk->printSetting("yy").toInt(), 0);
        QCOMPARE(desk->printSetting("补发").toInt(), 0);
        QCOMPARE(desk->printSetting("dyxz").toInt(), dyxz);
    }

    void saveRefused() {
        PrintPositionWindow window(desk->context);
        window.show();
        const Controls c = controls(window);
        // setText() skips the input filter that typed keys go through, so this 21-digit value
        // reaches the save itself.
        c.x->setText(QStringLiteral("123456789012345678901"));  // wider than the field
        c.portrait->setChecked(true);
        desk->platform.answer(ui::Answer::Ok);
        window.saveSettings();

        const auto box = onlyBox();
        QCOMPARE(box.text, QStringLiteral("修改失败!请重启后再输入!"));
        QCOMPARE(box.title, ui::programCaption());
        QCOMPARE(box.icon, QString());
        QCOMPARE(box.buttons, QStringLiteral("ok"));
        // After a failed save the window stays open with the entries intact, and "id" therefore
        // remains the current table.
        QVERIFY(window.isVisible());
        QCOMPARE(c.x->text(), QStringLiteral("123456789012345678901"));
        QVERIFY(c.portrait->isChecked());
        QCOMPARE(desk->records.currentAlias(), QStringLiteral("id"));
        QCOMPARE(desk->printSetting("横坐标").toString(), QStringLiteral("626"));
        // Portrait was chosen, yet yy is still 1: one value that does not fit keeps the whole
        // record from changing, not just its own field.
        QCOMPARE(desk->printSetting("yy").toInt(), 1);
    }

    void restoreThenBack() {
        // The stored choices are the reverse of those made in the window below, so a restore that
        // also wrote the radio buttons would be noticed at the end.
        QVERIFY(desk->setPrintSettings({{"yy", 0}, {"补发", 1}}));
        PrintPositionWindow window(desk->context);
        window.show();
        const Controls c = controls(window);
        c.x->setText(QStringLiteral("999"));
        c.landscape->setChecked(true);
        c.dotMatrix->setChecked(true);
        desk->platform.answer(ui::Answer::Ok);
        QTest::mouseClick(child<QPushButton>(window, "按钮16"), Qt::LeftButton);

        const auto box = onlyBox();
        QCOMPARE(box.text, QStringLiteral("还原默认成功!"));
        QCOMPARE(box.title, QStringLiteral("恭喜!"));
        QCOMPARE(box.icon, QStringLiteral("information"));
        // Restoring replaces only the two coordinates on screen, overwriting the unsaved 999. The
        // radio buttons keep what the user picked.
        QCOMPARE(c.x->text(), QStringLiteral("220"));
        QCOMPARE(c.y->text(), QStringLiteral("240"));
        QVERIFY(c.landscape->isChecked());
        QVERIFY(c.dotMatrix->isChecked());
        QVERIFY(window.isVisible());

        QTest::mouseClick(child<QPushButton>(window, "按钮3"), Qt::LeftButton);
        QVERIFY(!window.isVisible());
        QCOMPARE(window.result(), int(QDialog::Rejected));
        QCOMPARE(desk->records.currentAlias(), QStringLiteral("sj"));
        // The restored origin was written at once, so leaving by the back button does not undo it.
        // The unsaved radio choices are dropped: yy stays 0 and 补发 stays 1.
        QCOMPARE(desk->printSetting("横坐标").toString(), QStringLiteral("220"));
        QCOMPARE(desk->printSetting("纵坐标").toString(), QStringLiteral("240"));
        QCOMPARE(desk->printSetting("yy").toInt(), 0);
        QCOMPARE(desk->printSetting("补发").toInt(), 1);
    }

    void restoreRefused() {
        PrintPositionWindow window(desk->context);
        const Controls c = controls(window);
        c.x->setText(QStringLiteral("5"));
        // With the settings table closed the restore has nowhere to write, which forces the
        // failure path.
        desk->records.close(QStringLiteral("id"));  // the file is gone from under the window
        desk->platform.answer(ui::Answer::Ok);
        window.restoreDefaultOrigin();
        const auto box = onlyBox();
        QCOMPARE(box.text, QStringLiteral("还原默认失败，请手动设横为220，纵为240!"));
        QCOMPARE(box.title, ui::programCaption());
        QCOMPARE(box.icon, QString());
        // The box is changed only when the restore succeeds; here the user's 5 stays, and the
        // message gives the numbers to enter by hand.
        QCOMPARE(c.x->text(), QStringLiteral("5"));
    }

    void closing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("返　回") << "back";
        QTest::newRow("window closed") << "close";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("destroyed while open") << "destroy";
    }
    void closing() {
        QFETCH(QString, how);
        {
            PrintPositionWindow window(desk->context);
            window.show();
            const Controls c = controls(window);
            c.x->setText(QStringLiteral("1"));
            if (how == QStringLiteral("back")) {
                QTest::mouseClick(child<QPushButton>(window, "按钮3"), Qt::LeftButton);
            } else if (how == QStringLiteral("close")) {
                window.close();
            } else if (how == QStringLiteral("escape")) {
                QTest::keyClick(&window, Qt::Key_Escape);
            }
            // The "destroy" row matches no branch above, so its window is still open here and goes
            // away only at the end of the block.
            if (how != QStringLiteral("destroy")) {
                QVERIFY(!window.isVisible());
                QCOMPARE(desk->records.currentAlias(), QStringLiteral("sj"));
            }
        }
        // Checked outside the block so that it covers the destroyed window too: its destructor has
        // to give "sj" back. The unsaved 1 must not have replaced 626.
        QCOMPARE(desk->records.currentAlias(), QStringLiteral("sj"));
        QCOMPARE(desk->printSetting("横坐标").toString(), QStringLiteral("626"));
    }

    void wholeNumbersOnly() {
        PrintPositionWindow window(desk->context);
        const Controls c = controls(window);
        for (QLineEdit* box : {c.x, c.y}) {
            box->clear();
            // Real key events are needed, because only typed input is filtered. Each rejected
            // character is dropped on its own and typing goes on, so the letter, minus, point and
            // space vanish and 12345 remains.
            QTest::keyClicks(box, QStringLiteral("1a2-3.4 5"));
            QCOMPARE(box->text(), QStringLiteral("12345"));
        }
    }

    void modalFromMenu() {
        // Opened through the platform; "sj" is current again afterwards.
        bool sawSettings = false;
        // The handler stands in for the user while the window is modal. It notes the state seen
        // from inside, then rejects the window. sawSettings starts as false, so the case also
        // fails if the handler is never called.
        desk->platform.onModal([&](QDialog& window) {
            sawSettings = desk->records.currentAlias() == QStringLiteral("id") &&
                          window.windowTitle() == QStringLiteral("打印定位设置");
            window.reject();
            return int(QDialog::Rejected);
        });
        printing::openPrintPositionWindow(desk->context, nullptr);
        QVERIFY(sawSettings);
        QCOMPARE(desk->records.currentAlias(), QStringLiteral("sj"));
    }
};

// Supplies main() with the QApplication that widgets need. The .moc include below it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestPrintPositionWindow)
#include "tst_printpositionwindow.moc"
