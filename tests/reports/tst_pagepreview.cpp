/*
 * Drives the page preview dialog over documents of plain-coloured pages and checks what it paints,
 * shows and prints. Each test makes a scripted platform, a Document and a dialog that gets the
 * Document's printer and paint function; the dialog calls that function back, and the Document
 * logs the page number and paper rectangle of every call. The tests compare this log with the
 * pages they expect, and read colours from the page image to tell which page is on screen. The
 * navigation and zoom tests show the dialog first, while the two printing tests leave it hidden,
 * so that their log holds printed pages only.
 */
#include "support/ScriptedPlatform.h"
#include "support/TestEnv.h"
#include "ui/PagePreviewDialog.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>

using ui::PagePreviewDialog;

namespace {

QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Pages 0 to 6 get the hues 0, 47, 94, 141, 188, 235 and 282, so a single pixel tells which page
// was painted.
QColor pageColour(int page) {
    return QColor::fromHsv((page * 47) % 360, 200, 200);
}

// A document whose pages are plain colours, remembering every page it was asked to paint.
struct Document {
    QPrinter printer{QPrinter::HighResolution};
    // In call order, repeats included; papers holds the rectangle of the same call at the same
    // index.
    QList<int> painted;
    QList<QRectF> papers;
    // The lambda holds this, so a Document must outlive the dialog it is given to. The tests
    // declare it before the dialog, and locals are destroyed in reverse order.
    ui::PagePainter paint = [this](QPainter& painter, int page, const QRectF& paper) {
        painted << page;
        papers << paper;
        painter.fillRect(paper, pageColour(page));
    };

    explicit Document(QPageLayout::Orientation orientation = QPageLayout::Landscape) {
        printer.setFullPage(true);
        // Landscape makes the A4 sheet 297 mm wide and 210 mm high, the size the zoom tests reckon
        // with.
        printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), orientation, QMarginsF()));
    }
    // The pages painted, each once, in order.
    QList<int> distinct() const {
        // Sorts a copy, so the log keeps its order. The sort is needed because std::unique drops
        // only neighbouring repeats: 0, 6, 6, 5 becomes 0, 5, 6.
        QList<int> pages = painted;
        std::sort(pages.begin(), pages.end());
        pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
        return pages;
    }
};

// Counts the page objects of a PDF in its raw bytes. The character after the name keeps the page
// tree's "/Type /Pages" from being counted as a sheet.
qsizetype pdfSheets(const QByteArray& bytes) {
    return (bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") +
            bytes.count("/Type /Page "));
}

}  // namespace

class PagePreviewTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs a slot ending in _data first, then the slot of that name once for each row.
    void navigationPaintsOnlyShownPages_data();
    void navigationPaintsOnlyShownPages();
    void zoomFitsThePage_data();
    void zoomFitsThePage();
    void zoomSteps();
    void printsEachPageOfTheRangeOnce_data();
    void printsEachPageOfTheRangeOnce();
    void printButton_data();
    void printButton();

private:
    // Lives across all the tests and rows, so printButton names its PDF after the row to keep one
    // row from finding another's file.
    test::TestEnv m_env;
};

void PagePreviewTest::navigationPaintsOnlyShownPages_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QList<int>>("painted");
    // Seven pages; a step names a button, or "=N" types page number N into the box.
    QTest::newRow("opens on the first page") << QStringList{} << 0 << QList<int>{0};
    // The painted lists are sorted and start with 0, since the first page is painted on opening
    // whatever follows.
    QTest::newRow("next twice") << QStringList{"nextPage", "nextPage"} << 2 << QList<int>{0, 1, 2};
    QTest::newRow("last, previous")
        << QStringList{"lastPage", "previousPage"} << 5 << QList<int>{0, 5, 6};
    QTest::newRow("back to the first")
        << QStringList{"lastPage", "firstPage"} << 0 << QList<int>{0, 6};
    // The box counts from 1 and the pages from 0, so typing 4 shows page 3. Pages 1 and 2 are
    // jumped over and must not be painted.
    QTest::newRow("page number") << QStringList{"=4"} << 3 << QList<int>{0, 3};
    QTest::newRow("last page by number") << QStringList{"=7"} << 6 << QList<int>{0, 6};
    // The first two clicks find page 0 already shown and the last two page 6, so only lastPage in
    // the middle moves.
    QTest::newRow("past both ends")
        << QStringList{"previousPage", "firstPage", "lastPage", "nextPage", "lastPage"} << 6
        << QList<int>{0, 6};
}

