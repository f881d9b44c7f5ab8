#pragma once

#include "printing/core/PrintSink.h"

#include <QDateTime>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace printing {

// Everything a certificate shows, taken from one birth record and the form's identity boxes.
struct CertificateValues {
    QString birthNumber;        // 出生编号: not printed, names a certificate saved as a file
    QString childName;          // 新生儿姓名
    QString sex;                // 性别
    QDateTime birthTime;        // 出生时间; before 1900 counts as empty
    QString province;           // 省
    QString city;               // 市
    QString county;             // 县
    QString township;           // 乡
    QString gestation;          // 出生孕周
    QString health;             // 健康状况
    QString weight;             // 体重
    QString length;             // 身长
    QString motherName;         // 母亲姓名
    QString motherAge;          // 母亲年龄
    QString motherNationality;  // 母亲国籍
    QString motherEthnicity;    // 母亲民族
    QString motherIdNumber;     // 母亲身份证号, as stored
    QString fatherName;         // 父亲姓名
    QString fatherAge;          // 父亲年龄
    QString fatherNationality;  // 父亲国籍
    QString fatherEthnicity;    // 父亲民族
    QString fatherIdNumber;     // 父亲身份证号, as stored
    QString birthPlaceClass;    // 出生地点分类
    QString institution;        // 接生机构名称
    QDateTime issueDate;        // 签发日期; before 1900 counts as empty
    QString hospital;           // 出生医院
    QString motherSignature;    // 孕次 (the name signed under 婴儿母亲签字)
    QString midwifeSignature;   // 产次 (the name signed under 接生员签字)
    QString address;            // 家庭住址, at most 40 GBK bytes
    int reissue = 0;            // 补发 of the record: 1 prints "补发"
    QString motherIdBox;        // what the form's box 母亲身份证 holds now
    QString fatherIdBox;        // what the form's box 父亲身份证 holds now
};

// The print-settings record as a job uses it.
struct PrintSettings {
    int x = 0;                             // 横坐标
    int y = 0;                             // 纵坐标
    int orientation = 1;                   // yy
    int printerKind = 1;                   // 补发 of the print settings: 1 inkjet or laser
    QString paper = QStringLiteral("A4");  // 纸张
    QSizeF paperMm = {297, 210};           // the page across × down
};

// The parts of the sheet, as writes name them.
inline const QString kMainPage = QStringLiteral("正页");
inline const QString kCounterfoil1 = QStringLiteral("存根1");
inline const QString kCounterfoil2 = QStringLiteral("存根2");

// The page origin from its stored text: a number truncated toward zero; nothing when the
// text is empty, not a number or out of range.
std::optional<int> parseOrigin(const QString& text);
// The printer-kind code a job starts with: 10 for inkjet or laser, 1 for dot-matrix.
int printerKindCode(int printerKind);
QString jobTitle(const QString& childName);

// Number forms: plain digits, and two digits for values below 10.
QString plainNumber(int value);
QString twoDigits(int value);
// Character i (from 1) of an identity box, empty past the end.
QString idDigit(const QString& box, int i);
// The address on two lines: the first at most 20 GBK bytes, the second the whole rest. A
// character is never cut; one that would straddle byte 20 starts the second line.
std::pair<QString, QString> splitAddress(const QString& address);

// The main page with its origin at (x, y); expects text size 10 and leaves 9.
void PrintCertificatePage(PrintSink& sink, const CertificateValues& values, int x, int y);
// One counterfoil copy; the caller sets size 10 first; leaves 9.
void PrintCounterfoil(PrintSink& sink, const CertificateValues& values, int x, int y);
// A whole job: title, start, main page, both counterfoil copies, end. False when the sink
// could not start or finish the job.
bool printCertificateJob(PrintSink& sink, const CertificateValues& values,
                         const PrintSettings& settings);

struct RecordedWrite;
// Every place a certificate can be written at with these settings (each tick box, both address
// forms, the reissue mark), once each, with its part and field, in writing order.
QList<RecordedWrite> layoutPlaces(const PrintSettings& settings);

}  // namespace printing
