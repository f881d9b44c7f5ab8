/*
 * Runs the whole print command on a Desk with a form of two identity boxes, and checks what
 * reaches the sink, which boxes were shown and what was stored. Questions come in a fixed order:
 * the first-print prompt while dyxz is 0, then the fit question if a text leaves the paper, then
 * the job itself. Tests queue their answers in that order before they call print(). The table that
 * was current before the command, be it sj, cx or mr, must be current again after it.
 */
#include "Desk.h"
#include "printing/PrintJob.h"
#include "printing/core/RecordingSink.h"
#include "support/TestEnv.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QtTest>

using printing::RecordedWrite;
using printing::RecordingSink;

namespace {

// The form as the job sees it: the two identity boxes.
struct Form {
    // Must stay the first member, because the boxes below are made with it as their parent during
    // initialisation. It also deletes them, so the raw pointers need no cleanup.
    QWidget widget;
    QLineEdit* mother = new QLineEdit(&widget);
    QLineEdit* father = new QLineEdit(&widget);
    Form() {
        // The job finds the boxes by these object names, which are the ones the main window uses.
        mother->setObjectName(QStringLiteral("母亲身份证"));
        father->setObjectName(QStringLiteral("父亲身份证"));
    }
};

const QString kPrompt = QStringLiteral(
    "首次打印为避免打印出废证，请先用普通纸试好打印的准确位置，如有偏移请在\r\n系统设置里调整好！"
    "要调整吗？如果已调整请按否！");

QString valueAt(const QList<RecordedWrite>& writes, int x, int y) {
    for (const auto& w : writes) {
        if (w.x == x && w.y == y)
            return w.values.join(QString());
    }
    return QStringLiteral("<none>");
}

}  // namespace

class TestPrintJob : public QObject {
    Q_OBJECT
    test::TestEnv env;
    // Made anew by init() for each test function and each data row, as are the form and the
    // recorder, so recorded writes and the job count start fresh.
    std::unique_ptr<Desk> desk;
    std::unique_ptr<Form> form;
    // Points into sinkStore. The jobs of one test write into the same recorder one after the
    // other, so starts() grows with repeated prints.
    RecordingSink* sink = nullptr;
    std::unique_ptr<RecordingSink> sinkStore;
    // Counts requests for a sink, which is not the same as finished jobs: a job that the printer
    // refuses has asked for its sink too.
    int jobs = 0;

    // Hands each job a new ForwardingSink to own. The recorder behind it outlives the job and can
    // be read afterwards.
    void print() {
        printing::PrintCertificate(desk->context, form->widget, [this](const auto&) {
            ++jobs;
            return std::make_unique<ForwardingSink>(*sink);
        });
    }

private slots:
    void init() {
        desk = std::make_unique<Desk>(env.dataRoot());
        QVERIFY(desk->ok);
        form = std::make_unique<Form>();
        sinkStore = std::make_unique<RecordingSink>();
        sink = sinkStore.get();
        jobs = 0;
        // The demo record fits B4 at the first origin; the fit check has its own test.
        QVERIFY(desk->setPrintSettings({{"纸张", "B4"}}));
    }
    // Runs after each test and data row, so a leftover answer or handler is caught without a check
    // in the test itself.
    void cleanup() { QVERIFY(desk->platform.scriptDone()); }

    void firstPrintPrompt() {
        // Yes opens the position window and prints nothing; the prompt stays due.
        QString opened;
        // The answer and the handler below serve one print() together: Yes closes the prompt, and
        // only then does the position window open.
        desk->platform.answer(ui::Answer::Yes);
        desk->platform.onModal([&](QDialog& window) {
            opened = window.objectName();
            return 0;
        });
        print();
        QCOMPARE(opened, QStringLiteral("PrintPositionWindow"));
        QCOMPARE(jobs, 0);
        QCOMPARE(desk->printSetting("dyxz").toInt(), 0);
        QCOMPARE(desk->records.currentAlias(), QStringLiteral("sj"));
        // takeBoxes() also empties the list, so the box counts after the next prints start from
        // zero.
        auto boxes = desk->platform.takeBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, kPrompt);
        QCOMPARE(boxes[0].title, QStringLiteral("提示！"));
        QCOMPARE(boxes[0].icon, QStringLiteral("information"));
        QCOMPARE(boxes[0].buttons, QStringLiteral("yesno"));