void PagePreviewTest::navigationPaintsOnlyShownPages() {
    QFETCH(QStringList, steps);
    QFETCH(int, shown);
    QFETCH(QList<int>, painted);
    test::ScriptedPlatform platform;
    Document document;
    PagePreviewDialog dialog(platform, document.printer, 7, document.paint);
    QVERIFY(document.painted.isEmpty());  // nothing before it is on screen
    dialog.resize(800, 600);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    auto* number = dialog.findChild<QSpinBox*>(u("pageNumber"));
    QVERIFY(number);
    for (const QString& step : steps) {
        if (step.startsWith(QLatin1Char('='))) {
            // Selected so that the typed digits replace the number there instead of joining it;
            // Return then commits the entry.
            number->selectAll();
            QTest::keyClicks(number, step.mid(1));
            QTest::keyClick(number, Qt::Key_Return);
        } else {
            auto* button = dialog.findChild<QPushButton*>(step);
            QVERIFY2(button, qPrintable(step));
            QTest::mouseClick(button, Qt::LeftButton);
        }
    }
    QCOMPARE(dialog.currentPage(), shown);
    QCOMPARE(number->value(), shown + 1);
    // Compared without repeats: a page may be painted again, but no page that was never shown may
    // be.
    QCOMPARE(document.distinct(), painted);
    // What is on screen is the page asked for, over the whole picture.
    const QImage image = dialog.pageImage();
    QVERIFY(!image.isNull());
    for (const QPoint at : {QPoint(1, 1), QPoint(image.width() / 2, image.height() / 2),
                            QPoint(image.width() - 2, image.height() - 2)}) {
        // Compared as rgb() because QColor's own comparison also looks at the colour model, and
        // pageColour builds its colours from HSV.
        QCOMPARE(image.pixelColor(at).rgb(), pageColour(shown).rgb());
    }
    QCOMPARE(dialog.findChild<QPushButton*>(u("nextPage"))->isEnabled(), shown < 6);
    QCOMPARE(dialog.findChild<QPushButton*>(u("previousPage"))->isEnabled(), shown > 0);
}

void PagePreviewTest::zoomFitsThePage_data() {
    QTest::addColumn<bool>("portrait");
    QTest::addColumn<bool>("fitWidth");
    QTest::newRow("landscape, whole page") << false << false;
    QTest::newRow("landscape, page width") << false << true;
    QTest::newRow("portrait, whole page") << true << false;
    QTest::newRow("portrait, page width") << true << true;
}

void PagePreviewTest::zoomFitsThePage() {
    QFETCH(bool, portrait);
    QFETCH(bool, fitWidth);
    test::ScriptedPlatform platform;
    Document document(portrait ? QPageLayout::Portrait : QPageLayout::Landscape);
    PagePreviewDialog dialog(platform, document.printer, 3, document.paint);
    dialog.resize(900, 700);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.setZoom(fitWidth ? PagePreviewDialog::Zoom::FitWidth : PagePreviewDialog::Zoom::FitPage);

    // Device-independent size, so a high-density screen does not change the figures. The maximum
    // viewport size is the room without scroll bars, so a bar that appears does not alter it.
    const QSizeF page = dialog.pageImage().deviceIndependentSize();
    const QSize room = dialog.findChild<QScrollArea*>()->maximumViewportSize();
    // The paper's proportions, whatever the zoom.
    const double a4 = portrait ? 297.0 / 210.0 : 210.0 / 297.0;
    // The tolerance takes up the rounding to whole pixels; landscape should give about 0.707,
    // portrait about 1.414.
    QVERIFY2(qAbs(page.height() / page.width() - a4) < 0.01,
             qPrintable(QStringLiteral("%1x%2").arg(page.width()).arg(page.height())));
    // The last logged rectangle belongs to the zoom set above; earlier ones may come from the zoom
    // the dialog opened with.
    const QRectF paper = document.papers.back();
    QCOMPARE(paper.size(), page);
    if (fitWidth) {
        QVERIFY(page.width() <= room.width());
        // The lower bound catches a page that fits only because it is far too small, and leaves
        // some slack for a border.
        QVERIFY(page.width() > room.width() * 0.85);
    } else {
        QVERIFY(page.width() <= room.width() && page.height() <= room.height());
        // Only one side limits a whole page: a portrait page in a wide window fills the height and
        // stays narrow, so either side will do.
        QVERIFY(page.width() > room.width() * 0.85 || page.height() > room.height() * 0.85);
    }
    QCOMPARE(document.distinct(), QList<int>{0});
}

