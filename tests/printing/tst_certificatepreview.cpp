/*
 * Checks that the on-screen preview of a birth certificate paints what the print job paints, and
 * that its window can move, save and print the origin. The first test sends one fixture through
 * the print job and through the preview into two recorders, then compares text, place and size
 * pair by pair. The others work on a Desk with settings, records and a scripted platform. Answers
 * and dialog handlers are queued before the click or command that needs them, because the box
 * opens inside that call.
 */
#include "Desk.h"
#include "printing/CertificatePreview.h"
#include "printing/PainterSink.h"
#include "printing/PrintJob.h"
#include "support/PaintRecorder.h"
#include "support/TestEnv.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QtTest>

using printing::CertificatePreviewWindow;
using printing::PrintSettings;
using test::PaintCall;
using test::PaintRecorder;

namespace {

printing::CertificateValues fixture() {
    printing::CertificateValues v;
    v.childName = QStringLiteral("示范一");
    v.sex = QStringLiteral("女");
    v.birthTime = QDateTime(QDate(2003, 9, 5), QTime(8, 7));
    v.motherName = QStringLiteral("林母");
    v.motherIdBox = QStringLiteral("110101198001010023");
    v.fatherIdNumber = QStringLiteral("11010119780202001X");
    v.address = QStringLiteral("云岫省梧城市石埠镇银行路十八号");
    v.issueDate = QDateTime(QDate(2004, 3, 6), QTime(0, 0));
    v.reissue = 1;
    return v;
}

// The sheet is given as it lies in landscape, 353 mm wide and 250 mm high, the size sameAsPrint
// builds its recorders for. x and y are tenths of a millimetre.
PrintSettings b4(int x, int y) {
    PrintSettings s;
    s.x = x;
    s.y = y;
    s.paper = QStringLiteral("B4");
    s.paperMm = {353, 250};
    return s;
}

QList<PaintCall> texts(const PaintRecorder& recorder) {
    QList<PaintCall> out;
    for (const PaintCall& c : recorder.calls()) {
        if (c.kind == PaintCall::Text)
            out << c;
    }
    return out;
}

}  // namespace

class TestCertificatePreview : public QObject {
    Q_OBJECT
    test::TestEnv env;

private slots:
    // The preview paints the same texts at the same places of the page as the print does.
    void sameAsPrint_data() {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::newRow("restored origin") << 220 << 240;
        QTest::newRow("new desk origin") << 626 << 1060;
    }
    void sameAsPrint() {
        QFETCH(int, x);
        QFETCH(int, y);
        const PrintSettings settings = b4(x, y);
        // The print: 10 device pixels per millimetre over the whole B4 page.
        PaintRecorder printed(QSize(3530, 2500), 254);
        {
            QPainter painter(&printed);
            // 254 / 25.4 = 10 pixels per millimetre, so one print unit of 0.1 mm is one device
            // pixel. The inner block ends the painter before the recorder's calls are read.
            printing::PainterSink sink(painter, 254);
            QVERIFY(printing::printCertificateJob(sink, fixture(), settings));
        }
        // The preview: a screen widget with the page drawn smaller, off its corner.
        const QRectF paper(23, 31, 706, 500);
        // 706 x 500 pixels are 2 per millimetre of the 353 x 250 mm sheet. The recorder gets the
        // same rectangle, so that places can be measured against the page and not against the
        // widget around it.
        PaintRecorder shown(QSize(760, 560), 96, paper);
        {
            QPainter painter(&shown);
            printing::paintCertificatePreview(painter, paper, fixture(), settings);
        }
        const QList<PaintCall> a = texts(printed);
        const QList<PaintCall> b = texts(shown);
        // Without this floor two empty lists would pass, as the loop would have nothing to
        // compare. The size check after it keeps b[i] in range.
        QVERIFY(a.size() > 40);
        QCOMPARE(b.size(), a.size());
        // 0.1 mm of the page's 353 mm width.
        const double tolerance = 0.1 / 353;
        for (int i = 0; i < a.size(); ++i) {
            QCOMPARE(b[i].text, a[i].text);
            QVERIFY2(std::fabs(b[i].place.x() - a[i].place.x()) <= tolerance &&
                         std::fabs(b[i].place.y() - a[i].place.y()) <= tolerance &&
                         std::fabs(b[i].size - a[i].size) <= tolerance,
                     qPrintable(a[i].describe() + QStringLiteral(" / ") + b[i].describe()));
        }
    }

