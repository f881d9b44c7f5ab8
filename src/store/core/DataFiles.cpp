/*
 * Defines the fields and first contents of the data files and brings them into a RecordStore,
 * replacing what will not open. openDataFiles runs the whole sequence: folder, change log,
 * indexes, birth-record file, then openOtherFiles for the rest, ending on the first account. A
 * file that cannot serve is renamed aside, and a new one is built under a temporary name and
 * renamed into place; the birth-record file tries its safety copy before that. Rows carry no field
 * names, so each row function must list its values in the order of its field function.
 */
#include "store/core/DataFiles.h"

#include "store/core/BirthFields.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <vector>

namespace store {
namespace {

FieldDef text(const char* name, int width = 20) {
    return {QString::fromUtf8(name), FieldKind::Text, width};
}
FieldDef integer(const char* name) {
    return {QString::fromUtf8(name), FieldKind::Integer, 0};
}
FieldDef text(birth::FieldName name, int width = 20) {
    return {name, FieldKind::Text, width};
}
FieldDef integer(birth::FieldName name) {
    return {name, FieldKind::Integer, 0};
}
FieldDef yesNo(birth::FieldName name) {
    return {name, FieldKind::YesNo, 0};
}
FieldDef dateTime(birth::FieldName name) {
    return {name, FieldKind::DateTime, 0};
}

// Values stay text even when they look like numbers: "42" goes into the row as a string, to suit
// the text field at its position.
QVariantList texts(std::initializer_list<const char*> values) {
    QVariantList out;
    for (const char* v : values)
        out << QString::fromUtf8(v);
    return out;
}

// Keeps a file that cannot serve aside as <name>.bad-<yyyyMMddhhmmss> and says so in a notice.
bool moveAside(const QString& path, const QDateTime& now, QStringList* notices, QString* error,
               const QString& why = {}) {
    // With no file there is nothing to move and no notice to give, so callers take the same path
    // for a file that is missing and one that is damaged.
    if (!QFileInfo::exists(path))
        return true;
    const QString aside =
        path + QStringLiteral(".bad-") + now.toString(QStringLiteral("yyyyMMddhhmmss"));
    QString target = aside;
    // The stamp is the caller's fixed time, so moving one path aside twice in a run asks for the
    // same name twice; the second move ends in "-2", a third in "-3". QFile::rename refuses a
    // target that exists, so a free name must be found first.
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = aside + QStringLiteral("-%1").arg(n);
    if (!QFile::rename(path, target)) {
        *error = QStringLiteral("无法移开损坏的文件“%1”").arg(path);
        return false;
    }
    // A null list moves the file silently. A given `why` must hold a %1 for the path. Each half of
    // the notice gets its own arg(), so a "%1" inside the path cannot be filled with the target.
    if (notices) {
        *notices << (why.isEmpty() ? QStringLiteral("文件“%1”已损坏，无法打开") : why).arg(path) +
                        QStringLiteral("；已将其移至“%1”，并重新建立该文件。").arg(target);
    }
    return true;
}

// Makes the new file's name durable along with its content.
void syncFolder(const QString& path) {
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: a folder that cannot be opened or synced is not reported, because the rename is
    // already done and the file is usable.
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Builds the file whole under a temporary name and renames it into place only when every row
// is in, so a failure leaves no half-made file behind. Opens it under its own alias.
bool createAndSeed(RecordStore& store, const QString& path, const FieldList& fields,
                   const QList<QVariantList>& rows, QString* error) {
    // The name is fixed, so what an interrupted run left is removed first, and two builds of the
    // same path must not run at once.
    const QString temp = path + QStringLiteral(".seed");
    QFile::remove(temp);
    bool made = RecordFile::create(temp, fields, error);
    if (made) {
        auto file = RecordFile::open(temp, error);
        made = file != nullptr;
        for (qsizetype i = 0; made && i < rows.size(); ++i)
            made = file->append(rows[i], error);
    }
    // Unlike QFile::rename, this replaces an existing target in one step, so an old file worth
    // keeping must have been moved aside before the call.
    if (made && std::rename(QFile::encodeName(temp).constData(),
                            QFile::encodeName(path).constData()) != 0) {
        *error = QStringLiteral("无法建立文件“%1”").arg(path);
        made = false;
    }
    if (!made) {
        QFile::remove(temp);
        return false;
    }
    syncFolder(path);
    // A failure from here on leaves the finished file in place; only the steps up to the rename
    // clean up after themselves.
    if (!store.open(path)) {
        *error = store.lastError();
        return false;
    }
    return true;
}

// True when the current file holds a record that is not marked deleted. A file that cannot be
// read through counts as holding some: it is never moved aside for a read error.
bool holdsRecords(const RecordStore& store) {
    bool found = false;
    // Records marked deleted are passed over; the callback answers false at the first live one,
    // since one is enough. A file of three deleted records read to its end gives found = false and
    // read = true, so it counts as empty.
    const bool read = store.scan([&found](int, const Record& r) {
        found = !r.isDeleted();
        return !found;
    });
    return found || !read;
}

}  // namespace

// Made once: every save and every record shown goes over the list.
FieldList birthRecordFields() {
    using namespace birth;
    // demoRecord fills these 48 fields by position, so a field added, removed or moved here needs
    // the same change there.
    static const FieldList fields{text(certificateNumber),
                                  text(childName),
                                  text(sex),
                                  dateTime(birthTime),
                                  text(gestationWeeks),
                                  text(malformed),
                                  text(malformationKind),
                                  text(deliveryMethod),
                                  text(health),
                                  text(weight),
                                  text(length),
                                  text(planned),
                                  text(pregnancies),
                                  text(deliveries),
                                  text(complications),
                                  text(province),
                                  text(city),
                                  text(county),
                                  text(township),
                                  text(placeCategory),
                                  text(motherName),
                                  text(motherAge),
                                  text(motherNationality),
                                  text(motherEthnicity),
                                  text(motherIdNumber),
                                  text(motherEducation),
                                  text(motherOccupation),
                                  text(motherEmployer),
                                  text(fatherName),
                                  text(fatherAge),
                                  text(fatherNationality),
                                  text(fatherEthnicity),
                                  text(fatherIdNumber),
                                  text(fatherEducation),
                                  text(fatherOccupation),
                                  text(fatherEmployer),
                                  text(deliveringInstitution),
                                  dateTime(issueDate),
                                  text(bloodType),
                                  text(hospital),
                                  text(homeAddress, 40),
                                  text(fetalPosition),
                                  text(registeredAddress),
                                  text(birthNumber),
                                  text(recordOperator),
                                  yesNo(voided),
                                  text(remarks, 100),
                                  integer(reissued)};
    return fields;
}

QList<QStringList> birthRecordIndexes() {
    // The third index leads with the mother's ID number, so it serves a search by that number
    // alone or together with a birth time, but not one by birth time alone.
    return {{QStringLiteral("出生证编号")},
            {QStringLiteral("出生编号")},
            {QStringLiteral("母亲身份证号"), QStringLiteral("出生时间")}};
}

FieldList templateFields() {
    return {text("性别"), text("省"),           text("市"),          text("县"),
            text("乡"),   text("出生地点分类"), text("接生机构名称")};
}

FieldList reportSettingsFields() {
    return {text("标题"),      integer("标题字号"), text("单位"),      integer("单位字号"),
            text("标题字体"),  text("单位字体"),    text("报表字体"),  integer("报表字号"),
            integer("上边距"), integer("下边距"),   integer("左边距"), integer("右边距")};
}

FieldList printSettingsFields() {
    // The paper fields came later; a file without them is still a print-settings file.
    return {text("横坐标"),  text("纵坐标"), integer("dyxz"), integer("yy"),
            integer("补发"), text("纸张"),   integer("纸宽"), integer("纸高")};
}

FieldList accountFields() {
    // The password and the hint's answer share a width because seedRows stores both as results of
    // hashSecret.
    return {text("用户名", kAccountTypedWidth), text("密码", kSecretWidth),
            text("密码提示问题", kAccountTypedWidth), text("密码回答问题", kSecretWidth),
            text("类型", kAccountTypedWidth)};
}

// The parts must add up to the 48 fields of birthRecordFields: 3 texts, the birth time, 33 texts,
// the issue date, 7 texts and the last 3 values.
QVariantList demoRecord(const QDate& today) {
    QVariantList row = texts({"20030917", "示范一", "男"});
    row << QDateTime(QDate(2003, 12, 13), QTime(21, 3));
    // Streaming a list into a list appends its elements one by one; it does not nest the list as a
    // single value.
    row << texts({"42",
                  "无",
                  "",
                  "自然",
                  "良好",
                  "3500",
                  "50",
                  "是",
                  "陈雨桐",
                  "周医师",
                  "无",
                  "岚溪",
                  "桐湾",
                  "大概",
                  "大在",
                  "医院",
                  "示范",
                  "28",
                  "中国",
                  "汉",
                  "123456789123456789",
                  "大学",
                  "售票员",
                  "汽车公司",
                  "示范",
                  "26",
                  "中国",
                  "汉",
                  "123456789123456789",
                  "大学",
                  "律师",
                  "律师楼",
                  "桐湾市妇幼保健院"});
    row << QDateTime(today, QTime(0, 0));
    row << texts({"O型", "石埠卫生院", "石埠银行", "头", "云岫省梧城市", "ls20031213", "超级用户"});
    // The closing fields in order: not voided, no remarks, not reissued.
    row << false << QString() << 0;
    return row;
}

QVariantList templateRow() {
    return texts({"男", "云岫", "柳沙", "石埠", "大大", "医院", "柳沙市石埠卫生院"});
}

QVariantList reportSettingsRow() {
    // By position: title with size 60, unit with size 40, three fonts, report size 35, then the
    // margins: top 80, bottom 150, left 75, right 50.
    return {QStringLiteral("请在系统设置里设置"),
            60,
            QStringLiteral("请在系统设置里设置"),
            40,
            QStringLiteral("宋体"),
            QStringLiteral("宋体"),
            QStringLiteral("宋体"),
            35,
            80,
            150,
            75,
            50};
}

QVariantList printSettingsRow() {
    // The two coordinates are strings because their fields are text. The paper is A4 on its side:
    // width 297, height 210.
    return {QStringLiteral("626"), QStringLiteral("1060"), 0, 1, 1, QStringLiteral("A4"), 297, 210};
}

bool copyFileAtomically(const QString& from, const QString& to) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // Named as the store's own temporary files, so that the start after a kill removes a
    // half-made copy and no backup ever packs one.
    const QString temp = to + QStringLiteral(".new-") + QUuid::createUuid().toString(QUuid::Id128);
    // O_EXCL makes the open fail rather than reuse an existing file. The copy is readable and
    // writable by its owner at most, whatever mode the source has.
    const int fd = ::open(QFile::encodeName(temp).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::vector<char> buffer(1 << 20);
    bool ok = true;
    qint64 n;
    while (ok && (n = in.read(buffer.data(), static_cast<qint64>(buffer.size()))) > 0) {
        // write() may take less than it is given: of 1,048,576 bytes it may accept 1,000,000, and
        // the next round sends the remaining 48,576. A result of 0 or -1 ends both loops through
        // `ok`.
        for (const char* at = buffer.data(); ok && n > 0;) {
            const ssize_t written = ::write(fd, at, static_cast<size_t>(n));
            ok = written > 0;
            at += written;
            n -= written;
        }
    }
    // n is 0 at the end of the source but -1 after a read error, so a copy cut short is not taken
    // for a whole one. An empty source passes and gives an empty copy. The sync comes before the
    // rename so that the final name does not reach the disk ahead of the content.
    ok = ok && n == 0 && ::fsync(fd) == 0;
    // close() stands first so that it runs even after a failure; its own error also rejects the
    // copy.
    ok = ::close(fd) == 0 && ok;
    ok = ok &&
         std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(to).constData()) == 0;
    if (!ok) {
        QFile::remove(temp);
        return false;
    }
    syncFolder(to);
    return true;
}

bool seedRows(const QString& alias, const SeedOptions& options, QList<QVariantList>* rows,
              QString* error) {
    rows->clear();
    if (alias == QStringLiteral("sj")) {
        *rows = {demoRecord(options.now.date())};
    } else if (alias == QStringLiteral("mr")) {
        *rows = {templateRow()};
    } else if (alias == QStringLiteral("bb")) {
        *rows = {reportSettingsRow()};
    } else if (alias == QStringLiteral("id")) {
        *rows = {printSettingsRow()};
    } else if (alias == QStringLiteral("yh")) {
        // Only the secrets carry the initial password, as hashes; the hint question stays the
        // well-known "pass", since it is shown on screen.
        const QString pass = options.initialPassword;
        bool hashFailed = false;
        // Each call hashes anew, four times for the two accounts. An empty result counts as a
        // failure, and hashFailed stays set once raised, so one test after both rows are built
        // covers all four.
        const auto secret = [&options, &pass, &hashFailed] {
            const QString stored = options.hashSecret ? options.hashSecret(pass) : pass;
            hashFailed = hashFailed || stored.isEmpty();
            return stored;
        };
        const QString question = QStringLiteral("pass");
        const QString admin = QStringLiteral("管理员");
        const QString ordinary = QStringLiteral("普通用户");
        *rows = {{QStringLiteral("超级用户"), secret(), question, secret(), admin},
                 {ordinary, secret(), question, secret(), ordinary}};
        if (hashFailed) {
            *error = QStringLiteral("无法加密初始密码");
            return false;
        }
    } else {
        *error = QStringLiteral("没有数据文件“%1”").arg(alias);
        return false;
    }
    return true;
}

FieldList fieldsOf(const QString& alias) {
    if (alias == QStringLiteral("sj"))
        return birthRecordFields();
    if (alias == QStringLiteral("mr"))
        return templateFields();
    if (alias == QStringLiteral("bb"))
        return reportSettingsFields();
    if (alias == QStringLiteral("id"))
        return printSettingsFields();
    if (alias == QStringLiteral("yh"))
        return accountFields();
    // An unknown alias gives an empty list. openOtherFiles does not get this far with one, since
    // seedRows has already refused it.
    return {};
}

bool openOtherFiles(RecordStore& store, const DataPaths& paths, const SeedOptions& options,
                    const QStringList& aliases, QString* error, QStringList* notices) {
    const QString emptyAccounts = QStringLiteral("用户文件“%1”中没有任何用户");
    for (const QString& alias : aliases) {
        const QString path = paths.file(alias);
        QString why;
        // The accounts need a second look because a file may open well and still hold only deleted
        // records, or none; the other files are accepted as soon as they open.
        if (store.open(path, {}, options.check)) {
            // An account file without an account would let nobody log in.
            if (alias != QStringLiteral("yh") || holdsRecords(store))
                continue;
            // Closed before it is renamed, so that the store no longer holds the file that is
            // about to be replaced under this alias.
            store.close(alias);
            why = emptyAccounts;
        }
        // Made only when the file is seeded: hashing the secrets takes a noticeable time.
        QList<QVariantList> rows;
        // Runs before the move, so a failed hash leaves the existing file under its own name.
        if (!seedRows(alias, options, &rows, error))
            return false;
        if (!moveAside(path, options.now, notices, error, why))
            return false;
        if (!createAndSeed(store, path, fieldsOf(alias), rows, error))
            return false;
    }
    return true;
}

bool openDataFiles(RecordStore& store, const DataPaths& paths, const SeedOptions& options,
                   QString* error, QStringList* notices) {
    if (!QDir().mkpath(paths.root())) {
        *error = QStringLiteral("无法创建数据目录“%1”").arg(paths.root());
        return false;
    }
    // Record changes of these files commit together with their change-log entries.
    store.setChangeLog(paths.log(), {paths.sj(), paths.file(QStringLiteral("mr")),
                                     paths.file(QStringLiteral("yh"))});
    // The first failure may mean an unusable file or one that could not be made. In the second
    // case moveAside finds nothing to move and the repeated ensure() decides. After such a
    // recovery `error` may still hold the first reason, so it counts only when the result is
    // false.
    if (!ChangeLog::ensure(paths.log(), error)) {
        // A log that is not one is kept aside, never overwritten, and a new one begun.
        if (!moveAside(paths.log(), options.now, notices, error) ||
            !ChangeLog::ensure(paths.log(), error)) {
            return false;
        }
    }
    // Files of older versions gain the indexes when first opened, restored ones likewise.
    store.setIndexes(QStringLiteral("sj"), birthRecordIndexes());
    // The birth-record file: a damaged one is kept aside and the safety copy brought back.
    if (!store.open(paths.sj(), {}, options.check)) {
        if (!moveAside(paths.sj(), options.now, notices, error))
            return false;
        bool restored = false;
        // Also reached when the birth-record file is simply missing, so a safety copy is preferred
        // to a new file then too.
        if (QFileInfo::exists(paths.safetyCopy())) {
            // Entries waiting in the copy were moved into the log when it was made or later.
            QString ignored;
            // The order matters: the waiting entries are dropped before the store opens the file,
            // so they cannot reach this log a second time. The safety copy is copied, not moved,
            // and remains for another try.
            restored = copyFileAtomically(paths.safetyCopy(), paths.sj()) &&
                       LogStage::drop(paths.sj(), &ignored) && store.open(paths.sj());
            // Removes what a failed restore left, if anything, so that seeding starts with a free
            // path. No notice is given for it. If the damaged original was moved aside in this
            // run, this file gets the same stamp with "-2".
            if (!restored && !moveAside(paths.sj(), options.now, nullptr, error))
                return false;
        }
        if (!restored && !createAndSeed(store, paths.sj(), birthRecordFields(),
                                        {demoRecord(options.now.date())}, error)) {
            return false;
        }
    }

    // Of these four, only mr and yh were named to setChangeLog above.
    if (!openOtherFiles(store, paths, options,
                        {QStringLiteral("mr"), QStringLiteral("bb"), QStringLiteral("id"),
                         QStringLiteral("yh")},
                        error, notices)) {
        return false;
    }
    // Whatever was opened last, the caller finds the account file selected and placed on its first
    // record.
    if (!store.select(QStringLiteral("yh"))) {
        *error = store.lastError();
        return false;
    }
    store.first();
    return true;
}

}  // namespace store