namespace {

// Turns the wheel over the middle of the shown page, as the pointer would. A wheel event sent
// by a program reaches only the widget it is sent to: the page itself, or with scroll the
// scroll area's viewport, where a real one ends up after the page ignored it.
void turnWheel(PagePreviewDialog& dialog, int delta, Qt::KeyboardModifiers modifiers,
               bool toViewport = false) {
    auto* page = dialog.findChild<QLabel*>(u("page"));
    QWidget* target = toViewport ? dialog.findChild<QScrollArea*>()->viewport() : page;
    // The centre of the visible part, because an enlarged page can reach beyond the viewport and
    // its own centre may be out of sight.
    const QPointF at = target->visibleRegion().boundingRect().center();
    // With no pixel delta, only the angle counts, in eighths of a degree: 120 is one notch of a
    // common wheel, and a negative value turns it towards the user.
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    // Delivered before the call returns, so callers can check the zoom on the next line.
    QApplication::sendEvent(target, &event);
}

}  // namespace

// The zoom list offers 50 to 200 per cent of the paper's real size beside the two fits, and
// Ctrl+wheel steps through them.
void PagePreviewTest::zoomSteps() {
    test::ScriptedPlatform platform;
    Document document;
    PagePreviewDialog dialog(platform, document.printer, 3, document.paint);
    dialog.resize(900, 700);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* zoomBox = dialog.findChild<QComboBox*>(u("zoom"));
    QStringList items;
    for (int i = 0; i < zoomBox->count(); ++i)
        items << zoomBox->itemText(i);
    QCOMPARE(items, QStringList({u("整页"), u("适合宽度"), u("50%"), u("75%"), u("100%"), u("125%"),
                                 u("150%"), u("200%")}));

    // A4 landscape at its real size on this screen.
    const double real = 297.0 / 25.4 * dialog.logicalDpiX();
    // At 96 dots per inch real is about 1122.5, so a page image 1123 wide gives a share of 1.0004.
    // Worked out anew at each call, as the image changes with the zoom.
    const auto shownShare = [&] {
        return dialog.pageImage().deviceIndependentSize().width() / real;
    };

    // Picked from the list with the keyboard.
    zoomBox->setFocus();
    // Four steps down from the first entry, the whole page, on which the dialog must have opened,
    // reach the fifth, 100%.
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(zoomBox, Qt::Key_Down);
    QCOMPARE(zoomBox->currentText(), u("100%"));
    QCOMPARE(dialog.zoomPercent(), 100);
    QVERIFY2(qAbs(shownShare() - 1.0) < 0.005, qPrintable(QString::number(shownShare())));

    turnWheel(dialog, 120, Qt::ControlModifier);
    QCOMPARE(dialog.zoomPercent(), 125);
    QCOMPARE(zoomBox->currentText(), u("125%"));
    QVERIFY(qAbs(shownShare() - 1.25) < 0.005);
    // Half notches add up to one step.
    turnWheel(dialog, -60, Qt::ControlModifier);
    // The first half notch is only remembered; the second completes the step back to 100.
    QCOMPARE(dialog.zoomPercent(), 125);
    turnWheel(dialog, -60, Qt::ControlModifier);
    QCOMPARE(dialog.zoomPercent(), 100);
    // Two notches go from 100 through 75 to 50; the other three must leave it at the lowest step.
    for (int i = 0; i < 5; ++i)
        turnWheel(dialog, -120, Qt::ControlModifier);
    QCOMPARE(dialog.zoomPercent(), 50);
    QVERIFY(qAbs(shownShare() - 0.5) < 0.005);
    // Five notches climb through 75, 100, 125 and 150 to 200, and the sixth must change nothing.
    for (int i = 0; i < 6; ++i)
        turnWheel(dialog, 120, Qt::ControlModifier);
    QCOMPARE(dialog.zoomPercent(), 200);
    QCOMPARE(zoomBox->currentText(), u("200%"));

    // Without Ctrl the wheel scrolls the page and leaves the zoom.
    QScrollBar* bar = dialog.findChild<QScrollArea*>()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);  // once the scroll area has taken the larger page
    QCOMPARE(bar->value(), 0);
    turnWheel(dialog, -120, Qt::NoModifier, true);
    QVERIFY(bar->value() > 0);
    QCOMPARE(dialog.zoomPercent(), 200);
    turnWheel(dialog, -120, Qt::ControlModifier, true);  // beside the page too
    QCOMPARE(dialog.zoomPercent(), 150);

    // From a fit, Ctrl+wheel goes to the next step beyond the fitted size.
    zoomBox->setCurrentIndex(zoomBox->findText(u("整页")));
    const int fitted = dialog.zoomPercent();
    // A fitted size need not be a step of the list; between 50 and 200 there is still a step above
    // it.
    QVERIFY(fitted > 50 && fitted < 200);
    turnWheel(dialog, 120, Qt::ControlModifier);
    QVERIFY(dialog.zoomPercent() > fitted);
    // The widest gap between steps is 50, from 150 to 200, so a larger jump would have skipped
    // one.
    QVERIFY(dialog.zoomPercent() <= fitted + 50);
    QCOMPARE(zoomBox->currentText(), QStringLiteral("%1%").arg(dialog.zoomPercent()));
}

