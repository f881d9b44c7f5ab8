/*
 * Builds repeatable birth-record data for benchmarks and loads it through SQLite's C API. Each
 * record is computed from its index alone, with no randomness or clock, so two runs write the same
 * rows. Data flows from birthRecord through bindRecord into the statement text from insertSql, and
 * the three must agree on 48 values in column order. generateDataFolder first has the store seed a
 * whole folder, then hands its "sj" path to generateBirthRecords, which replaces that file.
 */
#include "support/Generate.h"

#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

namespace bench {
namespace {

// As the program does at start: without TZ, glibc reads /etc/localtime for every conversion.
const bool kTimeZoneCached = [] {
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
    return true;
}();

const char* const kSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周",
                                 "徐", "孙", "马", "朱", "胡", "郭", "何", "高", "林", "罗"};
const char* const kGiven[] = {"伟", "芳",   "娜",   "秀英", "敏",   "静",   "丽",
                              "强", "磊",   "军",   "洋",   "勇",   "艳",   "杰",
                              "娟", "涛",   "明",   "超",   "秀兰", "霞",   "平",
                              "刚", "桂英", "子涵", "浩然", "欣怡", "梓轩", "雨桐"};
const char* const kPlaces[] = {"医院", "妇幼保健院", "家庭", "其它"};
const char* const kJobs[] = {"教师", "工人", "农民", "医生", "职员", "个体", "司机", "律师"};

QString pick(const char* const* list, size_t size, int n) {
    return QString::fromUtf8(list[static_cast<size_t>(n) % size]);
}
#define PICK(list, n) pick(list, std::size(list), n)

// The multipliers make neighbouring records differ in both parts: n = 1 takes surname 7 and given
// name 0 + 11, giving 赵勇.
QString name(int n) {
    return PICK(kSurnames, n * 7) + PICK(kGiven, n / 3 + n * 11);
}

// Yields 18 digits: a six-digit prefix, the birth date, then n in four digits. n = 100 with 1980
// gives 450100198005170100. Days stop at 28, so the date exists in every month.
QString idNumber(int n, int birthYear) {
    return QStringLiteral("4501%1%2%3%4")
               .arg(n % 100, 2, 10, QLatin1Char('0'))
               .arg(birthYear)
               .arg(n % 12 + 1, 2, 10, QLatin1Char('0'))
               .arg(n % 28 + 1, 2, 10, QLatin1Char('0')) +
           QStringLiteral("%1").arg(n % 10000, 4, 10, QLatin1Char('0'));
}

}  // namespace

QVariantList birthRecord(int i) {
    // One birth every 3150 seconds, so 100,000 records span about ten years. The 64-bit product
    // keeps indexes above roughly 680,000 from overflowing an int.
    const QDateTime born = QDateTime(QDate(2014, 1, 1), QTime(0, 0)).addSecs(qint64(i) * 3150);
    const int motherYear = 1980 + i % 20;
    QVariantList r;
    // Position decides the column, so inserting or dropping a value shifts all that follow. Ages
    // and ID numbers share motherYear: index 0 gives 2014 - 1980 = 34, and 36 for the second
    // person, whose ID year is 1978.
    r << QStringLiteral("N%1").arg(i, 9, 10, QLatin1Char('0')) << name(i)
      << (i % 2 ? QStringLiteral("男") : QStringLiteral("女")) << born
      << QString::number(36 + i % 6) << QStringLiteral("无") << QString()
      << (i % 3 ? QStringLiteral("自然") : QStringLiteral("剖宫产")) << QStringLiteral("良好")
      << QString::number(2600 + i % 1600) << QString::number(46 + i % 8) << QStringLiteral("是")
      << name(i + 1) << name(i + 2) << QStringLiteral("无") << QStringLiteral("云岫")
      << QStringLiteral("柳沙") << QStringLiteral("石埠") << QStringLiteral("大大")
      << PICK(kPlaces, i) << name(i + 3) << QString::number(born.date().year() - motherYear)
      << QStringLiteral("中国") << QStringLiteral("汉") << idNumber(i, motherYear)
      << QStringLiteral("大学") << PICK(kJobs, i) << QStringLiteral("汽车公司") << name(i + 4)
      << QString::number(born.date().year() - motherYear + 2) << QStringLiteral("中国")
      << QStringLiteral("汉") << idNumber(i + 1, motherYear - 2) << QStringLiteral("高中")
      << PICK(kJobs, i + 3) << QStringLiteral("律师楼") << QStringLiteral("柳沙市石埠卫生院")
      << QDateTime(born.date().addDays(3), QTime(0, 0)) << QStringLiteral("O型")
      << QStringLiteral("石埠卫生院") << QStringLiteral("云岫省柳沙市石埠镇幸福路%1号").arg(i % 500)
      << QStringLiteral("头") << QStringLiteral("云岫省梧城市") << QStringLiteral("ls%1").arg(i)
      << QStringLiteral("超级用户") << (i % 97 == 0) << QString() << (i % 50 == 0 ? 1 : 0);
    return r;
}

