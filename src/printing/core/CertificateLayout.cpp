/*
 * Turns one certificate's values into positioned writes on a PrintSink. printCertificateJob starts
 * the sink, then writes the main page and the two counterfoil copies, each from its own shifted
 * origin. The text size is state held by the sink: both page functions expect 10 on entry and
 * leave 9, so it is set again before each part. layoutPlaces runs this same job on RecordingSinks,
 * so a position changed in a page function reaches the list of places by itself.
 */
#include "printing/core/CertificateLayout.h"

#include "printing/core/RecordingSink.h"
#include "store/core/Text.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace printing {
namespace {

// Origins beyond ten metres are a typing slip, and keep every offset sum inside int.
constexpr double kOriginLimit = 100000;

const QString kTick = QStringLiteral("√");
const QString kReissue = QStringLiteral("补发");
// Appended to a date's field name, as in 出生时间（年）, so the writes of one date keep distinct fields.
const QString kYear = QStringLiteral("（年）");
const QString kMonth = QStringLiteral("（月）");
const QString kDay = QStringLiteral("（日）");
const QString kHour = QStringLiteral("（时）");
const QString kMinute = QStringLiteral("（分）");

QString idDigitField(const QString& parent, int i) {
    return parent + QStringLiteral("身份证号第%1位").arg(i);
}

struct DateParts {
    QString year, month, day, hour, minute;
};

// Empty texts for an empty date-time, so a certificate never shows 1899-12-30.
DateParts dateParts(const QDateTime& value, QString (*form)(int)) {
    // 1899-12-30 gives five empty texts, 1900-01-01 is printed. The callers write the empty texts
    // all the same, which is how layoutPlaces finds the date places without setting a date.
    if (!value.isValid() || value.date().year() < 1900)
        return {};
    const QDate d = value.date();
    const QTime t = value.time();
    // The year is plain whatever the form. 2024-03-05 07:09 gives 2024, 3, 5, 7, 9 with
    // plainNumber and 2024, 03, 05, 07, 09 with twoDigits.
    return {plainNumber(d.year()), form(d.month()), form(d.day()), form(t.hour()),
            form(t.minute())};
}

bool isReissue(int value) {
    return value == 1;
}

}  // namespace

std::optional<int> parseOrigin(const QString& text) {
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value) || std::fabs(value) >= kOriginLimit)
        return std::nullopt;
    return static_cast<int>(std::trunc(value));
}

int printerKindCode(int printerKind) {
    return printerKind == 1 ? 10 : 1;
}

QString jobTitle(const QString& childName) {
    return QStringLiteral("正在打印") + childName + QStringLiteral("的出生医学证明！");
}

QString plainNumber(int value) {
    return QString::number(value);
}

// Expects a value from 0; it pads but never shortens, so 7 gives 07 and 2024 stays 2024.
QString twoDigits(int value) {
    return value < 10 ? QStringLiteral("0") + QString::number(value) : QString::number(value);
}

QString idDigit(const QString& box, int i) {
    // mid counts from 0, the boxes from 1. Past the end it returns an empty text, so a short
    // number still makes 18 writes.
    return box.mid(i - 1, 1);
}

std::pair<QString, QString> splitAddress(const QString& address) {
    const int bytes = store::gbkLength(address);
    // A negative length is not taken as fitting and goes on to the split.
    if (bytes >= 0 && bytes <= 20)
        return {address, QString()};
    // A character straddling byte 20 moves down whole, so line 2 may take 21 bytes.
    const QString first = store::gbkLeft(address, 20);
    return {first, address.mid(first.size())};
}

