#include "CupsServer.h"
#include "PdfText.h"
#include "Sinks.h"
#include "printing/PrintJob.h"
#include "printing/PrinterSink.h"
#include "printing/core/CertificateLayout.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QLineEdit>
#include <QtTest>

#include <cmath>

using printing::PrinterSink;
using printing::PrinterSinkOptions;

namespace {

printing::CertificateValues fixture() {
    printing::CertificateValues v;
    v.childName = QStringLiteral("示范一");
    v.sex = QStringLiteral("男");
    v.birthTime = QDateTime(QDate(2003, 9, 5), QTime(8, 7));
    v.motherName = QStringLiteral("林母");
    v.fatherIdNumber = QStringLiteral("11010119780202001X");
    v.health = QStringLiteral("良好");
    v.birthPlaceClass = QStringLiteral("医院");
    v.issueDate = QDateTime(QDate(2004, 3, 6), QTime(0, 0));
    v.reissue = 1;
    return v;
}

const QString kPrompt = QStringLiteral(
    "首次打印为避免打印出废证，请先用普通纸试好打印的准确位置，如有偏移请在\r\n系统设置里调整好！"
    "要调整吗？如果已调整请按否！");

}  // namespace

// Printing through a real print service: a throwaway server of the test's own with a queue that
// runs jobs through the service's PDF filter into a file.
class TestPrintService : public QObject {
    Q_OBJECT
    test::TestEnv env;
    std::unique_ptr<CupsServer> server;

    bool startServer() {
        QString error;
        const bool started = server->start(&error);
        if (!started)
            qWarning().noquote() << "the throwaway print server did not start:" << error;
        return started;
    }

private slots:
    void initTestCase() {
        server = std::make_unique<CupsServer>(env.root() + QStringLiteral("/cups"));
    }
    void init() {
        // Every case starts on a fresh server: accepting, running, nothing printed yet.
        QVERIFY2(startServer(), "cupsd must run for these tests (scripts/setup.sh installs it)");
        QFile::remove(server->output());
    }
    void cleanupTestCase() { server.reset(); }

    // The printed sheet is the program's own PDF: every text lands within 0.1 mm of where the
    // file path puts it, on the same paper, for either printer kind.
    void printsWhereThePdfDoes_data() {
        QTest::addColumn<QString>("paper");  // A4, B4 or a custom width x height
        QTest::addColumn<QSizeF>("paperMm");
        QTest::addColumn<int>("kind");
        QTest::newRow("A4, laser") << "A4" << QSizeF(297, 210) << 1;
        QTest::newRow("B4, dot-matrix") << "B4" << QSizeF(353, 250) << 0;
    }
    void printsWhereThePdfDoes() {
        QFETCH(QString, paper);
        QFETCH(QSizeF, paperMm);
        QFETCH(int, kind);
        printing::PrintSettings settings{220, 240, 1, kind, paper, paperMm};
        test::ScriptedPlatform platform;
        {
            PrinterSink printer(platform);
            QVERIFY(printing::printCertificateJob(printer, fixture(), settings));
        }
        QVERIFY2(platform.boxes().isEmpty(), qPrintable(platform.boxes().value(0).text));
        PrinterSinkOptions file;
        file.pdfPath = env.root() + QStringLiteral("/own.pdf");
        {
            PrinterSink own(platform, file);
            QVERIFY(printing::printCertificateJob(own, fixture(), settings));
        }
        const auto printed = readPdfPage(server->output());
        const auto expected = readPdfPage(file.pdfPath);
        QVERIFY2(printed, "the queue wrote no PDF");
        QVERIFY(expected);
        QVERIFY(expected->words.size() > 20);
        QCOMPARE(printed->words.size(), expected->words.size());
        // The print service turns a landscape sheet onto paper fed upright, as a printer takes
        // it; on the paper the sheet is the same.
        const bool turned = printed->size.width() < printed->size.height();
        const QSizeF sheet = turned ? printed->size.transposed() : printed->size;
        const QString sizes = QStringLiteral("printed sheet %1 × %2 mm, own PDF %3 × %4 mm")
                                  .arg(sheet.width())
                                  .arg(sheet.height())
                                  .arg(expected->size.width())
                                  .arg(expected->size.height());
        QVERIFY2(std::fabs(sheet.width() - expected->size.width()) <= 0.1 &&
                     std::fabs(sheet.height() - expected->size.height()) <= 0.1,
                 qPrintable(sizes));
        for (const PdfWord& want : expected->words) {
            bool found = false;
            for (const PdfWord& got : printed->find(want.text)) {
                const QPointF corner =
                    turned ? QPointF(printed->size.height() - got.box.bottom(), got.box.left())
                           : got.box.topLeft();
                found = found || (std::fabs(corner.x() - want.box.left()) <= 0.1 &&
                                  std::fabs(corner.y() - want.box.top()) <= 0.1);
            }
            QVERIFY2(found, qPrintable(want.text + QStringLiteral(" not printed at %1, %2 mm")
                                                       .arg(want.box.left())
                                                       .arg(want.box.top())));
        }
    }