        // No confirms the calibration and prints.
        desk->platform.answer(ui::Answer::No);
        print();
        QCOMPARE(desk->platform.takeBoxes().size(), 1);
        QCOMPARE(jobs, 1);
        QVERIFY(sink->ended());
        QCOMPARE(desk->printSetting("dyxz").toInt(), 1);
        // Storing the flag must leave the origin beside it alone; 626 is the x of a new file.
        QCOMPARE(desk->printSetting("横坐标").toString(), QStringLiteral("626"));
        QCOMPARE(desk->records.currentAlias(), QStringLiteral("sj"));

        // From now on no prompt.
        print();
        QVERIFY(desk->platform.boxes().isEmpty());
        QCOMPARE(jobs, 2);
    }

    // The calibration counts as confirmed only by a certificate that really printed.
    void firstPrintNeedsAPrint_data() {
        QTest::addColumn<bool>("printerStarts");
        QTest::addColumn<QString>("paper");  // A4: the fit question comes, answered No
        QTest::newRow("printer refuses the job") << false << "B4";
        QTest::newRow("not printed after the fit question") << true << "A4";
    }
    void firstPrintNeedsAPrint() {
        QFETCH(bool, printerStarts);
        QFETCH(QString, paper);
        // Replaces the B4 set by init(). On A4 the default origin pushes the second counterfoil
        // over the right edge, which brings up the fit question.
        QVERIFY(desk->setPrintSettings({{"纸张", paper}}));
        // With false the sink refuses at start(), when the prompt has already been answered with
        // No. The flag must stay 0 all the same.
        sink->setStartResult(printerStarts);
        desk->platform.answer(ui::Answer::No);  // calibrated already
        if (paper == QStringLiteral("A4"))
            desk->platform.answer(ui::Answer::No);  // do not print what falls off
        print();
        QVERIFY(!sink->ended());
        QCOMPARE(desk->printSetting("dyxz").toInt(), 0);
        // The prompt comes first in both rows; the A4 row has the fit question as a second box.
        QCOMPARE(desk->platform.takeBoxes().first().text, kPrompt);
        QCOMPARE(desk->records.currentAlias(), QStringLiteral("sj"));
    }

    void origin_data() {
        // The origin is given as text, so that a row can hold an empty or a non-numeric value.
        QTest::addColumn<QString>("x");
        QTest::addColumn<QString>("y");
        QTest::addColumn<bool>("prints");
        QTest::addColumn<QPoint>("nameAt");  // where the child's name lands on the main page
        QTest::addColumn<bool>("fits");      // on the paper (else printed after the question)
        QTest::newRow("new file") << "626"
                                  << "1060" << true << QPoint(636, 1080) << true;
        // Fractions are cut off toward zero: 220.9 gives 220 and -15.5 gives -15, so the name
        // lands at 220 + 10 = 230 and -15 + 20 = 5. Rounding to 221 or going down to -16 would
        // miss that point. The negative y lifts part of the sheet off the paper, hence the fit
        // question.
        QTest::newRow("fractions") << "220.9"
                                   << "-15.5" << true << QPoint(230, 5) << false;
        // An unusable origin stops the command before it asks for a sink. In these two rows nameAt
        // is not used, and fits is true only to keep the Yes from being queued.
        QTest::newRow("empty x") << ""
                                 << "240" << false << QPoint() << true;
        QTest::newRow("letters in y") << "220"
                                      << "abc" << false << QPoint() << true;
    }
    void origin() {
        QFETCH(QString, x);
        QFETCH(QString, y);
        QFETCH(bool, prints);
        QFETCH(QPoint, nameAt);
        QFETCH(bool, fits);
        QVERIFY(desk->setPrintSettings({{"横坐标", x}, {"纵坐标", y}, {"dyxz", 1}}));
        if (!prints)
            desk->platform.answer(ui::Answer::Ok);
        if (!fits) {
            desk->platform.answer(ui::Answer::Yes);
            print();
            // Taking the box here also leaves the list empty for the check after the print, which
            // allows no second box.
            QCOMPARE(desk->platform.takeBoxes()[0].title, QStringLiteral("询问！"));
        } else {
            print();
        }
        QCOMPARE(jobs, prints ? 1 : 0);
        QCOMPARE(desk->records.currentAlias(), QStringLiteral("sj"));
        if (prints) {
            QVERIFY(desk->platform.boxes().isEmpty());
            QCOMPARE(valueAt(sink->writes(), nameAt.x(), nameAt.y()), QStringLiteral("示范一"));
        } else {
            const auto boxes = desk->platform.takeBoxes();
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes[0].text, QStringLiteral("打印位置设置有误，请在定位设置里重新设置！"));
            QCOMPARE(boxes[0].title, QStringLiteral("提示！"));
            QCOMPARE(boxes[0].icon, QStringLiteral("information"));
        }
    }

    void printerOptions_data() {
        QTest::addColumn<int>("yy");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("code");
        // Kind 1 reaches the sink as code 10, and kind 0 in the next row as code 1.
        QTest::newRow("横向 喷墨/激光型") << 1 << 1 << 1 << 10;
        QTest::newRow("纵向 针式") << 0 << 0 << 0 << 1;
    }
    void printerOptions() {
        QFETCH(int, yy);
        QFETCH(int, kind);
        QFETCH(int, orientation);
        QFETCH(int, code);
        // The printer kind is stored under the name 补发. Do not confuse it with the reissue field
        // of the certificate's values.
        QVERIFY(desk->setPrintSettings({{"yy", yy}, {"补发", kind}, {"dyxz", 1}}));
        if (yy != 1)
            desk->platform.answer(ui::Answer::Yes);  // the sheet is wider than B4 upright
        print();
        desk->platform.takeBoxes();
        QCOMPARE(sink->starts().size(), 1);
        QCOMPARE(sink->starts()[0].orientation, orientation);
        QCOMPARE(sink->starts()[0].kindCode, code);
        QCOMPARE(sink->title(), QStringLiteral("正在打印示范一的出生医学证明！"));
    }

    void recordAndForm() {
        // A second record, current; the form's boxes hold something else than it stores.
        QVariantList row = store::demoRecord(QDate(2004, 3, 6));
        // Entry 1 is the child's name and entry 24 the mother's stored identity number. The latter
        // differs from the text in the form's box, so the print shows which of the two was used.
        row[1] = QStringLiteral("第二名");
        row[24] = QStringLiteral("220101199001010021");
        QVERIFY(desk->records.append(row));
        QVERIFY(desk->setPrintSettings({{"dyxz", 1}}));
        form->mother->setText(QStringLiteral("110101780202001"));
        form->father->setText(QStringLiteral("ABCDEFGHIJKLMNOPQR"));
        print();
        const auto& w = sink->writes();
        QCOMPARE(valueAt(w, 636, 1080), QStringLiteral("第二名"));
        // Digit n stands at origin + 35 * n. The mother's number has 15 digits, and its last one,
        // a 1, belongs at 626 + 525 = 1151.
        QCOMPARE(valueAt(w, 626 + 35 * 15, 1060 + 367), QStringLiteral("1"));
        QCOMPARE(valueAt(w, 626 + 35 * 16, 1060 + 367), QString());
        QCOMPARE(valueAt(w, 626 + 35 * 18, 1060 + 532), QStringLiteral("R"));
        // The counterfoil prints the stored number.
        QCOMPARE(valueAt(w, 626 - 4 + 1510, 1060 - 1 + 280), QStringLiteral("220101199001010021"));
        // The job prints the current record and leaves the table standing on it.
        QCOMPARE(desk->records.recordNumber(), 2);
    }

    void queryResults() {
        // The result row is a copy; the certificate shows its original as it is now.
        QVERIFY(desk->records.append(store::demoRecord(QDate(2004, 3, 6))));
        // Both records of sj bear this name, so cx gets two rows, and its row 2 stands for record
        // 2 of sj.
        QVERIFY(desk->records.copyMatching(desk->context.paths.cx(), [](const store::Record& r) {
            return r.text(QStringLiteral("新生儿姓名")) == QStringLiteral("示范一");
        }));
        QVERIFY(desk->records.open(desk->context.paths.cx(), QStringLiteral("cx")));
        QVERIFY(desk->records.select(QStringLiteral("sj")));
        // Changes the original after the copy was made. The copy keeps the old name, so the name
        // on the print tells which of the two was read.
        desk->records.go(2);
        QVariantList changed(desk->records.fieldCount());
        changed[1] = QStringLiteral("改名后");
        QVERIFY(desk->records.modify(changed));
        // Moves sj off the changed record. The job has to find the original for row 2 of cx by
        // itself, and it must put sj back on record 1 afterwards.
        desk->records.go(1);
        QVERIFY(desk->setPrintSettings({{"dyxz", 1}}));
        QVERIFY(desk->records.select(QStringLiteral("cx")));
        desk->records.go(2);
        print();
        QCOMPARE(valueAt(sink->writes(), 636, 1080), QStringLiteral("改名后"));
        QCOMPARE(desk->records.currentAlias(), QStringLiteral("cx"));
        QCOMPARE(desk->records.recordNumber(), 2);
        desk->records.select(QStringLiteral("sj"));
        QCOMPARE(desk->records.recordNumber(), 1);
    }

    // Before a job every write's box is checked against the paper; what falls off is named with
    // its distance beyond the edge, and the user decides.
    void fitCheck_data() {
        QTest::addColumn<QString>("x");
        QTest::addColumn<QString>("y");
        QTest::addColumn<QString>("paper");
        QTest::addColumn<int>("width");  // custom paper, mm as it lies in landscape
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QStringList>("outside");  // "part field: edge", in writing order
        // On a new desk copy 2 has its origin at 626 - 4 + 600 = 1222. Its 性别 starts at 1222 +
        // 1760 = 2982, or 298.2 mm, which is past the 297 mm of A4 but well inside the 353 mm of
        // B4.
        const QStringList copy2Right = {"存根2 性别：右",         "存根2 出生时间（分）：右",
                                        "存根2 母亲年龄：右",     "存根2 母亲民族：右",
                                        "存根2 母亲身份证号：右", "存根2 父亲年龄：右",
                                        "存根2 父亲民族：右",     "存根2 父亲身份证号：右"};
        QTest::newRow("new desk, A4") << "626"
                                      << "1060"
                                      << "A4" << 0 << 0 << 1 << copy2Right;
        QTest::newRow("new desk, B4") << "626"
                                      << "1060"
                                      << "B4" << 0 << 0 << 1 << QStringList();
        QTest::newRow("new desk, A3") << "626"
                                      << "1060"
                                      << "A3" << 0 << 0 << 1 << QStringList();
        QTest::newRow("restored origin, A4") << "220"
                                             << "240"
                                             << "A4" << 0 << 0 << 1 << QStringList();
        // The origin itself lies 3 mm inside the paper, yet 省 leaves it, because that field is
        // written to the left of the origin. Checking the origin alone would not find this.
        QTest::newRow("main page past the left edge")
            << "30"
            << "240"
            << "B4" << 0 << 0 << 1 << QStringList{"正页 省：左"};
        QTest::newRow("custom, too short")
            << "220"
            << "1060"
            << "自定义" << 330 << 190 << 1
            << QStringList{"正页 签发日期（年）：下",  "正页 签发日期（月）：下",
                           "正页 签发日期（日）：下",  "存根1 签发日期（年）：下",
                           "存根1 签发日期（月）：下", "存根1 签发日期（日）：下",
                           "存根2 签发日期（年）：下", "存根2 签发日期（月）：下",
                           "存根2 签发日期（日）：下"};
        // Ten millimetres more height than in the row before are enough for the issue dates, so
        // the limit for this origin lies between 190 and 200 mm.
        QTest::newRow("custom, large enough") << "220"
                                              << "1060"
                                              << "自定义" << 330 << 200 << 1 << QStringList();
        QTest::newRow("empty paper is A4 (older files)") << "626"
                                                         << "1060"
                                                         << "" << 0 << 0 << 1 << copy2Right;
    }
    void fitCheck() {
        QFETCH(QString, x);
        QFETCH(QString, y);
        QFETCH(QString, paper);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, orientation);
        QFETCH(QStringList, outside);
        // 纸宽 and 纸高 carry a size only in the rows with 自定义; the named papers leave both at 0.
        QVERIFY(desk->setPrintSettings({{"横坐标", x},
                                        {"纵坐标", y},
                                        {"dyxz", 1},
                                        {"yy", orientation},
                                        {"纸张", paper},
                                        {"纸宽", width},
                                        {"纸高", height}}));
        // Both answers are tried on the same settings. A sheet that fits brings no question, so
        // one round is enough there and the loop breaks.
        for (const ui::Answer answer : {ui::Answer::No, ui::Answer::Yes}) {
            if (!outside.isEmpty())
                desk->platform.answer(answer);
            // The recorder still holds the starts of the earlier round, so the checks below count
            // the difference.
            const auto before = sink->starts().size();
            print();
            const auto boxes = desk->platform.takeBoxes();
            if (outside.isEmpty()) {
                QVERIFY(boxes.isEmpty());
                QCOMPARE(sink->starts().size(), before + 1);
                break;
            }
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes[0].title, QStringLiteral("询问！"));
            QCOMPARE(boxes[0].icon, QStringLiteral("question"));
            QCOMPARE(boxes[0].buttons, QStringLiteral("yesno"));
            QStringList lines = boxes[0].text.split(QStringLiteral("\r\n"));
            QVERIFY(lines.first().contains(QStringLiteral("的可打印范围，打印不出来：")));
            QVERIFY(lines.last().endsWith(QStringLiteral("仍要打印吗？")));
            QStringList named;
            // The first line is the heading and the last one the question. What lies between names
            // one write per line.
            for (const QString& line : lines.mid(1, lines.size() - 2)) {
                // "存根2 性别：超出右边1.3毫米": part, field and the first edge named.
                static const QRegularExpression form(
                    QStringLiteral("^(\\S+ \\S+)：超出(左|上|右|下)边(\\d+(?:\\.\\d)?)毫米"));
                // The groups are the part with its field, the edge, and the distance with at most
                // one decimal. The pattern is not anchored at its end, so a line may go on after
                // the first edge.
                const auto m = form.match(line);
                QVERIFY2(m.hasMatch(), qPrintable(line));
                QVERIFY(m.captured(3).toDouble() > 0);
                named << m.captured(1) + QStringLiteral("：") + m.captured(2);
            }
            // Logs the whole list, since a failed QCOMPARE on lists reports only the first
            // difference.
            if (named != outside)
                qInfo() << named;
            QCOMPARE(named, outside);
            // No prints nothing; Yes prints the whole sheet as it is.
            QCOMPARE(sink->starts().size(), before + (answer == ui::Answer::Yes ? 1 : 0));
        }
    }

    void fitQuestionText() {
        // The default origin on A4: the second counterfoil's right column is cut off.
        QVERIFY(desk->setPrintSettings({{"dyxz", 1}, {"纸张", "A4"}}));
        desk->platform.answer(ui::Answer::No);
        print();
        const auto boxes = desk->platform.takeBoxes();
        QCOMPARE(boxes.size(), 1);
        const QStringList lines = boxes[0].text.split(QStringLiteral("\r\n"));
        QCOMPARE(lines.first(),
                 QStringLiteral("按现在的打印位置，以下内容超出A4 横向（297×210毫米）的可打印范围，"
                                "打印不出来："));
        // 性别 "男" starts at 62.6 + 59.6 + 176 = 298.2 mm: its whole width beyond 297 plus 1.2.
        QVERIFY(lines[1].startsWith(QStringLiteral("存根2 性别：超出右边")));
        // Skips the 11 characters of "存根2 性别：超出右边" and reads the number up to 毫米. The bounds below
        // come to 3.7 and 5.7 mm: the 1.2 mm by which the text starts too far right, plus 2.5 to
        // 4.5 mm for the width of one character.
        const double beyond = lines[1].mid(11).section(QStringLiteral("毫米"), 0, 0).toDouble();
        QVERIFY2(beyond > 1.2 + 2.5 && beyond < 1.2 + 4.5, qPrintable(lines[1]));
        QCOMPARE(lines.last(),
                 QStringLiteral("请在定位设置里换用更大的纸张或调整打印位置。仍要打印吗？"));
        QVERIFY(sink->starts().isEmpty());
    }

    void settingsFileMissing() {
        // The print settings are read from the table with the alias id. With it closed the command
        // must report the failure and stop before it asks for a sink.
        desk->records.close(QStringLiteral("id"));
        desk->platform.answer(ui::Answer::Ok);
        print();
        QCOMPARE(jobs, 0);
        const auto boxes = desk->platform.takeBoxes();
        QCOMPARE(boxes.size(), 1);
        QVERIFY(boxes[0].text.startsWith(QStringLiteral("无法读取打印设置：")));
        QCOMPARE(boxes[0].icon, QStringLiteral("error"));
        QCOMPARE(desk->records.currentAlias(), QStringLiteral("sj"));
    }

    // 打印 without a printer: the certificate saved as PDF under a name from the record, in the
    // documents folder, and a message saying where it went.
    void savedAsPdfWithoutPrinter_data() {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("documents");  // the home folder has a documents folder
        QTest::addColumn<QString>("proposed");
        QTest::newRow("number and name") << "B0420"
                                         << "王小明" << true << "出生医学证明-B0420-王小明.pdf";
        // A slash would turn the first part of the name into a folder, so it becomes an
        // underscore: 2004/17 gives 2004_17.
        QTest::newRow("slash in the number") << "2004/17"
                                             << "李四" << true << "出生医学证明-2004_17-李四.pdf";
        // An empty number is left out together with its dash, and without a documents folder the
        // home folder itself is proposed.
        QTest::newRow("no number, no documents folder")
            << ""
            << "李四" << false << "出生医学证明-李四.pdf";
    }
    void savedAsPdfWithoutPrinter() {
        QFETCH(QString, number);
        QFETCH(QString, name);
        QFETCH(bool, documents);
        QFETCH(QString, proposed);
        // Each row gets a home of its own, since the Documents folder made for one row must not be
        // found by the row that has none.
        const QString home = env.root() + QStringLiteral("/home-") + QTest::currentDataTag();
        QVERIFY(QDir().mkpath(home));
        if (documents)
            QVERIFY(QDir().mkpath(home + QStringLiteral("/Documents")));
        // Qt works out the documents folder from HOME and from the user-dirs file under
        // XDG_CONFIG_HOME. Both are set, or the folder of whoever runs the test could be proposed.
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());

        QVariantList changed(desk->records.fieldCount());
        // fieldName() counts from 1 and the list from 0, hence i - 1. Only the two named fields
        // get a value; the other entries stay invalid variants.
        for (int i = 1; i <= desk->records.fieldCount(); ++i) {
            if (desk->records.fieldName(i) == QStringLiteral("出生编号"))
                changed[i - 1] = number;
            if (desk->records.fieldName(i) == QStringLiteral("新生儿姓名"))
                changed[i - 1] = name;
        }
        QVERIFY(desk->records.modify(changed));
        QVERIFY(desk->setPrintSettings({{"dyxz", 1}}));

        const QString folder = documents ? home + QStringLiteral("/Documents") : home;
        const QString path = folder + QLatin1Char('/') + proposed;
        // Three answers for one print: the offer, the file dialog and the confirmation, in the
        // order they appear. dyxz is 1 and the sheet fits B4, so no other question comes before
        // them.
        desk->platform.answer(ui::Answer::Yes);  // save as PDF
        desk->platform.answerFile(path);         // the proposed name taken
        desk->platform.answer(ui::Answer::Ok);   // the confirmation
        printing::PrinterSinkOptions options;
        options.printerInstalled = [] { return false; };
        // Uses the program's own sink factory instead of the recorder. Only the query for a
        // printer is replaced, so a real PDF is written and can be opened below.
        printing::PrintCertificate(desk->context, form->widget,
                                   printing::printerSinkFactory(desk->context, options));

        QCOMPARE(desk->platform.fileDialogs.size(), 1);
        QCOMPARE(desk->platform.fileDialogs[0].directory, folder);
        QCOMPARE(desk->platform.fileDialogs[0].fileName, proposed);
        QFile pdf(path);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QVERIFY(pdf.readAll().startsWith("%PDF"));
        const auto boxes = desk->platform.takeBoxes();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[1].text, QStringLiteral("出生医学证明已保存为PDF文件：\r\n") +
                                    QDir::toNativeSeparators(path));
        QCOMPARE(boxes[1].title, QStringLiteral("提示！"));
        QCOMPARE(boxes[1].icon, QStringLiteral("information"));
        QCOMPARE(desk->records.currentAlias(), QStringLiteral("sj"));
    }

    void whileAdding() {
        // Adding works on the template file; the certificate is still the birth record's.
        QVERIFY(desk->setPrintSettings({{"dyxz", 1}}));
        // Selected after the settings are in place, so that mr is the current table when the
        // command starts. The name at 626 + 10 / 1060 + 20 must come from sj all the same, and mr
        // must be current again at the end.
        QVERIFY(desk->records.select(QStringLiteral("mr")));
        print();
        QCOMPARE(valueAt(sink->writes(), 636, 1080), QStringLiteral("示范一"));
        QCOMPARE(desk->records.currentAlias(), QStringLiteral("mr"));
    }
};

QTEST_MAIN(TestPrintJob)
#include "tst_printjob.moc"