// Offsets are in 0.1 mm from the origin and some are negative: with x at 0 the province starts 5
// mm left of the paper's edge.
void PrintCertificatePage(PrintSink& sink, const CertificateValues& v, int x, int y) {
    auto put = [&](int dx, int dy, const QString& text, const QString& field) {
        // The field must be set before its write, because it names the next write only.
        sink.setField(field);
        sink.write(x + dx, y + dy, {text});
    };
    const QString sex = QStringLiteral("性别");
    const QString birth = QStringLiteral("出生时间");
    const QString health = QStringLiteral("健康状况");
    const QString place = QStringLiteral("出生地点分类");
    const QString issue = QStringLiteral("签发日期");

    put(10, 20, v.childName, QStringLiteral("新生儿姓名"));
    // Any text other than 男, an empty one included, ticks the second box.
    put(v.sex == QStringLiteral("男") ? 193 : 258, 20, kTick, sex);

    sink.setTextSize(9);
    const DateParts born = dateParts(v.birthTime, plainNumber);
    put(480, 20, born.year, birth + kYear);
    put(600, 20, born.month, birth + kMonth);
    put(666, 20, born.day, birth + kDay);
    put(736, 20, born.hour, birth + kHour);
    put(800, 20, born.minute, birth + kMinute);

    sink.setTextSize(10);
    put(-50, 100, v.province, QStringLiteral("省"));
    put(90, 100, v.city, QStringLiteral("市"));
    put(250, 100, v.county, QStringLiteral("县"));
    put(430, 100, v.township, QStringLiteral("乡"));
    put(776, 100, v.gestation, QStringLiteral("出生孕周"));
    if (v.health == QStringLiteral("良好")) {
        put(115, 188, kTick, health);
    } else if (v.health == QStringLiteral("一般")) {
        put(275, 188, kTick, health);
    } else {
        // Takes every other text, an empty one too, so exactly one health box is ticked on each
        // certificate.
        put(395, 188, kTick, health);
    }
    sink.setField(QStringLiteral("体重身长"));
    // One write of three values instead of two places: the length follows the weight and eight
    // spaces, so its position moves with the width of the weight.
    sink.write(x + 550, y + 180, {v.weight, QStringLiteral("        "), v.length});

    put(-30, 285, v.motherName, QStringLiteral("母亲姓名"));
    put(250, 285, v.motherAge + QStringLiteral("岁"), QStringLiteral("母亲年龄"));
    put(390, 285, v.motherNationality, QStringLiteral("母亲国籍"));
    put(700, 285, v.motherEthnicity, QStringLiteral("母亲民族"));
    // One digit every 3.5 mm: the first at x + 35, the eighteenth at x + 630.
    for (int i = 1; i <= 18; ++i)
        put(35 * i, 367, idDigit(v.motherIdBox, i), idDigitField(QStringLiteral("母亲"), i));

    put(-30, 450, v.fatherName, QStringLiteral("父亲姓名"));
    put(250, 450, v.fatherAge + QStringLiteral("岁"), QStringLiteral("父亲年龄"));
    put(390, 450, v.fatherNationality, QStringLiteral("父亲国籍"));
    put(700, 450, v.fatherEthnicity, QStringLiteral("父亲民族"));
    for (int i = 1; i <= 18; ++i)
        put(35 * i, 532, idDigit(v.fatherIdBox, i), idDigitField(QStringLiteral("父亲"), i));

    if (v.birthPlaceClass == QStringLiteral("医院")) {
        put(243, 615, kTick, place);
    } else if (v.birthPlaceClass == QStringLiteral("妇幼保健院")) {
        put(493, 615, kTick, place);
    } else if (v.birthPlaceClass == QStringLiteral("家庭")) {
        put(628, 615, kTick, place);
    } else {
        // An unlisted class is written out and also ticks the last box. Both writes share a field,
        // so only their positions tell them apart.
        put(750, 600, v.birthPlaceClass, place);
        put(845, 615, kTick, place);
    }
    put(40, 680, v.institution, QStringLiteral("接生机构名称"));

    sink.setTextSize(9);
    const DateParts issued = dateParts(v.issueDate, plainNumber);
    put(480, 800, issued.year, issue + kYear);
    put(600, 800, issued.month, issue + kMonth);
    put(680, 800, issued.day, issue + kDay);
    if (isReissue(v.reissue))
        put(750, 800, kReissue, kReissue);
}