    // A job the service does not take is told in the user's words, nothing comes out of the
    // printer and the certificate does not count as printed; one it takes counts.
    void refusedJobsCountNothing_data() {
        QTest::addColumn<QStringList>("command");  // what is done to the server first
        QTest::addColumn<QString>("message");      // empty: the job is accepted
        QTest::addColumn<QString>("paper");        // A4, B4 or a custom width x height
        QTest::newRow("accepted") << QStringList() << QString() << "B4";
        QTest::newRow("queue rejects jobs")
            << QStringList{"cupsreject", "-r", "缺纸", "pdf"}
            << QStringLiteral("打印机“pdf”不接受打印任务，出生医学证明未打印！\r\n原因：缺纸")
            << "B4";
        QTest::newRow("queue paused")
            << QStringList{"cupsdisable", "-r", "卡纸", "pdf"}
            << QStringLiteral("打印机“pdf”已暂停，出生医学证明未打印！\r\n原因：卡纸") << "B4";
        const QString noService = QStringLiteral(
            "无法连接打印服务，出生医学证明未打印！\r\n"
            "请检查打印服务（CUPS）是否已启动，然后重新打印。");
        QTest::newRow("print service stopped") << QStringList{"stop"} << noService << "B4";
        // Told before the sheet's fit on A4 is asked about: no question about a job that cannot
        // go out.
        QTest::newRow("print service stopped, sheet too big")
            << QStringList{"stop"} << noService << "A4";
        QTest::newRow("paper the printer does not have")
            << QStringList()
            << QStringLiteral(
                   "打印机“pdf”没有自定义 横向（400×300毫米）的纸张，"
                   "出生医学证明未打印！\r\n"
                   "请在定位设置里换用打印机有的纸张。")
            << "400x300";
        QTest::newRow("printer fails on the job")
            << QStringList{"lpadmin", "-p", "pdf", "-v", "file:///nonexistent/folder/out"}
            << QStringLiteral("打印机“pdf”未接受打印任务，出生医学证明未打印！") << "B4";
    }
    void refusedJobsCountNothing() {
        QFETCH(QStringList, command);
        QFETCH(QString, message);
        QFETCH(QString, paper);
        if (command.value(0) == QLatin1String("stop")) {
            server->stop();
        } else if (!command.isEmpty()) {
            QString error;
            QVERIFY2(server->admin(command[0], command.mid(1), &error), qPrintable(error));
        }

        Desk desk(env.dataRoot());
        QVERIFY(desk.opened);
        // On B4 at this origin every write is inside the printer's margins; at the first
        // origin a counterfoil falls off A4.
        QVariantHash settings{{"dyxz", 0}, {"纸张", paper}};
        if (paper.contains(QLatin1Char('x'))) {
            settings.insert(QStringLiteral("纸张"), QStringLiteral("自定义"));
            settings.insert(QStringLiteral("纸宽"), paper.section(QLatin1Char('x'), 0, 0).toInt());
            settings.insert(QStringLiteral("纸高"), paper.section(QLatin1Char('x'), 1, 1).toInt());
        }
        if (paper != QLatin1String("A4")) {
            settings.insert(QStringLiteral("横坐标"), QStringLiteral("220"));
            settings.insert(QStringLiteral("纵坐标"), QStringLiteral("240"));
        }
        QVERIFY(desk.setPrintSettings(settings));
        QWidget form;
        auto* mother = new QLineEdit(&form);
        mother->setObjectName(QStringLiteral("母亲身份证"));
        auto* father = new QLineEdit(&form);
        father->setObjectName(QStringLiteral("父亲身份证"));

        desk.platform.answer(ui::Answer::No);  // already calibrated
        if (!message.isEmpty())
            desk.platform.answer(ui::Answer::Ok);
        printing::PrintCertificate(desk.context, form, printing::printerSinkFactory(desk.context));

        const auto boxes = desk.platform.takeBoxes();
        QCOMPARE(boxes.value(0).text, kPrompt);
        if (message.isEmpty()) {
            QCOMPARE(boxes.size(), 1);
            QVERIFY(readPdfPage(server->output()));
            QCOMPARE(desk.printSetting(QStringLiteral("dyxz")).toInt(), 1);
        } else {
            QCOMPARE(boxes.size(), 2);
            QVERIFY2(boxes[1].text.startsWith(message), qPrintable(boxes[1].text));
            QCOMPARE(boxes[1].icon, QStringLiteral("error"));
            QCOMPARE(boxes[1].title, QStringLiteral("错误！"));
            QVERIFY(!QFile::exists(server->output()));
            QCOMPARE(desk.printSetting(QStringLiteral("dyxz")).toInt(), 0);
        }
        QVERIFY(desk.platform.scriptDone());
        // Nothing stays behind in the queue to come out later.
        if (command.value(0) != QLatin1String("stop")) {
            QString error;
            QVERIFY(server->admin(QStringLiteral("cupsenable"), {QStringLiteral("pdf")}, &error));
            QTest::qWait(1000);
            QVERIFY(message.isEmpty() || !QFile::exists(server->output()));
        }
    }
};

QTEST_MAIN(TestPrintService)
#include "tst_printservice.moc"
