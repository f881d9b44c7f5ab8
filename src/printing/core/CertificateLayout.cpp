#include "printing/core/CertificateLayout.h"

#include "store/core/Text.h"

#include <QLocale>

#include <cmath>

namespace printing {
namespace {

// Origins beyond ten metres are a typing slip, and keep every offset sum inside int.
constexpr double kOriginLimit = 100000;

const QString kTick = QStringLiteral("√");
const QString kReissue = QStringLiteral("补发");

struct DateParts {
    QString year, month, day, hour, minute;
};

// Empty texts for an empty date-time, so a certificate never shows 1899-12-30.
DateParts dateParts(const QDateTime& value, QString (*form)(int)) {
    if (!value.isValid() || value.date().year() < 1900)
        return {};
    const QDate d = value.date();
    const QTime t = value.time();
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

QString twoDigits(int value) {
    return value < 10 ? QStringLiteral("0") + QString::number(value) : QString::number(value);
}

QString idDigit(const QString& box, int i) {
    return box.mid(i - 1, 1);
}

std::pair<QString, QString> splitAddress(const QString& address) {
    const int bytes = store::gbkLength(address);
    if (bytes >= 0 && bytes <= 20)
        return {address, QString()};
    // A character straddling byte 20 moves down whole, so line 2 may take 21 bytes.
    const QString first = store::gbkLeft(address, 20);
    return {first, address.mid(first.size())};
}

void writeCertificatePage(PrintSink& sink, const CertificateValues& v, int x, int y) {
    auto put = [&](int dx, int dy, const QString& text) { sink.write(x + dx, y + dy, {text}); };

    put(10, 20, v.childName);
    put(v.sex == QStringLiteral("男") ? 193 : 258, 20, kTick);

    sink.setTextSize(9);
    const DateParts birth = dateParts(v.birthTime, plainNumber);
    put(480, 20, birth.year);
    put(600, 20, birth.month);
    put(666, 20, birth.day);
    put(736, 20, birth.hour);
    put(800, 20, birth.minute);

    sink.setTextSize(10);
    put(-50, 100, v.province);
    put(90, 100, v.city);
    put(250, 100, v.county);
    put(430, 100, v.township);
    put(776, 100, v.gestation);
    if (v.health == QStringLiteral("良好")) {
        put(115, 188, kTick);
    } else if (v.health == QStringLiteral("一般")) {
        put(275, 188, kTick);
    } else {
        put(395, 188, kTick);
    }
    sink.write(x + 550, y + 180, {v.weight, QStringLiteral("        "), v.length});

    put(-30, 285, v.motherName);
    put(250, 285, v.motherAge + QStringLiteral("岁"));
    put(390, 285, v.motherNationality);
    put(700, 285, v.motherEthnicity);
    for (int i = 1; i <= 18; ++i)
        put(35 * i, 367, idDigit(v.motherIdBox, i));

    put(-30, 450, v.fatherName);
    put(250, 450, v.fatherAge + QStringLiteral("岁"));
    put(390, 450, v.fatherNationality);
    put(700, 450, v.fatherEthnicity);
    for (int i = 1; i <= 18; ++i)
        put(35 * i, 532, idDigit(v.fatherIdBox, i));

    if (v.birthPlaceClass == QStringLiteral("医院")) {
        put(243, 615, kTick);
    } else if (v.birthPlaceClass == QStringLiteral("妇幼保健院")) {
        put(493, 615, kTick);
    } else if (v.birthPlaceClass == QStringLiteral("家庭")) {
        put(628, 615, kTick);
    } else {
        put(750, 600, v.birthPlaceClass);
        put(845, 615, kTick);
    }
    put(40, 680, v.institution);

    sink.setTextSize(9);
    const DateParts issue = dateParts(v.issueDate, plainNumber);
    put(480, 800, issue.year);
    put(600, 800, issue.month);
    put(680, 800, issue.day);
    if (isReissue(v.reissue))
        put(750, 800, kReissue);
}

void writeCounterfoil(PrintSink& sink, const CertificateValues& v, int x, int y) {
    const int yb = y + 14;
    auto put = [&](int dx, int dy, const QString& text) { sink.write(x + dx, yb + dy, {text}); };

    put(1480, -70, v.childName);
    put(1760, -70, v.sex);

    sink.setTextSize(9);
    const DateParts birth = dateParts(v.birthTime, twoDigits);
    const DateParts issue = dateParts(v.issueDate, twoDigits);
    put(1486, 0, birth.year);
    put(1506, 820, issue.year);
    put(1606, 820, issue.month);
    put(1676, 820, issue.day);
    if (isReissue(v.reissue))
        put(1756, 820, kReissue);
    put(1591, 0, birth.month);
    put(1641, 0, birth.day);
    put(1700, 0, birth.hour);
    put(1755, 0, birth.minute);

    sink.setTextSize(10);
    put(1480, 65, v.hospital);
    put(1480, 140, v.motherName);
    put(1760, 140, v.motherAge);
    put(1410, 210, v.motherNationality);
    put(1760, 210, v.motherEthnicity);

    sink.setTextSize(9);
    put(1510, 280, v.motherIdNumber);

    sink.setTextSize(10);
    put(1480, 350, v.fatherName);
    put(1760, 350, v.fatherAge);
    put(1410, 420, v.fatherNationality);
    put(1760, 420, v.fatherEthnicity);
    put(1550, 630, v.motherSignature);
    put(1550, 700, v.midwifeSignature);

    sink.setTextSize(9);
    put(1510, 490, v.fatherIdNumber);
    const int addressBytes = store::gbkLength(v.address);
    if (addressBytes >= 0 && addressBytes <= 20) {
        put(1480, 560, v.address);
    } else {
        const auto [line1, line2] = splitAddress(v.address);
        put(1480, 540, line1);
        put(1480, 580, line2);
    }
}

bool printCertificateJob(PrintSink& sink, const CertificateValues& values,
                         const PrintSettings& settings) {
    sink.setTitle(jobTitle(values.childName));
    JobStart start;
    start.kindCode = printerKindCode(settings.printerKind);
    start.orientation = settings.orientation;
    if (!sink.start(start))
        return false;
    sink.setMode(1);
    sink.setTextSize(10);
    writeCertificatePage(sink, values, settings.x, settings.y);
    sink.setTextSize(10);
    writeCounterfoil(sink, values, settings.x - 4, settings.y - 15);
    sink.setTextSize(10);
    writeCounterfoil(sink, values, settings.x + 596, settings.y - 15);
    return sink.end();
}

}  // namespace printing
