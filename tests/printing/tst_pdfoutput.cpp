/*
 * Prints certificates into PDF files and reads them back to check paper size, positions, text
 * sizes and the searchable text, and goes through the offer to save a PDF when no printer is
 * installed. Positions are given in print units of 0.1 mm and compared in millimetres with the
 * word boxes of readPdfPage(). Where a sink is given its path directly, it lives in an inner block
 * and is gone before the file is read.
 */
#include "PdfText.h"
#include "printing/PainterSink.h"
#include "printing/PrinterSink.h"
#include "printing/core/CertificateLayout.h"
#include "support/ScriptedPlatform.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <QtTest>

using printing::PrinterSink;
using printing::PrinterSinkOptions;

namespace {

// The mother's identity number and the address stay empty here. reissue = 1 brings the text 补发
// that two of the tests look for.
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

// Whether `text` is written with its top-left corner within 0.1 mm of `at` (print units).
bool landsAt(const PdfPage& page, const QString& text, const QPoint& at) {
    // The same text can stand on the main page and on both counterfoils, so one occurrence at the
    // right place is enough. Boxes are in millimetres: the point 230 / 260 has to be found at 23.0
    // / 26.0.
    for (const PdfWord& w : page.find(text)) {
        if (std::fabs(w.box.left() - at.x() / 10.0) <= 0.1 &&
            std::fabs(w.box.top() - at.y() / 10.0) <= 0.1)
            return true;
    }
    // Reached only on failure: logs where each word did land, since the caller's message names
    // just the text.
    for (const PdfWord& w : page.words)
        qInfo() << w.text << w.box;
    return false;
}

}  // namespace

class TestPdfOutput : public QObject {
    Q_OBJECT
    test::TestEnv env;

