/*
 * Builds the fixed-size dialog, fills it from the store's "mr" file and writes all values back in
 * one modify call. The object names given in the constructor tie the steps together: filling and
 * saving both find the boxes by name. The store has one current file shared with the rest of the
 * program, so "mr" is selected while the dialog works and "sj" again when it ends.
 */
#include "record/TemplateWindow.h"

#include "app/Audit.h"
#include "app/Context.h"
#include "record/FieldEdit.h"
#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"
#include "ui/Platform.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace record {
namespace {

// Sets a label one pixel beside a box edge at x, as wide as its measured text plus 2. With before
// set, x = 90 and a text 78 wide, the label is 80 wide, starts at 90 - 80 - 1 = 9 and ends just
// short of the box. It is 2 taller than h and starts 1 higher, which keeps it centred on the box.
void addLabel(QWidget* parent, const QString& text, int x, int y, int h, bool before) {
    auto* label = new QLabel(text, parent);
    const int width = label->fontMetrics().horizontalAdvance(text) + 2;
    label->setAlignment((before ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    label->setGeometry(before ? x - width - 1 : x + 1, y - 1, width, h + 2);
}

}  // namespace

TemplateWindow::TemplateWindow(app::Context& context, QWidget* parent)
    : QDialog(parent), m_context(context) {
    setObjectName(QStringLiteral("TemplateWindow"));
    setWindowTitle(QStringLiteral("默认模板设置"));
    setGeometry(50, 50, 241, 277);
    setFixedSize(241, 277);

    auto* frame = new QGroupBox(QStringLiteral("默认模板设置"), this);
    frame->setObjectName(QStringLiteral("模板设置"));
    frame->setGeometry(4, 4, 227, 236);

    auto* sex = new QGroupBox(QStringLiteral("性　别："), frame);
    sex->setObjectName(QStringLiteral("分组框19"));
    sex->setGeometry(16, 18, 193, 34);
    m_male = new QRadioButton(QStringLiteral("男"), sex);
    m_male->setObjectName(QStringLiteral("单选框10"));
    m_male->setGeometry(42, 15, 40, 16);
    m_female = new QRadioButton(QStringLiteral("女"), sex);
    m_female->setObjectName(QStringLiteral("单选框11"));
    m_female->setGeometry(118, 15, 40, 16);

    auto* place = new QGroupBox(QStringLiteral("出生地："), frame);
    place->setObjectName(QStringLiteral("分组框15"));
    place->setGeometry(17, 53, 193, 69);
    // The field name picks the byte limit and the label is what the user reads; they are kept
    // apart because 县 is shown as 县/区.
    const struct {
        const char* name;
        const char16_t* field;
        const char16_t* label;
        int x, y;
    } places[] = {{"ss", u"省", u"省", 4, 22},
                  {"s1", u"市", u"市", 108, 23},
                  {"xx", u"县", u"县/区", 4, 45},
                  {"x1", u"乡", u"乡", 108, 45}};
    for (const auto& p : places) {
        addBox(place, QString::fromLatin1(p.name), QString::fromUtf16(p.field), p.x, p.y, 63);
        // x + 63 is the right edge of the box, so for "ss" the label starts at 4 + 63 + 1 = 68.
        addLabel(place, QString::fromUtf16(p.label), p.x + 63, p.y, 16, false);
    }

    auto* institution = new QGroupBox(QStringLiteral("医疗机构："), frame);
    institution->setObjectName(QStringLiteral("分组框16"));
    institution->setGeometry(17, 124, 193, 69);
    addBox(institution, QStringLiteral("出生地点分类1"), QStringLiteral("出生地点分类"), 90, 16,
           96);
    addLabel(institution, QStringLiteral("出生地点分类："), 90, 16, 16, true);
    addBox(institution, QStringLiteral("接生机构名称1"), QStringLiteral("接生机构名称"), 90, 41,
           96);
    addLabel(institution, QStringLiteral("接生机构名称："), 90, 41, 16, true);

    auto* save = new QPushButton(QStringLiteral("修　改"), frame);
    save->setObjectName(QStringLiteral("按钮11"));
    save->setGeometry(49, 202, 50, 24);
    // Push buttons in a dialog are auto-default, so without this Enter in a box could press one.
    save->setAutoDefault(false);
    // The result is not needed here, because saveTemplate closes the dialog itself on success.
    connect(save, &QPushButton::clicked, this, [this] { saveTemplate(); });
    auto* back = new QPushButton(QStringLiteral("返　回"), frame);
    back->setObjectName(QStringLiteral("按钮10"));
    back->setGeometry(127, 202, 50, 24);
    back->setAutoDefault(false);
    connect(back, &QPushButton::clicked, this, &QDialog::reject);

    store::RecordStore& store = m_context.store;
    // readText reads the current file, so this must come before the values are fetched.
    store.select(QStringLiteral("mr"));
    // Anything but 男, an empty value included, checks 女, so one of the two buttons is always set.
    const bool male = store.readText(QStringLiteral("性别")) == QStringLiteral("男");
    m_male->setChecked(male);
    m_female->setChecked(!male);
    // Runs after all boxes exist, because findChild searches the group boxes by object name and
    // gives null for an unknown one.
    const auto set = [this, &store](const char* box, const char16_t* field) {
        findChild<FieldEdit*>(QString::fromUtf8(box))
            ->setValue(store.readText(QString::fromUtf16(field)));
    };
    set("ss", u"省");
    set("s1", u"市");
    set("xx", u"县");
    set("x1", u"乡");
    set("接生机构名称1", u"接生机构名称");
    set("出生地点分类1", u"出生地点分类");
}

FieldEdit* TemplateWindow::addBox(QWidget* parent, const QString& name, const QString& field, int x,
                                  int y, int w) {
    auto* box = new FieldEdit(parent);
    box->setObjectName(name);
    // A field name that is not among the template fields leaves the box without a limit from here.
    for (const auto& def : store::templateFields()) {
        if (def.name == field)
            box->setByteLimit(def.width);
    }
    box->setGeometry(x, y, w, 16);
    return box;
}

bool TemplateWindow::saveTemplate() {
    const auto text = [this](const char* box) {
        return findChild<QLineEdit*>(QString::fromUtf8(box))->text();
    };
    // The values go by position, not by name: sex, the four places, the place category, then the
    // institution. The constructor fills the last two in the opposite order, so its order must not
    // be copied here.
    const QVariantList values = {m_male->isChecked() ? QStringLiteral("男") : QStringLiteral("女"),
                                 text("ss"),
                                 text("s1"),
                                 text("xx"),
                                 text("x1"),
                                 text("出生地点分类1"),
                                 text("接生机构名称1")};
    store::RecordStore& store = m_context.store;
    store::LogEntry entry = app::logEntry(m_context, app::action::saveTemplate);
    entry.identify = false;
    // If the select fails, modify is not reached, so the template values cannot land in another
    // file.
    if (!store.select(QStringLiteral("mr")) || !store.modify(values, &entry)) {
        m_context.platform.messageBox(
            QStringLiteral("修改失败!原因为“") + store.lastError() + QStringLiteral("”。"),
            ui::MbIconInformation, QStringLiteral("提示！"));
        // The dialog stays open with what was typed, so the user can try again.
        return false;
    }
    m_context.platform.messageBox(QStringLiteral("修改默认模板成功,下次将启用！"),
                                  ui::MbIconInformation, QStringLiteral("恭喜！"));
    accept();
    return true;
}

// accept, reject and the window's close button all end here. The file is switched before the base
// call because that call emits the finished signals, and their handlers then find "sj" current.
void TemplateWindow::done(int result) {
    m_context.store.select(QStringLiteral("sj"));
    QDialog::done(result);
}

}  // namespace record