void PagePreviewTest::printsEachPageOfTheRangeOnce_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QList<int>>("painted");
    QTest::newRow("all") << 0 << 4 << QList<int>{0, 1, 2, 3, 4};
    QTest::newRow("middle") << 1 << 3 << QList<int>{1, 2, 3};
    QTest::newRow("one") << 4 << 4 << QList<int>{4};
    // Ends outside the five pages are cut back to 0 and 4.
    QTest::newRow("beyond both ends") << -3 << 40 << QList<int>{0, 1, 2, 3, 4};
}

void PagePreviewTest::printsEachPageOfTheRangeOnce() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QList<int>, painted);
    test::ScriptedPlatform platform;
    Document document;
    PagePreviewDialog dialog(platform, document.printer, 5, document.paint);
    QBuffer out;
    QVERIFY(out.open(QIODevice::WriteOnly));
    {
        // The block destroys the writer before the buffer is read, so the bytes counted below are
        // the finished PDF.
        QPdfWriter writer(&out);
        writer.setResolution(300);
        writer.setPageLayout(document.printer.pageLayout());
        QVERIFY(dialog.printPages(writer, from, to));
        // Each sheet is painted whole: the paper is the full A4 landscape sheet.
        for (const QRectF& paper : document.papers) {
            QCOMPARE(paper.topLeft(), QPointF(0, 0));
            // The paper must follow the device printed on, not the document's printer: 297 mm at
            // 300 dots per inch is 3507.9, hence one dot of leeway for rounding.
            QVERIFY(qAbs(paper.width() - writer.width()) <= 1);
            QVERIFY(qAbs(paper.height() - writer.height()) <= 1);
        }
    }
    // The log itself, not distinct(): here a page painted twice or out of order is an error.
    QCOMPARE(document.painted, painted);
    QCOMPARE(pdfSheets(out.data()), painted.size());
}

