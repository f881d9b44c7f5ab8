#include "printing/PrinterSink.h"
#include "printing/core/CertificateLayout.h"
#include "support/ScriptedPlatform.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

using printing::PrinterSink;
using printing::PrinterSinkOptions;

namespace {

// A text run of the PDF: the text and where its first glyph's origin lies, in mm from the
// paper's top-left corner, with the font size and ascent to find the top of the text.
struct PdfText {
    QString text;
    double x = 0;
    double baseline = 0;
    double top = 0;
};

struct PdfPage {
    double width = 0;  // points
    double height = 0;
    QList<PdfText> texts;
};

QByteArray inflate(const QByteArray& data) {
    QByteArray sized(4, '\0');
    const quint32 hint = static_cast<quint32>(data.size()) * 20 + 1024;
    for (int i = 0; i < 4; ++i)
        sized[i] = char((hint >> (24 - 8 * i)) & 0xff);
    return qUncompress(sized + data);
}

// What the PDF writer of Qt produces for painted text: one page, a base "cm", text in BT … ET
// blocks of "/Fn size Tf", "dx dy Td <glyph> Tj", fonts with a ToUnicode map.
class PdfReader {
public:
    explicit PdfReader(const QByteArray& pdf) {
        static const QRegularExpression object(QStringLiteral("(\\d+) 0 obj"));
        auto it = object.globalMatch(QString::fromLatin1(pdf));
        QList<std::pair<int, qsizetype>> starts;
        while (it.hasNext()) {
            const auto m = it.next();
            starts << std::pair{m.captured(1).toInt(), m.capturedEnd()};
        }
        for (int i = 0; i < starts.size(); ++i) {
            const qsizetype from = starts[i].second;
            const qsizetype to = i + 1 < starts.size() ? pdf.size() : pdf.size();
            QByteArray chunk = pdf.mid(from, to - from);
            const qsizetype end = chunk.indexOf("endobj");
            const qsizetype stream = chunk.indexOf("stream\n");
            Object o;
            if (stream >= 0 && (end < 0 || stream < end)) {
                o.dict = chunk.left(stream);
                const qsizetype stop = chunk.indexOf("endstream", stream);
                o.data = chunk.mid(stream + 7, stop - stream - 7);
                if (o.dict.contains("/FlateDecode"))
                    o.data = inflate(o.data);
            } else {
                o.dict = chunk.left(end);
            }
            m_objects[starts[i].first] = o;
        }
    }