    QString pdfPath(const char* name) const { return env.root() + QLatin1Char('/') + name; }

private slots:
    void textsLandInPlace_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QPoint>("at");  // print units from the paper's top-left corner
        // Origin 220 / 240: main page, counterfoil copy 1 at (216, 239), copy 2 at (816, 239).
        QTest::newRow("name, main page") << "示范一" << QPoint(230, 260);
        // Seen from the origin this is 700 - 220 = 480 to the right and 260 - 240 = 20 down, level
        // with the child's name.
        QTest::newRow("birth year, size 9") << "2003" << QPoint(700, 260);
        QTest::newRow("reissue, main page") << "补发" << QPoint(970, 1040);
        QTest::newRow("mother, copy 1") << "林母" << QPoint(216 + 1480, 239 + 140);
        QTest::newRow("birth year, copy 1") << "2003" << QPoint(216 + 1486, 239);
        // The offset in y is negative: on a counterfoil the name lies 70 units above the copy's
        // origin, at 239 - 70 = 169, or 16.9 mm from the top edge.
        QTest::newRow("name, copy 2") << "示范一" << QPoint(816 + 1480, 239 - 70);
    }
    void textsLandInPlace() {
        QFETCH(QString, text);
        QFETCH(QPoint, at);
        test::ScriptedPlatform platform;
        PrinterSinkOptions options;
        options.pdfPath = pdfPath("certificate.pdf");
        {
            // The settings given to the job are x, y, orientation (1 is landscape) and printer
            // kind (0 is dot matrix).
            PrinterSink sink(platform, options);
            QVERIFY(printing::printCertificateJob(sink, fixture(), {220, 240, 1, 1}));
        }
        const auto page = readPdfPage(options.pdfPath);
        QVERIFY(page);
        // A4 landscape.
        QCOMPARE(qRound(page->size.width()), 297);
        QCOMPARE(qRound(page->size.height()), 210);
        QVERIFY2(landsAt(*page, text, at), qPrintable(text));
    }

    // The text layer holds the record's characters, not the radicals that share their glyphs.
    void searchableText() {
        test::ScriptedPlatform platform;
        PrinterSinkOptions options;
        options.pdfPath = pdfPath("searchable.pdf");
        printing::CertificateValues v = fixture();
        // These characters have twins among the radicals, such as 大, U+5927, beside U+2F24. A PDF
        // font maps a glyph back to a character code, so a glyph shared by both could be read back
        // as the radical.
        v.institution = QStringLiteral("大示一母长民");
        {
            PrinterSink sink(platform, options);
            QVERIFY(printing::printCertificateJob(sink, v, {220, 240, 1, 1}));
        }
        const auto page = readPdfPage(options.pdfPath);
        QVERIFY(page);
        for (const char* text : {"示范一", "林母", "大示一母长民", "补发"})
            QVERIFY2(page->text.contains(QString::fromUtf8(text)), text);
        // Finding the words is not enough: a single radical anywhere on the page, in the form's
        // fixed texts too, fails the test.
        for (const QChar c : page->text) {
            // CJK Radicals Supplement, Kangxi Radicals, CJK Strokes.
            const bool radical = (c.unicode() >= 0x2E80 && c.unicode() <= 0x2FDF) ||
                                 (c.unicode() >= 0x31C0 && c.unicode() <= 0x31EF);
            QVERIFY2(!radical, qPrintable(QString(c)));
        }
    }

    // One print unit is 0.1 mm and a point a point at any resolution: the dot-matrix job's
    // 96 dpi gives the same sheet as the fine one.
    void sameSizesAtEveryResolution() {
        QList<PdfPage> pages;
        for (const QPrinter::PrinterMode mode :
             {QPrinter::ScreenResolution, QPrinter::HighResolution}) {
            const QString path = pdfPath(mode == QPrinter::ScreenResolution ? "96.pdf" : "hi.pdf");
            QPrinter printer(mode);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(path);
            printer.setFullPage(true);
            printer.setPageLayout(printing::pageLayoutOf({}));
            QPainter painter;
            QVERIFY(painter.begin(&printer));
            // The sink has to be told the device's own resolution. At 96 dpi a unit of 0.1 mm is
            // 96 / 254 = 0.38 pixel; with a wrong value the whole sheet would come out scaled.
            printing::PainterSink sink(painter, printer.resolution());
            QVERIFY(printing::printCertificateJob(sink, fixture(), {220, 240, 1, 1}));
            // Ending the painter completes the PDF, so this must come before readPdfPage().
            QVERIFY(painter.end());
            const auto page = readPdfPage(path);
            QVERIFY(page);
            pages << *page;
        }
        QCOMPARE(pages[0].words.size(), pages[1].words.size());
        QVERIFY(!pages[0].words.isEmpty());
        // Texts such as the child's name occur several times, so a word passes if one of its
        // namesakes in the other file has the same box. The equal word counts above catch an added
        // word, which this loop would not see.
        for (const PdfWord& low : pages[0].words) {
            bool same = false;
            for (const PdfWord& high : pages[1].find(low.text)) {
                same = same || (std::fabs(low.box.left() - high.box.left()) <= 0.1 &&
                                std::fabs(low.box.top() - high.box.top()) <= 0.1 &&
                                std::fabs(low.box.width() - high.box.width()) <= 0.1 &&
                                std::fabs(low.box.height() - high.box.height()) <= 0.1);
            }
            QVERIFY2(same, qPrintable(low.text));
        }
        // 10 pt: three ideographs are three times 3.53 mm wide.
        const auto name = pages[0].find(QStringLiteral("示范一"));
        QVERIFY(!name.isEmpty());
        // 3 * 10 * 25.4 / 72 = 10.58 mm. This ties the sizes to real points, while the loop above
        // only shows that the two files agree.
        QVERIFY(std::fabs(name[0].box.width() - 3 * 10 * 25.4 / 72) <= 0.1);
    }

    void orientation_data() {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("width");  // mm
        QTest::addColumn<int>("height");
        QTest::newRow("横向") << 1 << 297 << 210;
        QTest::newRow("纵向") << 0 << 210 << 297;
    }
    void orientation() {
        QFETCH(int, orientation);
        QFETCH(int, width);
        QFETCH(int, height);
        test::ScriptedPlatform platform;
        PrinterSinkOptions options;
        options.pdfPath = pdfPath("oriented.pdf");
        {
            PrinterSink sink(platform, options);
            QVERIFY(printing::printCertificateJob(sink, fixture(), {220, 240, orientation, 0}));
        }
        const auto page = readPdfPage(options.pdfPath);
        QVERIFY(page);
        QCOMPARE(qRound(page->size.width()), width);
        QCOMPARE(qRound(page->size.height()), height);
        // The dot-matrix resolution still puts the name at 0.1 mm per unit.
        QVERIFY(landsAt(*page, QStringLiteral("示范一"), QPoint(230, 260)));
    }

    void noPrinter_data() {
        QTest::addColumn<bool>("save");       // answer to the offer
        QTest::addColumn<QString>("chosen");  // file chosen in the dialog; empty: cancelled
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("error");  // error box shown after the choice
        QTest::newRow("saved as PDF") << true << "saved.pdf" << true << "";
        QTest::newRow("declined") << false << "" << false << "";
        QTest::newRow("dialog cancelled") << true << "" << false << "";
        QTest::newRow("folder missing") << true << "missing/saved.pdf" << false << "无法写入文件";
    }
    void noPrinter() {
        QFETCH(bool, save);
        QFETCH(QString, chosen);
        QFETCH(bool, written);
        QFETCH(QString, error);
        const QString path = chosen.isEmpty() ? QString() : env.root() + QLatin1Char('/') + chosen;
        // Removes what an earlier run may have left, so that the exists() check further down
        // speaks about this job.
        if (!path.isEmpty())
            QFile::remove(path);
        test::ScriptedPlatform platform;
        // The answers stand in the order they are asked for: the offer, the file dialog only after
        // Yes, then OK for the message that follows a written or a failed file. An empty path is a
        // cancelled dialog and brings no further message.
        platform.answer(save ? ui::Answer::Yes : ui::Answer::No);
        if (save)
            platform.answerFile(path);
        if (!error.isEmpty() || written)
            platform.answer(ui::Answer::Ok);
        PrinterSinkOptions options;
        // Replaces the query for installed printers, so that the result does not depend on the
        // machine running the test.
        options.printerInstalled = [] { return false; };
        PrinterSink sink(platform, options);
        QCOMPARE(printing::printCertificateJob(sink, fixture(), {220, 240, 1, 1}), written);

        // The declined and the cancelled row end after the offer, with 1 box; the saved and the
        // failed one show 2.
        const auto boxes = platform.boxes();
        // A saved file is confirmed with its place; a failure only says it failed.
        QCOMPARE(boxes.size(), error.isEmpty() && !written ? 1 : 2);
        QCOMPARE(boxes[0].text,
                 QStringLiteral(
                     "系统中没有安装打印机，无法打印！\r\n要把出生医学证明保存为PDF文件吗？"));
        QCOMPARE(boxes[0].title, QStringLiteral("提示！"));
        QCOMPARE(boxes[0].buttons, QStringLiteral("yesno"));
        if (!error.isEmpty()) {
            QVERIFY(boxes[1].text.startsWith(error));
            QCOMPARE(boxes[1].icon, QStringLiteral("error"));
            QCOMPARE(boxes[1].title, QStringLiteral("错误！"));
        }
        if (written) {
            QCOMPARE(boxes[1].text, QStringLiteral("出生医学证明已保存为PDF文件：\r\n") +
                                        QDir::toNativeSeparators(path));
            QCOMPARE(boxes[1].title, QStringLiteral("提示！"));
            QCOMPARE(boxes[1].icon, QStringLiteral("information"));
        }
        // No after the offer must not open the file dialog at all; a dialog that was cancelled
        // still counts as 1.
        QCOMPARE(platform.fileDialogs.size(), save ? 1 : 0);
        if (save) {
            QCOMPARE(platform.fileDialogs[0].kind, ui::FileDialogKind::Save);
            QCOMPARE(platform.fileDialogs[0].filter, QStringLiteral("PDF文件(*.pdf)|*.pdf"));
            QCOMPARE(platform.fileDialogs[0].defaultSuffix, QStringLiteral("pdf"));
        }
        // The path is empty for the declined and the cancelled row, where there is no file to look
        // for. With the missing folder no file may exist afterwards.
        if (!path.isEmpty())
            QCOMPARE(QFile::exists(path), written);
        if (written) {
            const auto page = readPdfPage(path);
            QVERIFY(page);
            QVERIFY(!page->words.isEmpty());
        }
        QVERIFY(platform.scriptDone());
    }

    void failedJobKeepsOldFile() {
        // A job that never ends leaves the file that was there untouched.
        const QString path = pdfPath("kept.pdf");
        {
            // The inner block closes the file, so that its three bytes are on disk before the job
            // begins.
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        test::ScriptedPlatform platform;
        PrinterSinkOptions options;
        options.pdfPath = path;
        {
            PrinterSink sink(platform, options);
            // start() succeeds and one text is written, but no end follows: the sink goes out of
            // scope with its job still open.
            QVERIFY(sink.start({}));
            sink.write(100, 100, {QStringLiteral("半途")});
        }
        QFile kept(path);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("old"));
    }
};

QTEST_MAIN(TestPdfOutput)
#include "tst_pdfoutput.moc"