void PagePreviewTest::printButton_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("fromPage");
    QTest::addColumn<int>("toPage");
    QTest::addColumn<QList<int>>("painted");
    QTest::addColumn<QString>("box");
    QTest::newRow("printer, all pages")
        << u("printer") << 0 << 0 << QList<int>{0, 1, 2, 3, 4} << QString();
    // The printer's range counts from 1, so pages 2 to 4 are 1 to 3 in the log. A fromPage of 0 in
    // the other rows means that no range is set.
    QTest::newRow("printer, pages 2 to 4")
        << u("printer") << 2 << 4 << QList<int>{1, 2, 3} << QString();
    QTest::newRow("printer dialog cancelled")
        << u("cancelled") << 0 << 0 << QList<int>{} << QString();
    QTest::newRow("no printer: a PDF")
        << u("pdf") << 0 << 0 << QList<int>{0, 1, 2, 3, 4} << QString();
    QTest::newRow("no printer, save cancelled")
        << u("pdf cancelled") << 0 << 0 << QList<int>{} << QString();
    // The %1 stays in the expected text until the test fills in the path. No page may be painted
    // when the file cannot be written.
    QTest::newRow("no printer, folder missing")
        << u("pdf unwritable") << 0 << 0 << QList<int>{} << u("无法写入文件“%1”！");
}

void PagePreviewTest::printButton() {
    QFETCH(QString, way);
    QFETCH(int, fromPage);
    QFETCH(int, toPage);
    QFETCH(QList<int>, painted);
    QFETCH(QString, box);
    test::ScriptedPlatform platform;
    Document document;
    const QString pdf =
        m_env.root() + u("/") + QString::fromLatin1(QTest::currentDataTag()) + u(".pdf");
    const QString target = way == u("pdf unwritable") ? m_env.root() + u("/missing/out.pdf") : pdf;
    PagePreviewDialog dialog(platform, document.printer, 5, document.paint);
    const bool printer = way == u("printer") || way == u("cancelled");
    // Stands in for the look at the system's printers, so the rows run alike on machines with and
    // without one.
    dialog.setPrinterCheck([printer] { return printer; });
    if (printer) {
        // What the printer dialog would leave: a file to print into and maybe a range.
        document.printer.setOutputFormat(QPrinter::PdfFormat);
        // Set before the click, as the dialog prints on this same printer object.
        document.printer.setOutputFileName(pdf);
        if (fromPage) {
            document.printer.setPrintRange(QPrinter::PageRange);
            document.printer.setFromTo(fromPage, toPage);
        }
        platform.answerPrintDialog(way == u("printer"));
    } else {
        // An empty name stands for a cancelled save dialog.
        platform.answerFile(way == u("pdf cancelled") ? QString() : target);
    }
    if (!box.isEmpty())
        platform.answer(ui::Answer::Ok);

    // click() needs no visible button, so the dialog stays hidden and no preview page gets into
    // the log.
    dialog.findChild<QPushButton*>(u("print"))->click();
    QVERIFY(platform.scriptDone());
    QCOMPARE(document.painted, painted);
    if (!printer)
        QCOMPARE(platform.fileDialogs.constFirst().kind, ui::FileDialogKind::Save);
    const QList<test::ShownBox> boxes = platform.takeBoxes();
    if (box.isEmpty()) {
        QVERIFY(boxes.isEmpty());
    } else {
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, box.arg(target));
        QCOMPARE(boxes[0].icon, u("error"));
    }
    QFile file(pdf);
    // A file is due only if pages were painted and no error was shown; both cancelled rows and the
    // missing folder must leave none.
    const bool written = box.isEmpty() && !painted.isEmpty();
    QCOMPARE(file.exists(), written);
    // Rejected is also the result a dialog starts with, so this tells a finished print from all
    // else, but not a closed dialog from one left open.
    QCOMPARE(dialog.result(), written ? int(QDialog::Accepted) : int(QDialog::Rejected));
    if (written) {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(pdfSheets(file.readAll()), painted.size());
    }
}

QTEST_MAIN(PagePreviewTest)
#include "tst_pagepreview.moc"