    // Arrow keys move the origin a millimetre at a time; 保存位置 keeps it; 打印 prints it.
    void moveSaveAndPrint() {
        Desk desk(env.dataRoot());
        QVERIFY(desk.ok);
        QList<PrintSettings> printedAt;
        CertificatePreviewWindow window(desk.context, fixture(), b4(626, 1060),
                                        [&](const PrintSettings& s) { printedAt << s; });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // One key press is 10 units: 626 - 2 * 10 = 606 and 1060 - 10 = 1050.
        QTest::keyClick(&window, Qt::Key_Left);
        QTest::keyClick(&window, Qt::Key_Left);
        QTest::keyClick(&window, Qt::Key_Up);
        QCOMPARE(window.settings().x, 606);
        QCOMPARE(window.settings().y, 1050);
        auto* label = window.findChild<QLabel*>(QStringLiteral("标签1"));
        QVERIFY(label->text().startsWith(QStringLiteral("横坐标606，纵坐标1050")));

        desk.platform.answer(ui::Answer::Ok);
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("按钮2")), Qt::LeftButton);
        const auto boxes = desk.platform.takeBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("恭喜!"));
        QCOMPARE(desk.printSetting("横坐标").toString(), QStringLiteral("606"));
        QCOMPARE(desk.printSetting("纵坐标").toString(), QStringLiteral("1050"));
        QCOMPARE(desk.printSetting("dyxz").toInt(), 0);
        QCOMPARE(desk.records.currentAlias(), QStringLiteral("sj"));

        // Moves on after the save, from 1050 to 1060. The print must take the window's present
        // origin and not the 1050 that was stored.
        QTest::keyClick(&window, Qt::Key_Down);
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("按钮1")), Qt::LeftButton);
        QCOMPARE(printedAt.size(), 1);
        QCOMPARE(printedAt[0].x, 606);
        QCOMPARE(printedAt[0].y, 1060);
        QVERIFY(desk.platform.scriptDone());
    }

    // 预览 from the main window's command: the stored origin and paper, then a print.
    void previewCommand() {
        Desk desk(env.dataRoot());
        QVERIFY(desk.ok);
        QVERIFY(desk.setPrintSettings({{"纸张", "B4"}, {"横坐标", "300"}}));
        QWidget form;
        auto* mother = new QLineEdit(&form);
        mother->setObjectName(QStringLiteral("母亲身份证"));
        printing::RecordingSink sink;
        // Plays the user while the modal window is open. The cast relies on the command opening a
        // CertificatePreviewWindow and no other dialog.
        desk.platform.onModal([](QDialog& window) {
            auto& preview = static_cast<CertificatePreviewWindow&>(window);
            preview.moveOrigin(10, 0);
            QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("按钮1")),
                              Qt::LeftButton);
            return window.result();
        });
        printing::PreviewCertificate(desk.context, form, [&sink](const auto&) {
            return std::make_unique<ForwardingSink>(sink);
        });
        QVERIFY(sink.ended());
        QCOMPARE(sink.starts()[0].paper, QStringLiteral("B4"));
        bool name = false;
        // The stored x of 300 was moved to 310; y was not set and keeps the new file's 1060. The
        // name sits 10 right of and 20 below the origin, so it is expected at 320 / 1080.
        for (const auto& w : sink.writes())
            name = name || (w.x == 310 + 10 && w.y == 1060 + 20 &&
                            w.values.join(QString()) == QStringLiteral("示范一"));
        QVERIFY(name);
        // The move was for this print alone: without 保存位置 the file keeps 300.
        QCOMPARE(desk.printSetting("横坐标").toString(), QStringLiteral("300"));
        QVERIFY(desk.platform.scriptDone());
    }
};

QTEST_MAIN(TestCertificatePreview)
#include "tst_certificatepreview.moc"