    std::optional<PdfPage> page() const {
        PdfPage page;
        QByteArray content;
        QByteArray resources;
        for (const auto& o : m_objects) {
            static const QRegularExpression box(
                QStringLiteral("/MediaBox \\[0 0 ([\\d.]+) ([\\d.]+)\\]"));
            const auto m = box.match(QString::fromLatin1(o.dict));
            if (m.hasMatch()) {
                page.width = m.captured(1).toDouble();
                page.height = m.captured(2).toDouble();
            }
            if (o.data.contains("BT\n"))
                content = o.data;
        }
        if (content.isEmpty() || page.width == 0)
            return std::nullopt;

        static const QRegularExpression cm(
            QStringLiteral("([-\\d.]+) 0 0 ([-\\d.]+) ([-\\d.]+) ([-\\d.]+) cm"));
        const auto base = cm.match(QString::fromLatin1(content));
        if (!base.hasMatch())
            return std::nullopt;
        const double sx = base.captured(1).toDouble();
        const double sy = base.captured(2).toDouble();
        const double ex = base.captured(3).toDouble();
        const double ey = base.captured(4).toDouble();
        auto mm = [](double points) { return points * 25.4 / 72.0; };

        static const QRegularExpression block(QStringLiteral("BT\\n(.*?)ET"),
                                              QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression font(QStringLiteral("/F(\\d+) ([\\d.]+) Tf"));
        static const QRegularExpression glyph(
            QStringLiteral("([-\\d.]+) ([-\\d.]+) Td <([0-9A-Fa-f]+)> Tj"));
        auto blocks = block.globalMatch(QString::fromLatin1(content));
        while (blocks.hasNext()) {
            const QString body = blocks.next().captured(1);
            const auto f = font.match(body);
            if (!f.hasMatch())
                continue;
            const Font face = fontOf(f.captured(1).toInt());
            const double size = f.captured(2).toDouble();
            PdfText text;
            double x = 0, y = 0;
            bool first = true;
            auto glyphs = glyph.globalMatch(body);
            while (glyphs.hasNext()) {
                const auto g = glyphs.next();
                x += g.captured(1).toDouble();
                y += g.captured(2).toDouble();
                if (first) {
                    // The text matrix flips y: device y is -y.
                    text.x = mm(sx * x + ex);
                    text.baseline = mm(page.height - (sy * -y + ey));
                    text.top = text.baseline - mm(std::fabs(sy) * size * face.ascent / 1000.0);
                    first = false;
                }
                const QString hex = g.captured(3);
                for (int i = 0; i + 4 <= hex.size(); i += 4)
                    text.text += face.unicode.value(hex.mid(i, 4).toUInt(nullptr, 16));
            }
            // The font's own map may name a compatibility form (a Kangxi radical for 一).
            text.text = text.text.normalized(QString::NormalizationForm_KC);
            page.texts << text;
        }
        return page;
    }

private:
    struct Object {
        QByteArray dict;
        QByteArray data;
    };
    struct Font {
        QHash<uint, QString> unicode;
        double ascent = 0;
    };

    int reference(const QByteArray& dict, const char* key) const {
        const QRegularExpression re(QStringLiteral("/%1 (\\d+) 0 R").arg(QLatin1String(key)));
        const auto m = re.match(QString::fromLatin1(dict));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }

    Font fontOf(int number) const {
        Font font;
        const QByteArray dict = m_objects.value(number).dict;
        const QByteArray map = m_objects.value(reference(dict, "ToUnicode")).data;
        static const QRegularExpression range(
            QStringLiteral("<([0-9A-Fa-f]+)> <([0-9A-Fa-f]+)> (\\[[^\\]]*\\]|<[0-9A-Fa-f]+>)"));
        static const QRegularExpression code(QStringLiteral("<([0-9A-Fa-f]+)>"));
        auto ranges = range.globalMatch(QString::fromLatin1(map));
        while (ranges.hasNext()) {
            const auto r = ranges.next();
            const uint from = r.captured(1).toUInt(nullptr, 16);
            const uint to = r.captured(2).toUInt(nullptr, 16);
            QList<uint> targets;
            auto codes = code.globalMatch(r.captured(3));
            while (codes.hasNext())
                targets << codes.next().captured(1).toUInt(nullptr, 16);
            for (uint c = from; c <= to; ++c) {
                const uint u =
                    targets.size() == 1 ? targets[0] + (c - from) : targets.value(int(c - from));
                font.unicode[c] = QString(QChar(char16_t(u)));
            }
        }
        const int descendant = [&] {
            static const QRegularExpression re(QStringLiteral("/DescendantFonts \\[(\\d+) 0 R"));
            const auto m = re.match(QString::fromLatin1(dict));
            return m.hasMatch() ? m.captured(1).toInt() : -1;
        }();
        const QByteArray descriptor =
            m_objects.value(reference(m_objects.value(descendant).dict, "FontDescriptor")).dict;
        static const QRegularExpression ascent(QStringLiteral("/Ascent ([-\\d.]+)"));
        font.ascent = ascent.match(QString::fromLatin1(descriptor)).captured(1).toDouble();
        return font;
    }

    QHash<int, Object> m_objects;
};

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

std::optional<PdfPage> readPage(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return PdfReader(file.readAll()).page();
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
        QTest::newRow("birth year, size 9") << "2003" << QPoint(700, 260);
        QTest::newRow("reissue, main page") << "补发" << QPoint(970, 1040);
        QTest::newRow("mother, copy 1") << "林母" << QPoint(216 + 1480, 239 + 140);
        QTest::newRow("birth year, copy 1") << "2003" << QPoint(216 + 1486, 239);
        QTest::newRow("name, copy 2") << "示范一" << QPoint(816 + 1480, 239 - 70);
    }
    void textsLandInPlace() {
        QFETCH(QString, text);
        QFETCH(QPoint, at);
        test::ScriptedPlatform platform;
        PrinterSinkOptions options;
        options.pdfPath = pdfPath("certificate.pdf");
        {
            PrinterSink sink(platform, options);
            QVERIFY(printing::printCertificateJob(sink, fixture(), {220, 240, 1, 1}));
        }
        const auto page = readPage(options.pdfPath);
        QVERIFY(page);
        // A4 landscape.
        QCOMPARE(qRound(page->width), 842);
        QCOMPARE(qRound(page->height), 595);
        bool found = false;
        for (const PdfText& t : page->texts) {
            if (t.text != text)
                continue;
            if (std::fabs(t.x - at.x() / 10.0) <= 0.2 && std::fabs(t.top - at.y() / 10.0) <= 0.2)
                found = true;
        }
        if (!found) {
            for (const PdfText& t : page->texts)
                qInfo() << t.text << t.x << t.top;
        }
        QVERIFY2(found, qPrintable(text));
    }

    void orientation_data() {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("横向") << 1 << 842 << 595;
        QTest::newRow("纵向") << 0 << 595 << 842;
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
        const auto page = readPage(options.pdfPath);
        QVERIFY(page);
        QCOMPARE(qRound(page->width), width);
        QCOMPARE(qRound(page->height), height);
        // The dot-matrix resolution still puts the name at 0.1 mm per unit.
        bool found = false;
        for (const PdfText& t : page->texts) {
            found = found || (t.text == QStringLiteral("示范一") && std::fabs(t.x - 23.0) <= 0.2 &&
                              std::fabs(t.top - 26.0) <= 0.2);
        }
        QVERIFY(found);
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
        if (!path.isEmpty())
            QFile::remove(path);
        test::ScriptedPlatform platform;
        platform.answer(save ? ui::Answer::Yes : ui::Answer::No);
        if (save)
            platform.answerFile(path);
        if (!error.isEmpty() || written)
            platform.answer(ui::Answer::Ok);
        PrinterSinkOptions options;
        options.printerInstalled = [] { return false; };
        PrinterSink sink(platform, options);
        QCOMPARE(printing::printCertificateJob(sink, fixture(), {220, 240, 1, 1}), written);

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
        QCOMPARE(platform.fileDialogs.size(), save ? 1 : 0);
        if (save) {
            QCOMPARE(platform.fileDialogs[0].kind, ui::FileDialogKind::Save);
            QCOMPARE(platform.fileDialogs[0].filter, QStringLiteral("PDF文件(*.pdf)|*.pdf"));
            QCOMPARE(platform.fileDialogs[0].defaultSuffix, QStringLiteral("pdf"));
        }
        if (!path.isEmpty())
            QCOMPARE(QFile::exists(path), written);
        if (written) {
            const auto page = readPage(path);
            QVERIFY(page);
            QVERIFY(!page->texts.isEmpty());
        }
        QVERIFY(platform.scriptDone());
    }

    void failedJobKeepsOldFile() {
        // A job that never ends leaves the file that was there untouched.
        const QString path = pdfPath("kept.pdf");
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        test::ScriptedPlatform platform;
        PrinterSinkOptions options;
        options.pdfPath = path;
        {
            PrinterSink sink(platform, options);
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
