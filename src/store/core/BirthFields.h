/*
 * Supplies compile-time constants for the Chinese field names under which a birth record's values
 * are kept. Each constant wraps a UTF-16 literal and turns into a QString by itself where one is
 * expected, so it can go straight into a call that takes a field name. Nothing runs at start-up
 * and no state is shared; the quoted text has to agree with the data, while the C++ name is free
 * to change.
 */
#pragma once

#include <QString>

// The fields of the birth-record file by name. A misspelt name here fails to build, where a
// misspelt string would read an empty value or match nothing.
namespace store::birth {

// A field name; it converts to the QString the store takes.
struct FieldName {
    // Points at a zero-terminated literal that lives as long as the program, so a FieldName can be
    // copied freely. No length is kept, so the text must end in a zero.
    const char16_t* text;
    // Scans to the terminating zero and builds a new QString on each use; a loop over many records
    // can convert once and keep the result.
    operator QString() const { return QString::fromUtf16(text); }
};

inline constexpr FieldName certificateNumber{u"出生证编号"};
inline constexpr FieldName childName{u"新生儿姓名"};
inline constexpr FieldName sex{u"性别"};
inline constexpr FieldName birthTime{u"出生时间"};
inline constexpr FieldName gestationWeeks{u"出生孕周"};
inline constexpr FieldName malformed{u"畸形"};
inline constexpr FieldName malformationKind{u"畸形种类"};
inline constexpr FieldName deliveryMethod{u"分娩方式"};
inline constexpr FieldName health{u"健康状况"};
inline constexpr FieldName weight{u"体重"};
inline constexpr FieldName length{u"身长"};
inline constexpr FieldName planned{u"计划生育"};
inline constexpr FieldName pregnancies{u"孕次"};
inline constexpr FieldName deliveries{u"产次"};
inline constexpr FieldName complications{u"产时并发症"};
inline constexpr FieldName province{u"省"};
inline constexpr FieldName city{u"市"};
inline constexpr FieldName county{u"县"};
inline constexpr FieldName township{u"乡"};
inline constexpr FieldName placeCategory{u"出生地点分类"};
inline constexpr FieldName motherName{u"母亲姓名"};
inline constexpr FieldName motherAge{u"母亲年龄"};
inline constexpr FieldName motherNationality{u"母亲国籍"};
inline constexpr FieldName motherEthnicity{u"母亲民族"};
inline constexpr FieldName motherIdNumber{u"母亲身份证号"};
inline constexpr FieldName motherEducation{u"母亲文化程度"};
inline constexpr FieldName motherOccupation{u"母亲职业"};
inline constexpr FieldName motherEmployer{u"母亲工作单位"};
inline constexpr FieldName fatherName{u"父亲姓名"};
inline constexpr FieldName fatherAge{u"父亲年龄"};
inline constexpr FieldName fatherNationality{u"父亲国籍"};
inline constexpr FieldName fatherEthnicity{u"父亲民族"};
inline constexpr FieldName fatherIdNumber{u"父亲身份证号"};
inline constexpr FieldName fatherEducation{u"父亲文化程度"};
inline constexpr FieldName fatherOccupation{u"父亲职业"};
inline constexpr FieldName fatherEmployer{u"父亲工作单位"};
inline constexpr FieldName deliveringInstitution{u"接生机构名称"};
inline constexpr FieldName issueDate{u"签发日期"};
inline constexpr FieldName bloodType{u"血型"};
inline constexpr FieldName hospital{u"出生医院"};
inline constexpr FieldName homeAddress{u"家庭住址"};
inline constexpr FieldName fetalPosition{u"胎方位"};
inline constexpr FieldName registeredAddress{u"户籍地址"};
// One character apart from certificateNumber (出生编号 against 出生证编号) but a separate field; swapping
// the two still compiles.
inline constexpr FieldName birthNumber{u"出生编号"};
inline constexpr FieldName recordOperator{u"该记录操作员"};
inline constexpr FieldName voided{u"是否作废"};
inline constexpr FieldName remarks{u"备注"};
inline constexpr FieldName reissued{u"补发"};

}  // namespace store::birth