QString insertSql() {
    QString columns, marks;
    for (int i = 1; i <= 48; ++i) {
        columns += QStringLiteral("%1f%2").arg(i > 1 ? "," : "").arg(i);
        marks += i > 1 ? QStringLiteral(",?") : QStringLiteral("?");
    }
    return QStringLiteral("INSERT INTO bd_records(%1) VALUES(%2)").arg(columns, marks);
}

// The value's type picks the stored form: dates and strings become text, anything else an integer,
// so a bool is stored as 0 or 1. SQLite numbers parameters from 1, hence i + 1.
void bindRecord(sqlite3_stmt* stmt, const QVariantList& values) {
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& v = values[i];
        if (v.typeId() == QMetaType::QDateTime) {
            const QByteArray t = v.toDateTime().toString("yyyy-MM-dd hh:mm:ss").toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because t is gone
            // before the statement is stepped.
            sqlite3_bind_text(stmt, i + 1, t.constData(), t.size(), SQLITE_TRANSIENT);
        } else if (v.typeId() == QMetaType::QString) {
            const QByteArray t = v.toString().toUtf8();
            sqlite3_bind_text(stmt, i + 1, t.constData(), t.size(), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_int(stmt, i + 1, v.toInt());
        }
    }
}

bool generateBirthRecords(const QString& path, int count) {
    QFile::remove(path);
    QString error;
    if (!store::RecordFile::create(path, store::birthRecordFields(), &error))
        return false;
    // Bulk load straight into the file in one transaction; appending one durable record at a
    // time would take minutes at this size.
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
        return false;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    bool ok =
        sqlite3_prepare_v2(db, insertSql().toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK;
    for (int n = 0; ok && n < count; ++n) {
        // A stepped statement must be reset before it accepts new bindings; the old ones need no
        // clearing, since all 48 are overwritten.
        sqlite3_reset(stmt);
        bindRecord(stmt, birthRecord(n));
        ok = sqlite3_step(stmt) == SQLITE_DONE;
    }
    // Finalizing comes before closing because sqlite3_close refuses while a statement is open.
    // After a failed prepare stmt is null, which finalize accepts.
    sqlite3_finalize(stmt);
    // The trailing ok keeps a successful ROLLBACK from being reported as success.
    ok = sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    sqlite3_close(db);
    return ok;
}

bool generateDataFolder(const QString& dataRoot, int count) {
    // An empty path is the current folder, which must not be cleared.
    if (!QDir::isAbsolutePath(dataRoot))
        return false;
    QDir(dataRoot).removeRecursively();
    {
        // The inner block destroys the store before its "sj" is deleted and rebuilt below. The
        // fixed seed time keeps the folder independent of the day it is made.
        store::RecordStore records;
        store::SeedOptions seed;
        seed.now = QDateTime(QDate(2024, 1, 1), QTime(8, 0));
        QString error;
        if (!store::openDataFiles(records, store::DataPaths(dataRoot), seed, &error))
            return false;
    }
    return generateBirthRecords(store::DataPaths(dataRoot).sj(), count);
}

}  // namespace bench
