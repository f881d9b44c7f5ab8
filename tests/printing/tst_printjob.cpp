#include "Desk.h"
#include "printing/PrintJob.h"
#include "printing/core/RecordingSink.h"
#include "support/TestEnv.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QtTest>

using printing::RecordedWrite;
using printing::RecordingSink;

namespace {

// The form as the job sees it: the two identity boxes.
struct Form {
    QWidget widget;
    QLineEdit* mother = new QLineEdit(&widget);
    QLineEdit* father = new QLineEdit(&widget);
    Form() {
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
    std::unique_ptr<Desk> desk;
    std::unique_ptr<Form> form;
    RecordingSink* sink = nullptr;
    std::unique_ptr<RecordingSink> sinkStore;
    int jobs = 0;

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
    }
    void cleanup() { QVERIFY(desk->platform.scriptDone()); }

    void firstPrintPrompt() {
        // Yes opens the position window and prints nothing; the prompt stays due.
        QString opened;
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
        QCOMPARE(desk->printSetting("横坐标").toString(), QStringLiteral("626"));
        QCOMPARE(desk->records.currentAlias(), QStringLiteral("sj"));

        // From now on no prompt.
        print();
        QVERIFY(desk->platform.boxes().isEmpty());
        QCOMPARE(jobs, 2);
    }

    void origin_data() {
        QTest::addColumn<QString>("x");
        QTest::addColumn<QString>("y");
        QTest::addColumn<bool>("prints");
        QTest::addColumn<QPoint>("nameAt");  // where the child's name lands on the main page
        QTest::newRow("new file") << "626"
                                  << "1060" << true << QPoint(636, 1080);
        QTest::newRow("fractions") << "220.9"
                                   << "-15.5" << true << QPoint(230, 5);
        QTest::newRow("empty x") << ""
                                 << "240" << false << QPoint();
        QTest::newRow("letters in y") << "220"
                                      << "abc" << false << QPoint();
    }
    void origin() {
        QFETCH(QString, x);
        QFETCH(QString, y);
        QFETCH(bool, prints);
        QFETCH(QPoint, nameAt);
        QVERIFY(desk->setPrintSettings({{"横坐标", x}, {"纵坐标", y}, {"dyxz", 1}}));
        if (!prints)
            desk->platform.answer(ui::Answer::Ok);
        print();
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
        QTest::newRow("横向 喷墨/激光型") << 1 << 1 << 1 << 10;
        QTest::newRow("纵向 针式") << 0 << 0 << 0 << 1;
    }
    void printerOptions() {
        QFETCH(int, yy);
        QFETCH(int, kind);
        QFETCH(int, orientation);
        QFETCH(int, code);
        QVERIFY(desk->setPrintSettings({{"yy", yy}, {"补发", kind}, {"dyxz", 1}}));
        print();
        QCOMPARE(sink->starts().size(), 1);
        QCOMPARE(sink->starts()[0].orientation, orientation);
        QCOMPARE(sink->starts()[0].kindCode, code);
        QCOMPARE(sink->title(), QStringLiteral("正在打印示范一的出生医学证明！"));
    }

    void recordAndForm() {
        // A second record, current; the form's boxes hold something else than it stores.
        QVariantList row = store::demoRecord(QDate(2004, 3, 6));
        row[1] = QStringLiteral("第二名");
        row[24] = QStringLiteral("220101199001010021");
        QVERIFY(desk->records.append(row));
        QVERIFY(desk->setPrintSettings({{"dyxz", 1}}));
        form->mother->setText(QStringLiteral("110101780202001"));
        form->father->setText(QStringLiteral("ABCDEFGHIJKLMNOPQR"));
        print();
        const auto& w = sink->writes();
        QCOMPARE(valueAt(w, 636, 1080), QStringLiteral("第二名"));
        QCOMPARE(valueAt(w, 626 + 35 * 15, 1060 + 367), QStringLiteral("1"));
        QCOMPARE(valueAt(w, 626 + 35 * 16, 1060 + 367), QString());
        QCOMPARE(valueAt(w, 626 + 35 * 18, 1060 + 532), QStringLiteral("R"));
        // The counterfoil prints the stored number.
        QCOMPARE(valueAt(w, 626 - 4 + 1510, 1060 - 1 + 280), QStringLiteral("220101199001010021"));
        QCOMPARE(desk->records.recordNumber(), 2);
    }

    void queryResults() {
        // The result row is a copy; the certificate shows its original as it is now.
        QVERIFY(desk->records.append(store::demoRecord(QDate(2004, 3, 6))));
        QVERIFY(desk->records.copyMatching(desk->context.paths.cx(), [](const store::Record& r) {
            return r.text(QStringLiteral("新生儿姓名")) == QStringLiteral("示范一");
        }));
        QVERIFY(desk->records.open(desk->context.paths.cx(), QStringLiteral("cx")));
        QVERIFY(desk->records.select(QStringLiteral("sj")));
        desk->records.go(2);
        QVariantList changed(desk->records.fieldCount());
        changed[1] = QStringLiteral("改名后");
        QVERIFY(desk->records.modify(changed));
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

    void settingsFileMissing() {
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
        QTest::newRow("slash in the number") << "2004/17"
                                             << "李四" << true << "出生医学证明-2004_17-李四.pdf";
        QTest::newRow("no number, no documents folder")
            << ""
            << "李四" << false << "出生医学证明-李四.pdf";
    }
    void savedAsPdfWithoutPrinter() {
        QFETCH(QString, number);
        QFETCH(QString, name);
        QFETCH(bool, documents);
        QFETCH(QString, proposed);
        const QString home = env.root() + QStringLiteral("/home-") + QTest::currentDataTag();
        QVERIFY(QDir().mkpath(home));
        if (documents)
            QVERIFY(QDir().mkpath(home + QStringLiteral("/Documents")));
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());

        QVariantList changed(desk->records.fieldCount());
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
        desk->platform.answer(ui::Answer::Yes);  // save as PDF
        desk->platform.answerFile(path);         // the proposed name taken
        desk->platform.answer(ui::Answer::Ok);   // the confirmation
        printing::PrinterSinkOptions options;
        options.printerInstalled = [] { return false; };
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
        QVERIFY(desk->records.select(QStringLiteral("mr")));
        print();
        QCOMPARE(valueAt(sink->writes(), 636, 1080), QStringLiteral("示范一"));
        QCOMPARE(desk->records.currentAlias(), QStringLiteral("mr"));
    }
};

QTEST_MAIN(TestPrintJob)
#include "tst_printjob.moc"