void PrintCounterfoil(PrintSink& sink, const CertificateValues& v, int x, int y) {
    // The copy sits 1.4 mm below the y passed in. The job passes settings.y - 15, so rows count
    // from settings.y - 1, and the name at -70 needs a settings.y of at least 71 to start on the
    // paper.
    const int yb = y + 14;
    auto put = [&](int dx, int dy, const QString& text, const QString& field) {
        sink.setField(field);
        sink.write(x + dx, yb + dy, {text});
    };
    const QString birth = QStringLiteral("出生时间");
    const QString issue = QStringLiteral("签发日期");
    const QString address = QStringLiteral("家庭住址");

    put(1480, -70, v.childName, QStringLiteral("新生儿姓名"));
    put(1760, -70, v.sex, QStringLiteral("性别"));

    sink.setTextSize(9);
    const DateParts born = dateParts(v.birthTime, twoDigits);
    const DateParts issued = dateParts(v.issueDate, twoDigits);
    put(1486, 0, born.year, birth + kYear);
    put(1506, 820, issued.year, issue + kYear);
    put(1606, 820, issued.month, issue + kMonth);
    put(1676, 820, issued.day, issue + kDay);
    if (isReissue(v.reissue))
        put(1756, 820, kReissue, kReissue);
    put(1591, 0, born.month, birth + kMonth);
    put(1641, 0, born.day, birth + kDay);
    put(1700, 0, born.hour, birth + kHour);
    put(1755, 0, born.minute, birth + kMinute);

    sink.setTextSize(10);
    put(1480, 65, v.hospital, QStringLiteral("出生医院"));
    put(1480, 140, v.motherName, QStringLiteral("母亲姓名"));
    put(1760, 140, v.motherAge, QStringLiteral("母亲年龄"));
    put(1410, 210, v.motherNationality, QStringLiteral("母亲国籍"));
    put(1760, 210, v.motherEthnicity, QStringLiteral("母亲民族"));

    sink.setTextSize(9);
    // The stored number goes out as one text, whereas the main page spreads the form box's digits,
    // so the two can differ when the box no longer matches the record.
    put(1510, 280, v.motherIdNumber, QStringLiteral("母亲身份证号"));

    sink.setTextSize(10);
    put(1480, 350, v.fatherName, QStringLiteral("父亲姓名"));
    put(1760, 350, v.fatherAge, QStringLiteral("父亲年龄"));
    put(1410, 420, v.fatherNationality, QStringLiteral("父亲国籍"));
    put(1760, 420, v.fatherEthnicity, QStringLiteral("父亲民族"));
    put(1550, 630, v.motherSignature, QStringLiteral("孕次"));
    put(1550, 700, v.midwifeSignature, QStringLiteral("产次"));

    sink.setTextSize(9);
    put(1510, 490, v.fatherIdNumber, QStringLiteral("父亲身份证号"));
    const int addressBytes = store::gbkLength(v.address);
    // The same limit as in splitAddress; change both together. A short address sits at 560, midway
    // between the two lines at 540 and 580.
    if (addressBytes >= 0 && addressBytes <= 20) {
        put(1480, 560, v.address, address);
    } else {
        const auto [line1, line2] = splitAddress(v.address);
        put(1480, 540, line1, address + QStringLiteral("（第一行）"));
        put(1480, 580, line2, address + QStringLiteral("（第二行）"));
    }
}

bool printCertificateJob(PrintSink& sink, const CertificateValues& values,
                         const PrintSettings& settings) {
    sink.setTitle(jobTitle(values.childName));
    JobStart start;
    start.kindCode = printerKindCode(settings.printerKind);
    start.orientation = settings.orientation;
    start.paper = settings.paper;
    start.paperMm = settings.paperMm;
    // After a refused start nothing is written and end is not called.
    if (!sink.start(start))
        return false;
    sink.setMode(1);
    sink.setTextSize(10);
    sink.beginPart(kMainPage);
    PrintCertificatePage(sink, values, settings.x, settings.y);
    // The main page left size 9, and a counterfoil writes the name and sex before it sets a size.
    sink.setTextSize(10);
    sink.beginPart(kCounterfoil1);
    PrintCounterfoil(sink, values, settings.x - 4, settings.y - 15);
    sink.setTextSize(10);
    sink.beginPart(kCounterfoil2);
    // The second copy lies 60 mm right of the first (596 against -4): the child's name starts at x
    // + 1476 and at x + 2076.
    PrintCounterfoil(sink, values, settings.x + 596, settings.y - 15);
    return sink.end();
}

QList<RecordedWrite> layoutPlaces(const PrintSettings& settings) {
    // One certificate per branch of the layout: each tick box, the unlisted birth place, the
    // short and the long address, the reissue mark.
    QList<CertificateValues> variants;
    const QStringList sexes = {QStringLiteral("男"), QStringLiteral("女")};
    const QStringList health = {QStringLiteral("良好"), QStringLiteral("一般"),
                                QStringLiteral("差")};
    const QStringList places = {QStringLiteral("医院"), QStringLiteral("妇幼保健院"),
                                QStringLiteral("家庭"), QStringLiteral("其它")};
    // Four rounds because there are four birth places, and places[i] needs that bound. The shorter
    // lists fall back to their first entry: round 3 is 男, 良好 and 其它.
    for (int i = 0; i < 4; ++i) {
        CertificateValues v;
        v.sex = sexes.value(i, sexes.first());
        v.health = health.value(i, health.first());
        v.birthPlaceClass = places[i];
        // 短 is 2 GBK bytes and stays on one line; fifteen characters of 2 bytes make 30 and take
        // the two-line branch.
        v.address = i == 0 ? QStringLiteral("短") : QString(15, QChar(0x957F));
        // Set in every variant, since the mark only adds a write and replaces none.
        v.reissue = 1;
        variants << v;
    }
    QList<RecordedWrite> found;
    for (const CertificateValues& v : variants) {
        RecordingSink sink;
        printCertificateJob(sink, v, settings);
        for (const RecordedWrite& w : sink.writes()) {
            // Compares place and name but not text or size, so operator== would not do here. A
            // place first met in a later variant, such as the tick for 女, comes after all places
            // of the first.
            const bool known = std::any_of(found.cbegin(), found.cend(), [&w](const auto& p) {
                return p.x == w.x && p.y == w.y && p.part == w.part && p.field == w.field;
            });
            if (!known)
                found << w;
        }
    }
    return found;
}

}  // namespace printing
