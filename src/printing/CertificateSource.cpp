/*
 * Turns a birth record in the store, together with two boxes of the open form, into the plain
 * values the certificate layout prints. One function copies a record's fields by their column
 * names; the other decides which record counts as the one shown, reads it and puts the store's
 * selection back. The store's current file is shared state, so its alias is noted before the first
 * select and selected again once the reading is done.
 */
#include "printing/CertificateSource.h"

#include "store/core/RecordStore.h"

#include <QLineEdit>
#include <QWidget>

namespace printing {
namespace {

const QString kBirthRecords = QStringLiteral("sj");

QString boxText(const QWidget& form, const char* name) {
    const auto* box = form.findChild<QLineEdit*>(QString::fromUtf8(name));
    return box ? box->text() : QString();
}

// Compares in lower case, so an alias given as "CX1" counts as a query result too.
bool isQueryResult(const QString& alias) {
    const QString name = alias.toLower();
    return name == QStringLiteral("cx") || name == QStringLiteral("cx1");
}

}  // namespace

CertificateValues valuesOfRecord(const store::Record* record) {
    CertificateValues v;
    if (!record)
        return v;
    auto text = [record](const char* name) { return record->text(QString::fromUtf8(name)); };
    v.birthNumber = text("出生编号");
    v.childName = text("新生儿姓名");
    v.sex = text("性别");
    v.birthTime = record->dateTime(QStringLiteral("出生时间"));
    v.province = text("省");
    v.city = text("市");
    v.county = text("县");
    v.township = text("乡");
    v.gestation = text("出生孕周");
    v.health = text("健康状况");
    v.weight = text("体重");
    v.length = text("身长");
    v.motherName = text("母亲姓名");
    v.motherAge = text("母亲年龄");
    v.motherNationality = text("母亲国籍");
    v.motherEthnicity = text("母亲民族");
    v.motherIdNumber = text("母亲身份证号");
    v.fatherName = text("父亲姓名");
    v.fatherAge = text("父亲年龄");
    v.fatherNationality = text("父亲国籍");
    v.fatherEthnicity = text("父亲民族");
    v.fatherIdNumber = text("父亲身份证号");
    v.birthPlaceClass = text("出生地点分类");
    v.institution = text("接生机构名称");
    v.issueDate = record->dateTime(QStringLiteral("签发日期"));
    v.hospital = text("出生医院");
    v.motherSignature = text("孕次");
    v.midwifeSignature = text("产次");
    v.address = text("家庭住址");
    v.reissue = record->integer(QStringLiteral("补发"));
    return v;
}

CertificateValues certificateValues(store::RecordStore& store, const QWidget& form) {
    const QString formFile = store.currentAlias();
    CertificateValues values;
    if (isQueryResult(formFile)) {
        // A result row is a copy; its original in "sj" is what gets certified.
        const store::Record* row = store.current();
        const qint64 source = row ? (row->origin() ? row->origin() : row->id()) : 0;
        // These values of the copy stay in use when "sj" can't be selected or no longer holds the
        // id.
        values = valuesOfRecord(row);
        if (source && store.select(kBirthRecords)) {
            // goToId may move the position in "sj", so the record number is kept and gone back to
            // whether or not the id was found.
            const int kept = store.recordNumber();
            if (store.goToId(source))
                values = valuesOfRecord(store.current());
            store.go(kept);
        }
    } else if (store.select(kBirthRecords)) {
        values = valuesOfRecord(store.current());
    }
    if (!formFile.isEmpty())
        store.select(formFile);
    values.motherIdBox = boxText(form, "母亲身份证");
    values.fatherIdBox = boxText(form, "父亲身份证");
    return values;
}

}  // namespace printing
