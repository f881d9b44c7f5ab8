/*
 * Lays out the birth record's entry form at fixed pixel positions and carries a record's values
 * between its stored fields and the controls. Tables of groups, edits, combos and radios drive
 * build(), which files the controls under their object names; the later methods find them again by
 * those names, so a name in a table and a name in the code must change together. showValues()
 * pulls each field through a callback into its control. values() goes the other way, in the order
 * of store::birthRecordFields(), through control pointers that valueSources() resolves on first
 * use. The birthplace category lives in an edit box that is kept in step with its radios even
 * while hidden.
 */
#include "record/RecordForm.h"

#include "record/DateText.h"
#include "record/FieldEdit.h"
#include "record/IdentityFlags.h"
#include "record/RecordListModel.h"
#include "record/RecordListView.h"
#include "store/core/DataFiles.h"
#include "store/core/Text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QTreeView>

#include <cmath>

namespace record {
namespace {

// The window definition places the groups below a 29-pixel toolbar strip; here the toolbar has
// its own area, so the form starts that much higher.
constexpr int kTop = 25;

// A null pointer gives a null string, so table entries may leave a text out.
QString s(const char16_t* text) {
    return text ? QString::fromUtf16(text) : QString();
}

// The position is in the window definition's coordinates; build() takes kTop off y.
struct GroupSpec {
    const char16_t* name;
    const char16_t* caption;
    int x, y, w, h;
};

// The names are the keys by which the tables below choose a parent. A group name used there but
// absent here would look up a null parent, and the control would become a window of its own.
const GroupSpec kGroups[] = {
    {u"分组框4", u"新生儿情况", 4, 29, 536, 176}, {u"分组框6", u"家庭情况", 4, 207, 536, 190},
    {u"分组框7", u"备注", 4, 397, 536, 35},       {u"分组框8", u"发证机构", 4, 434, 536, 40},
    {u"分组框1", u"记录列表", 543, 30, 143, 443},
};

// Positions are relative to the group, and every box is 18 pixels high. Caption and unit may be
// null: 市 has no caption, because the unit 省 of the box before it stands there.
struct EditSpec {
    const char16_t* group;
    const char16_t* name;
    int x, y, w;
    const char16_t* caption;
    const char16_t* unit;
    int limit;
    bool digits;
    Qt::Alignment align;
};

// Horizontal part only; build() adds the vertical centring.
constexpr Qt::Alignment L = Qt::AlignLeft;
constexpr Qt::Alignment C = Qt::AlignHCenter;
constexpr Qt::Alignment R = Qt::AlignRight;

// A box's name is also the name of the record field it shows, except for the two identity number
// boxes, which editForField() maps. 出生地点分类 has no caption here because its radio group carries it:
// that group ends at 94 + 262 = 356 and the box follows at 365.
const EditSpec kEdits[] = {
    {u"分组框4", u"出生编号", 94, 17, 111, u"出生编号：", nullptr, 0, false, L},
    {u"分组框4", u"新生儿姓名", 94, 43, 86, u"　新生儿姓名：", nullptr, 0, false, L},
    {u"分组框4", u"出生时间", 382, 43, 138, u"出生时间：", nullptr, 12, false, L},
    {u"分组框4", u"出生孕周", 94, 69, 31, u"　　出生孕周：", u"周", 5, false, C},
    {u"分组框4", u"畸形种类", 335, 69, 47, u"畸形种类：", nullptr, 5, false, L},
    {u"分组框4", u"体重", 306, 95, 52, u"体重：", u"克", 5, true, C},
    {u"分组框4", u"身长", 426, 95, 46, u"身长：", u"公分", 5, true, C},
    {u"分组框4", u"省", 197, 122, 57, u"出生地：", u"省", 0, false, C},
    {u"分组框4", u"市", 271, 122, 52, nullptr, u"市", 0, false, C},
    {u"分组框4", u"县", 341, 122, 49, nullptr, u"县（区）", 0, false, C},
    {u"分组框4", u"乡", 439, 122, 49, nullptr, u"乡(镇)", 0, false, C},
    {u"分组框4", u"出生地点分类", 365, 149, 132, nullptr, nullptr, 0, false, L},
    {u"分组框6", u"母亲姓名", 85, 17, 60, u"母亲姓名：", nullptr, 0, false, L},
    {u"分组框6", u"母亲年龄", 182, 17, 30, u"年龄：", u"岁", 3, true, R},
    {u"分组框6", u"母亲国籍", 269, 17, 44, u"国籍：", nullptr, 0, false, C},
    {u"分组框6", u"母亲民族", 350, 17, 30, u"民族：", nullptr, 0, false, C},
    {u"分组框6", u"母亲职业", 85, 41, 60, u"职业：", nullptr, 0, false, C},
    {u"分组框6", u"母亲身份证", 216, 41, 115, u"身份证号：", nullptr, 18, false, L},
    {u"分组框6", u"母亲工作单位", 413, 41, 115, u"工作单位：", nullptr, 18, false, L},
    {u"分组框6", u"父亲姓名", 85, 65, 60, u"父亲姓名：", nullptr, 0, false, L},
    {u"分组框6", u"父亲年龄", 182, 65, 30, u"年龄：", u"岁", 3, true, R},
    {u"分组框6", u"父亲国籍", 269, 65, 44, u"国籍：", nullptr, 0, false, C},
    {u"分组框6", u"父亲民族", 350, 65, 30, u"民族：", nullptr, 0, false, C},
    {u"分组框6", u"父亲职业", 85, 89, 60, u"职业：", nullptr, 0, false, C},
    {u"分组框6", u"父亲身份证", 216, 89, 115, u"身份证号：", nullptr, 18, false, L},
    {u"分组框6", u"父亲工作单位", 413, 89, 115, u"工作单位：", nullptr, 18, false, L},
    {u"分组框6", u"出生医院", 85, 142, 105, u"出生医院：", nullptr, 0, false, L},
    {u"分组框6", u"户籍地址", 256, 142, 115, u"户籍地址：", nullptr, 0, false, L},
    {u"分组框6", u"孕次", 467, 144, 55, u"婴儿母亲签字：", nullptr, 10, false, C},
    {u"分组框6", u"家庭住址", 85, 168, 217, u"家庭住址：", nullptr, 0, false, L},
    {u"分组框6", u"出生证编号", 408, 168, 111, u"出生证明编号：", nullptr, 0, false, L},
    {u"分组框8", u"接生机构名称", 89, 15, 148, u"接生机构名称：", nullptr, 0, false, L},
    {u"分组框8", u"产次", 324, 15, 55, u"接生员签字：", nullptr, 10, false, C},
    {u"分组框8", u"签发日期", 447, 15, 85, u"签发日期：", nullptr, 0, false, L},
};

// The name is the control's object name and its key in m_combos; the field is the record field it
// edits. They often differ: 组合框1 edits 胎方位.
struct ComboSpec {
    const char16_t* group;
    const char16_t* name;
    const char16_t* field;
    int x, y, w, h;
    const char16_t* caption;
    std::initializer_list<const char16_t*> items;
};

// The item texts are data as well as labels: showValues() looks the stored value up among them by
// exact match, and values() returns the chosen text. Rewording an item stops it matching records
// stored with the old wording.
const ComboSpec kCombos[] = {
    {u"分组框4",
     u"血型",
     u"血型",
     436,
     66,
     56,
     20,
     u"血型：",
     {u"A型", u"B型", u"C型", u"AB型", u"O型", u"未检"}},
    {u"分组框4", u"组合框1", u"胎方位", 94, 120, 40, 20, u"胎方位：", {u"头", u"臀", u"横"}},
    {u"分组框6",
     u"组合框3",
     u"母亲文化程度",
     450,
     12,
     72,
     18,
     u"文化程度：",
     {u"大学", u"高中", u"初中", u"小学", u"文盲", u"其它"}},
    {u"分组框6",
     u"组合框4",
     u"父亲文化程度",
     450,
     63,
     72,
     20,
     u"文化程度：",
     {u"大学", u"高中", u"初中", u"小学", u"文盲", u"其它"}},
    {u"分组框6",
     u"分娩方式",
     u"分娩方式",
     248,
     112,
     70,
     20,
     u"分娩方式：",
     {u"自然", u"臀助产", u"臀牵引", u"胎吸", u"产钳", u"剖腹产", u"其他"}},
    {u"分组框6",
     u"组合框2",
     u"产时并发症",
     412,
     112,
     81,
     20,
     u"产时并发症：",
     {u"无", u"子痫", u"产后出血", u"滞产", u"胎盘滞留", u"子宫破裂", u"胎膜早破", u"其他"}},
};

// The name is the key in m_radios, one flat map for all groups, so it must be unique across the
// whole table and not just within its group.
struct RadioSpec {
    const char16_t* name;
    const char16_t* text;
};

// Each entry becomes a frame of its own inside one of the kGroups boxes, with the caption as a
// separate label to its left.
struct RadioGroupSpec {
    const char16_t* group;
    const char16_t* name;
    int x, y, w, h;
    const char16_t* caption;
    std::initializer_list<RadioSpec> radios;
};

// The texts of 单选框6 to 单选框8 are stored as they stand by choosePlace() and must equal the places
// listed in showCategory(). For the other groups the stored words are spelled out again in
// valueSources().
const RadioGroupSpec kRadioGroups[] = {
    {u"分组框4",
     u"分组框9",
     225,
     35,
     80,
     26,
     u"性别：",
     {{u"单选框1", u"男"}, {u"单选框2", u"女"}}},
    {u"分组框4", u"分组框2", 186, 62, 80, 26, u"畸形：", {{u"有", u"有"}, {u"无", u"无"}}},
    // Two pixels below the window definition's 86, clear of 出生孕周 and the 畸形 pair.
    {u"分组框4",
     u"分组框10",
     94,
     88,
     152,
     25,
     u"　　健康状况：",
     {{u"单选框3", u"良好"}, {u"单选框4", u"一般"}, {u"单选框5", u"差"}}},
    {u"分组框4",
     u"分组框11",
     94,
     142,
     262,
     25,
     u"出生地点分类：",
     {{u"单选框6", u"医院"},
      {u"单选框7", u"妇幼保健院"},
      {u"单选框8", u"家庭"},
      {u"单选框9", u"其它"}}},
    // The planned-birth pair sits in the family group, beside the delivery method.
    {u"分组框6", u"分组框3", 85, 107, 80, 26, u"计划生育：", {{u"是", u"是"}, {u"否", u"否"}}},
};

// A caption label ending just before a control at x, centred on the control's height.
void addCaption(QWidget* parent, const QString& text, int x, int y, int h) {
    auto* label = new QLabel(text, parent);
    // The width follows the font and the label grows to the left. A text 60 pixels wide before a
    // control at 94 gets a 62-pixel label starting at 94 - 62 - 1 = 31, which leaves one pixel
    // free before the control.
    const int width = label->fontMetrics().horizontalAdvance(text) + 2;
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(x - width - 1, y, width, h);
}

// The counterpart of addCaption(), but x is the control's right edge. For 体重 that is 306 + 52 =
// 358, so 克 starts at 359.
void addUnit(QWidget* parent, const QString& text, int x, int y, int h) {
    auto* label = new QLabel(text, parent);
    const int width = label->fontMetrics().horizontalAdvance(text) + 2;
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setGeometry(x + 1, y, width, h);
}

}  // namespace

RecordForm::RecordForm(QWidget* parent) : QWidget(parent) {
    build();
    // Made after build(), when the controls it may look up on the form exist.
    new IdentityFlags(this);
}

// Runs once, from the constructor. The groups must come first, since all later controls take their
// parent from the local hash of groups.
void RecordForm::build() {
    auto* rule = new QFrame(this);
    rule->setObjectName(QStringLiteral("分组框5"));
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    rule->setGeometry(0, 0, 696, 2);

    QHash<QString, QGroupBox*> groups;
    for (const auto& g : kGroups) {
        auto* box = new QGroupBox(s(g.caption), this);
        box->setObjectName(s(g.name));
        // The first group moves from 29 to 4, the lowest from 434 to 409.
        box->setGeometry(g.x, g.y - kTop, g.w, g.h);
        groups.insert(s(g.name), box);
    }

    for (const auto& e : kEdits) {
        QWidget* parent = groups.value(s(e.group));
        auto* edit = new FieldEdit(parent);
        edit->setObjectName(s(e.name));
        edit->setGeometry(e.x, e.y, e.w, 18);
        edit->setByteLimit(e.limit);
        edit->setDigitsOnly(e.digits);
        edit->setAlignment(e.align | Qt::AlignVCenter);
        if (e.caption)
            addCaption(parent, s(e.caption), e.x, e.y, 18);
        if (e.unit)
            addUnit(parent, s(e.unit), e.x + e.w, e.y, 18);
        // The key is the same as the object name; editForField() must return one of these keys for
        // a field that has a box.
        m_edits.insert(s(e.name), edit);
    }
    // Eighteen digits need a few pixels more than the 115 the identity boxes have; tighter
    // spacing shows the whole number instead of hiding its last digit.
    for (const char16_t* name : {u"母亲身份证", u"父亲身份证"}) {
        FieldEdit* edit = m_edits.value(s(name));
        // Starts from the box's own font, so that only the letter spacing changes.
        QFont tight = edit->font();
        // Over eighteen digits this saves about 18 × 0.6 = 10.8 pixels, and the negative margins
        // below add one more on either side.
        tight.setLetterSpacing(QFont::AbsoluteSpacing, -0.6);
        edit->setFont(tight);
        edit->setTextMargins(-1, 0, -1, 0);
    }
    // The looked-up pointer is used without a test, so each name listed here must also be in
    // kEdits.
    for (const char16_t* name : {u"出生编号", u"省", u"市", u"县", u"乡", u"母亲国籍", u"母亲民族",
                                 u"父亲国籍", u"父亲民族", u"接生机构名称", u"签发日期"}) {
        m_edits.value(s(name))->setSelectAllOnFocus(true);
    }

    for (const auto& c : kCombos) {
        QWidget* parent = groups.value(s(c.group));
        auto* combo = new QComboBox(parent);
        combo->setObjectName(s(c.name));
        for (const char16_t* item : c.items)
            combo->addItem(s(item));
        // Adding the first item to an empty combo makes it current. Resetting to -1 leaves nothing
        // chosen, which values() reports as a null string instead of the first item.
        combo->setCurrentIndex(-1);
        combo->setGeometry(c.x, c.y, c.w, c.h);
        addCaption(parent, s(c.caption), c.x, c.y, c.h);
        m_combos.insert(s(c.name), combo);
    }

    for (const auto& g : kRadioGroups) {
        QWidget* parent = groups.value(s(g.group));
        // Radio buttons exclude each other among siblings of one parent. Without a box for each
        // group, the radios of 性别, 畸形 and 健康状况 would all be one set, with a single one checked.
        auto* box = new QGroupBox(parent);
        box->setObjectName(s(g.name));
        box->setGeometry(g.x, g.y, g.w, g.h);
        auto* row = new QHBoxLayout(box);
        // Two radios of one character fill an 80-pixel group: keep the gaps small.
        box->setStyleSheet(QStringLiteral("QRadioButton { spacing: 3px; }"));
        row->setContentsMargins(2, 0, 0, 0);
        row->setSpacing(2);
        for (const auto& r : g.radios) {
            auto* radio = new QRadioButton(s(r.text), box);
            radio->setObjectName(s(r.name));
            row->addWidget(radio);
            m_radios.insert(s(r.name), radio);
        }
        // Takes up the spare width, so the radios stay together at the left.
        row->addStretch();
        addCaption(parent, s(g.caption), g.x, g.y, g.h);
    }

    QGroupBox* newborn = groups.value(QStringLiteral("分组框4"));
    m_operatorLine = new QLabel(newborn);
    m_operatorLine->setObjectName(QStringLiteral("标签1"));
    m_operatorLine->setGeometry(244, 17, 272, 18);
    // Created after the operator line and therefore stacked above it. The two share the row and
    // overlap from 441 to 516, where the line ends (244 + 272).
    m_voidBox = new QCheckBox(QStringLiteral("该记录作废"), newborn);
    m_voidBox->setObjectName(QStringLiteral("选择框1"));
    m_voidBox->setGeometry(441, 17, 80, 18);
    // The check mark and caption must show whole with the program's font.
    m_voidBox->resize(std::max(80, m_voidBox->sizeHint().width()), 18);

    QGroupBox* remarkGroup = groups.value(QStringLiteral("分组框7"));
    m_remarks = new QPlainTextEdit(remarkGroup);
    m_remarks->setObjectName(QStringLiteral("备注"));
    // Two pixels below the window definition's 13, clear of the group's caption.
    m_remarks->setGeometry(5, 15, 415, 18);
    m_remarks->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_remarks->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab leaves the box as it does the single-line ones, instead of putting a tab character into
    // the remarks.
    m_remarks->setTabChangesFocus(true);
    // Qt's default margin of 4 pixels on each side would take too much of a box only 18 pixels
    // high.
    m_remarks->document()->setDocumentMargin(1);
    m_reissueBox = new QCheckBox(QStringLiteral("是否打印补发"), remarkGroup);
    m_reissueBox->setObjectName(QStringLiteral("选择框2"));
    m_reissueBox->setGeometry(431, 11, 95, 19);
    m_reissueBox->resize(std::max(95, m_reissueBox->sizeHint().width()), 19);

    QGroupBox* listGroup = groups.value(QStringLiteral("分组框1"));
    m_hint = new QLabel(listGroup);
    m_hint->setObjectName(QStringLiteral("提示3"));
    // Wide enough for six-digit counts ("共有100000条记录！").
    m_hint->setGeometry(3, 15, 138, 14);
    m_hint->setFixedSize(138, 14);
    // Filled, so that the count changing after every add paints the hint alone and not the
    // group's frame and caption under it.
    m_hint->setAutoFillBackground(true);
    // Shown as it stands: no text of the program's is markup, and telling costs every change.
    m_hint->setTextFormat(Qt::PlainText);
    // Starts at 29, exactly where the hint above it ends (15 + 14).
    m_list = new RecordListView(listGroup);
    m_list->setObjectName(QStringLiteral("超级列表框1"));
    // Inside the group's frame lines rather than over them, below the whole count.
    m_list->setGeometry(2, 29, 139, 412);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listModel = new RecordListModel(m_list);
    m_list->setModel(m_listModel);
    m_list->horizontalHeader()->setStretchLastSection(false);
    m_list->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Header sections exist only once a model is set, so the widths come after setModel().
    // Together they take 50 + 72 = 122 of the 139 pixels, and with the stretching of the last
    // section turned off the rest stays free for the frame and a scroll bar.
    m_list->setColumnWidth(0, 50);
    m_list->setColumnWidth(1, 72);
}

// As a field's box: remarks already shown untouched (no typing to forget, nothing selected) are
// left alone, so that a save does not lay them out and paint them again.
void RecordForm::showRemarks(const QString& text) {
    const QTextDocument* document = m_remarks->document();
    QTextCursor cursor = m_remarks->textCursor();
    // Equal text alone is not enough. If the user typed a letter and deleted it again, the text
    // matches but undo is still available, and it would carry over into the next record shown.
    // setPlainText() clears that history, the selection and the modified mark.
    if (text != m_remarks->toPlainText() || document->isUndoAvailable() ||
        document->isRedoAvailable() || document->isModified() || cursor.hasSelection()) {
        m_remarks->setPlainText(text);
        return;
    }
    // Only the caret has moved: put it back at the start, where setPlainText() would have left it
    // too.
    if (cursor.position() != 0) {
        cursor.setPosition(0);
        m_remarks->setTextCursor(cursor);
    }
}

// From a combo's object name to its record field, for example 组合框2 to 产时并发症. A name that is not in
// kCombos gives a null string.
QString RecordForm::comboField(const QString& combo) {
    for (const auto& c : kCombos) {
        if (s(c.name) == combo)
            return s(c.field);
    }
    return {};
}

// The two identity fields end in 号 and their boxes do not; other names pass unchanged. The result
// need not name a box: 血型 comes back as 血型, which is a combo, so callers test the pointer that
// edit() returns.
QString RecordForm::editForField(const QString& field) {
    if (field == QStringLiteral("母亲身份证号"))
        return QStringLiteral("母亲身份证");
    if (field == QStringLiteral("父亲身份证号"))
        return QStringLiteral("父亲身份证");
    return field;
}

// Three places have a radio of their own and hide the box. Any other text, the empty one included,
// selects 其它 and appears in the box for editing: 家庭 checks 单选框8, while 救护车 checks 单选框9 and is
// shown.
void RecordForm::showCategory(const QString& stored) {
    static const char16_t* const places[][2] = {
        {u"医院", u"单选框6"}, {u"妇幼保健院", u"单选框7"}, {u"家庭", u"单选框8"}};
    FieldEdit* box = categoryBox();
    for (const auto& place : places) {
        if (stored == s(place[0])) {
            m_radios.value(s(place[1]))->setChecked(true);
            // The box is filled even though it gets hidden, because values() reads the category
            // from it and not from the radios.
            box->setValue(stored);
            box->hide();
            return;
        }
    }
    m_radios.value(QStringLiteral("单选框9"))->setChecked(true);
    box->show();
    box->setValue(stored);
}

// The radio's caption becomes the field's value. The hidden box has to receive it, or values()
// would still return the previous place.
void RecordForm::choosePlace(QRadioButton* place) {
    categoryBox()->hide();
    categoryBox()->setValue(place->text());
}

void RecordForm::chooseOtherPlace() {
    FieldEdit* box = categoryBox();
    // A box already open may hold typed text, which choosing 其它 again must not clear. isHidden()
    // asks about the box itself; isVisible() would also be false whenever the window around it is
    // not shown.
    if (!box->isHidden())
        return;
    box->show();
    // The box still holds the place chosen before, such as 医院, which would otherwise be offered as
    // the free text.
    box->setValue(QString());
    box->setFocus(Qt::OtherFocusReason);
}

// The callback is asked for fields by name, for some more than once, and must answer for every
// field used here. 是否作废 and 该记录操作员 have no branch and no edit box, so the void box and the
// operator line are left to the caller.
void RecordForm::showValues(const std::function<QVariant(const QString&)>& stored) {
    const auto text = [&](const QString& field) { return stored(field).toString(); };
    for (const auto& field : store::birthRecordFields()) {
        const QString name = field.name;
        if (name == QStringLiteral("出生时间")) {
            // The first four characters are taken as the year. Empty text converts to 0, so it
            // falls under the same test as 1899.
            const QString shown = dateTimeText(stored(name).toDateTime());
            // Dates before 1900, the empty date-time among them, show as an empty box.
            edit(name)->setValue(shown.left(4).toInt() < 1900 ? QString() : shown);
        } else if (name == QStringLiteral("签发日期")) {
            // No year limit here: the box gets whatever dateTimeText() makes of the stored value.
            edit(name)->setValue(dateTimeText(stored(name).toDateTime()));
        } else if (name == QStringLiteral("出生地点分类")) {
            showCategory(text(name));
        } else if (FieldEdit* box = edit(editForField(name))) {
            box->setValue(text(name));
        }
    }
    for (auto it = m_combos.cbegin(); it != m_combos.cend(); ++it) {
        const int index = it.value()->findText(text(comboField(it.key())),
                                               Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0) {
            it.value()->setCurrentIndex(index);
        } else if (it.key() == QStringLiteral("血型")) {
            // An empty or unknown blood type is shown as 未检 (not tested).
            it.value()->setCurrentIndex(it.value()->findText(QStringLiteral("未检")));
        }
    }
    const QString sex = text(QStringLiteral("性别"));
    // Each radio group falls back to a fixed choice when the stored text is none of its words. A
    // record with these fields empty shows 男, 有, 否 and 良好, and values() then returns those words,
    // not the empty ones stored. Note that the defaults differ: 畸形 is 有 unless the record says 无,
    // while 计划生育 is 否 unless it says 是.
    radio(sex == QStringLiteral("女") ? QStringLiteral("单选框2") : QStringLiteral("单选框1"))
        ->setChecked(true);
    radio(text(QStringLiteral("畸形")) == QStringLiteral("无") ? QStringLiteral("无")
                                                               : QStringLiteral("有"))
        ->setChecked(true);
    radio(text(QStringLiteral("计划生育")) == QStringLiteral("是") ? QStringLiteral("是")
                                                                   : QStringLiteral("否"))
        ->setChecked(true);
    const QString health = text(QStringLiteral("健康状况"));
    radio(health == QStringLiteral("一般") ? QStringLiteral("单选框4")
          : health == QStringLiteral("差") ? QStringLiteral("单选框5")
                                           : QStringLiteral("单选框3"))
        ->setChecked(true);
    showRemarks(text(QStringLiteral("备注")));
    // The flag is compared as a floating number within a small tolerance. A missing value converts
    // to 0 and leaves the box unchecked.
    m_reissueBox->setChecked(std::abs(stored(QStringLiteral("补发")).toDouble() - 1.0) <= 1e-7);
}

std::optional<QDateTime> RecordForm::dateValue(const QString& editName) const {
    return dateIn(*edit(editName));
}

// Blank text, spaces included, is an answer and not a failure: it gives store's empty date-time.
// Callers can thus tell a box left empty from one whose text could not be read as a date.
std::optional<QDateTime> RecordForm::dateIn(const FieldEdit& box) {
    const QString text = box.text().trimmed();
    if (text.isEmpty())
        return store::emptyDateTime();
    return store::parseDateTime(text);
}

// Gives one entry for each of store::birthRecordFields(), in the same order, so that values()
// lines up with the fields by position. Comparing names and searching the tables happens here once
// and not at every reading.
std::vector<RecordForm::ValueSource> RecordForm::valueSources() const {
    std::vector<ValueSource> out;
    // Only the first radio is kept. When it is not checked the second value is taken, even if
    // neither radio is checked.
    const auto choice = [&](const char16_t* first, const char16_t* a, const char16_t* b) {
        ValueSource source;
        source.kind = ValueSource::Choice;
        source.radios[0] = radio(s(first));
        source.values[0] = s(a);
        source.values[1] = s(b);
        return source;
    };
    for (const auto& field : store::birthRecordFields()) {
        const QString name = field.name;
        ValueSource source;
        // The dates have edit boxes too, so they must be picked out before the general edit branch
        // below, which would return them as plain text.
        if (name == QStringLiteral("出生时间") || name == QStringLiteral("签发日期")) {
            source.kind = ValueSource::Date;
            source.edit = edit(name);
        } else if (name == QStringLiteral("性别")) {
            source = choice(u"单选框1", u"男", u"女");
        } else if (name == QStringLiteral("畸形")) {
            source = choice(u"有", u"有", u"无");
        } else if (name == QStringLiteral("计划生育")) {
            source = choice(u"是", u"是", u"否");
        } else if (name == QStringLiteral("健康状况")) {
            source.kind = ValueSource::Health;
            const char16_t* const radios[] = {u"单选框3", u"单选框4", u"单选框5"};
            const char16_t* const values[] = {u"良好", u"一般", u"差"};
            for (int i = 0; i < 3; ++i) {
                source.radios[i] = radio(s(radios[i]));
                source.values[i] = s(values[i]);
            }
        } else if (name == QStringLiteral("该记录操作员")) {
            // The operator is not read from any control, but the entry stays so that the fields
            // after it keep their positions.
            source.kind = ValueSource::None;
        } else if (name == QStringLiteral("是否作废")) {
            source.kind = ValueSource::Void;
        } else if (name == QStringLiteral("备注")) {
            source.kind = ValueSource::Remarks;
        } else if (name == QStringLiteral("补发")) {
            source.kind = ValueSource::Reissue;
        } else if (FieldEdit* box = edit(editForField(name))) {
            // 出生地点分类 also ends up here: its radios are not consulted, since the box holds the
            // category in every case.
            source.kind = ValueSource::Edit;
            source.edit = box;
        } else {
            // What remains is matched by field name and not by object name: 母亲文化程度 finds 组合框3.
            source.kind = ValueSource::Combo;
            for (const auto& c : kCombos) {
                if (s(c.field) == name)
                    source.combo = combo(s(c.name));
            }
        }
        out.push_back(std::move(source));
    }
    return out;
}

// The control pointers are collected at the first call and kept. They stay good because build()
// runs only once; code that replaces a control later would also have to clear m_valueSources.
QVariantList RecordForm::values() const {
    if (m_valueSources.empty())
        m_valueSources = valueSources();
    QVariantList out;
    out.reserve(static_cast<qsizetype>(m_valueSources.size()));
    for (const ValueSource& source : m_valueSources) {
        switch (source.kind) {
            case ValueSource::Date: {
                const auto value = dateIn(*source.edit);
                // Text that is no date is passed on as typed, so the entry is not lost or mistaken
                // for an empty date.
                out << (value ? QVariant(*value) : QVariant(source.edit->text()));
                break;
            }
            case ValueSource::Choice:
                out << (source.radios[0]->isChecked() ? source.values[0] : source.values[1]);
                break;
            case ValueSource::Health: {
                QString value;
                // Stops at the first checked radio, since its value is not null. With none checked
                // the result stays a null string.
                for (int i = 0; i < 3 && value.isNull(); ++i) {
                    if (source.radios[i]->isChecked())
                        value = source.values[i];
                }
                out << value;
                break;
            }
            case ValueSource::None:
                // An invalid variant holds the operator's position in the list.
                out << QVariant();
                break;
            case ValueSource::Void:
                out << m_voidBox->isChecked();
                break;
            case ValueSource::Remarks:
                out << m_remarks->toPlainText();
                break;
            case ValueSource::Reissue:
                out << (m_reissueBox->isChecked() ? 1 : 0);
                break;
            case ValueSource::Edit:
                out << source.edit->text();
                break;
            case ValueSource::Combo:
                // With nothing selected, or no combo found for the field, the value is a null
                // string.
                out << (source.combo && source.combo->currentIndex() >= 0
                            ? source.combo->currentText()
                            : QString());
                break;
        }
    }
    return out;
}

}  // namespace record
