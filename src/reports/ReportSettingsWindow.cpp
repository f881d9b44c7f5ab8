/*
 * Builds and runs the dialog that edits the report settings kept in the file "bb". The constructor
 * lays out the boxes and then load fills them from the first record; save checks what was typed
 * before it writes to the store, so a refused entry leaves the record as it was. Loading makes
 * "bb" the store's current file, which the rest of the program shares, so the file current
 * beforehand is remembered at construction and selected again when the dialog ends. Index 0, 1 or
 * 2 stands for title, unit or table in the font boxes and in chooseFont.
 */
#include "reports/ReportSettingsWindow.h"

#include "app/Context.h"
#include "reports/core/Register.h"
#include "store/core/RecordStore.h"
#include "ui/Platform.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <optional>

namespace reports {
namespace {

QString name(const char* utf8) {
    return QString::fromUtf8(utf8);
}

QGroupBox* group(QWidget* parent, const char* objectName, const char* caption) {
    auto* box = new QGroupBox(name(caption), parent);
    box->setObjectName(name(objectName));
    return box;
}

// Fills columns 0 and 1 of grid row `at`; column 2 stays free for a font button. The box owns the
// label and the edit, so the returned pointer is valid only as long as the box lives.
QLineEdit* row(QGroupBox* box, QGridLayout* grid, int at, const char* labelName,
               const char* caption, const char* editName) {
    auto* label = new QLabel(name(caption), box);
    label->setObjectName(name(labelName));
    auto* edit = new QLineEdit(box);
    edit->setObjectName(name(editName));
    edit->setMinimumWidth(200);
    grid->addWidget(label, at, 0);
    grid->addWidget(edit, at, 1);
    return edit;
}

QPushButton* button(QWidget* parent, const char* objectName, const char* caption) {
    auto* b = new QPushButton(name(caption), parent);
    b->setObjectName(name(objectName));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in an edit box
    // would then click one of them.
    b->setAutoDefault(false);
    return b;
}

// A whole number as typed, blanks around it allowed.
std::optional<int> wholeNumber(const QString& text) {
    // toInt clears ok for empty text, for a fraction such as "12.5" and for a value beyond int, so
    // all of these give nullopt, while " 12 " gives 12.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

}  // namespace

// The current file has to be noted here, before load in the body selects "bb".
ReportSettingsWindow::ReportSettingsWindow(app::Context& context, QWidget* parent)
    : QDialog(parent), m_context(context), m_previousFile(context.store.currentAlias()) {
    setObjectName(QStringLiteral("ReportSettingsWindow"));
    setWindowTitle(QStringLiteral("报表设置"));

    auto* outer = group(this, "分组框2", "报表设置");
    auto* outerLayout = new QVBoxLayout(outer);

    auto* title = group(outer, "分组框5", "标题");
    auto* titleGrid = new QGridLayout(title);
    m_title = row(title, titleGrid, 0, "透明标签40", "名称", "标题编辑框");
    m_faces[0] = row(title, titleGrid, 1, "透明标签42", "标题字体", "字体编辑框");
    m_sizes[0] = row(title, titleGrid, 2, "透明标签41", "字号", "字号编辑框");
    titleGrid->addWidget(button(title, "按钮5", "设置字体"), 1, 2);

    auto* unit = group(outer, "分组框7", "单位");
    auto* unitGrid = new QGridLayout(unit);
    m_unit = row(unit, unitGrid, 0, "透明标签37", "名称", "单位编辑框");
    m_faces[1] = row(unit, unitGrid, 1, "透明标签38", "单位字体", "字体编辑框1");
    m_sizes[1] = row(unit, unitGrid, 2, "透明标签39", "字号", "字号编辑框1");
    unitGrid->addWidget(button(unit, "按钮12", "设置字体"), 1, 2);

    auto* table = group(outer, "分组框3", "表项设置");
    auto* tableGrid = new QGridLayout(table);
    m_faces[2] = row(table, tableGrid, 0, "透明标签43", "报表字体", "字体编辑框2");
    m_sizes[2] = row(table, tableGrid, 1, "透明标签44", "字号", "字号编辑框2");
    tableGrid->addWidget(button(table, "按钮18", "设置字体"), 0, 2);

    auto* margins = group(outer, "分组框1", "边距设置");
    auto* marginGrid = new QGridLayout(margins);
    m_top = row(margins, marginGrid, 0, "透明标签1", "上边距", "上边距");
    m_bottom = row(margins, marginGrid, 1, "透明标签2", "下边距", "下边距");
    m_left = row(margins, marginGrid, 2, "透明标签3", "左边距", "左边距");
    m_right = row(margins, marginGrid, 3, "透明标签4", "右边距", "右边距");

    outerLayout->addWidget(title);
    outerLayout->addWidget(unit);
    outerLayout->addWidget(table);
    outerLayout->addWidget(margins);

    auto* buttons = new QHBoxLayout;
    QPushButton* saveButton = button(this, "按钮13", "修　改");
    QPushButton* backButton = button(this, "按钮14", "返　回");
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(backButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(outer);
    layout->addLayout(buttons);

    // Order matters: the position in this list is the group passed to chooseFont. The buttons are
    // looked up by object name, so these names must match the ones given above.
    const char* fontButtons[] = {"按钮5", "按钮12", "按钮18"};
    for (int i = 0; i < 3; ++i) {
        connect(findChild<QPushButton*>(name(fontButtons[i])), &QPushButton::clicked, this,
                [this, i] { chooseFont(i); });
    }
    connect(saveButton, &QPushButton::clicked, this, &ReportSettingsWindow::save);
    connect(backButton, &QPushButton::clicked, this, &ReportSettingsWindow::back);

    // The font the dialog starts from until one is chosen; if cancelled at once, chooseFont fills
    // in this face and size 35 (10 * 254 / 72 = 35.28).
    m_dialogFont.setFamily(QStringLiteral("宋体"));
    m_dialogFont.setPointSize(10);
    load();
}

void ReportSettingsWindow::load() {
    store::RecordStore& store = m_context.store;
    // "bb" stays current while the dialog is open; restoreCurrentFile undoes this.
    store.select(QStringLiteral("bb"));
    store.first();
    const ReportSettings s = ReportSettings::read(store);
    m_title->setText(s.title);
    m_faces[0]->setText(s.titleFace);
    m_sizes[0]->setText(QString::number(s.titleSize));
    m_unit->setText(s.unit);
    m_faces[1]->setText(s.unitFace);
    m_sizes[1]->setText(QString::number(s.unitSize));
    m_faces[2]->setText(s.tableFace);
    m_sizes[2]->setText(QString::number(s.tableSize));
    m_top->setText(QString::number(s.top));
    m_bottom->setText(QString::number(s.bottom));
    m_left->setText(QString::number(s.left));
    m_right->setText(QString::number(s.right));
}

// An inch is 254 tenths of a millimetre, so 12 points give 42.33, rounded to 42.
int ReportSettingsWindow::registerSize(const QFont& font) {
    // Points are 1/72 inch; the register measures character height in 0.1 mm.
    if (font.pointSizeF() > 0)
        return int(std::lround(font.pointSizeF() * 254.0 / 72.0));
    // A font sized in pixels reports a point size of -1. Its pixels are taken at 96 to the inch:
    // 16 pixels also give 42.
    return int(std::lround(font.pixelSize() * 254.0 / 96.0));
}

void ReportSettingsWindow::chooseFont(int group) {
    if (group < 0 || group > 2)
        return;
    // Cancelled or not, the boxes take the dialog's current font.
    if (const auto chosen =
            m_context.platform.fontDialog(QStringLiteral("请选择字体"), m_dialogFont)) {
        // Kept for all three groups, so the next font dialog opens with this choice whichever
        // button is clicked.
        m_dialogFont = *chosen;
    }
    m_faces[group]->setText(m_dialogFont.family());
    m_sizes[group]->setText(QString::number(registerSize(m_dialogFont)));
}

void ReportSettingsWindow::save() {
    ui::Platform& platform = m_context.platform;
    const int question = ui::MbYesNo | ui::MbIconInformation;
    // The question comes up only for an empty title; any answer but Yes returns to the dialog with
    // the typed values intact.
    if (m_title->text().isEmpty() &&
        platform.messageBox(QStringLiteral("您将标题设为空，要保存吗？"), question,
                            QStringLiteral("询问！")) != ui::Answer::Yes) {
        return;
    }
    if (m_unit->text().isEmpty() &&
        platform.messageBox(QStringLiteral("您将单位设为空，要保存吗？"), question,
                            QStringLiteral("询问！")) != ui::Answer::Yes) {
        return;
    }
    // The order here fixes the indices used below: 0 to 2 are the sizes, 3 to 6 the top, bottom,
    // left and right margins.
    QLineEdit* numberBoxes[] = {m_sizes[0], m_sizes[1], m_sizes[2], m_top,
                                m_bottom,   m_left,     m_right};
    int numbers[7];
    for (int i = 0; i < 7; ++i) {
        const auto value = wholeNumber(numberBoxes[i]->text());
        if (!value) {
            platform.messageBox(QStringLiteral("字号和边距必须是整数！"), ui::MbIconInformation,
                                QStringLiteral("提示！"));
            // Stops at the first box that does not parse and puts the cursor there; nothing has
            // been written yet.
            numberBoxes[i]->setFocus();
            return;
        }
        numbers[i] = *value;
    }
    ReportSettings s;
    s.title = m_title->text();
    s.titleFace = m_faces[0]->text();
    s.titleSize = numbers[0];
    s.unit = m_unit->text();
    s.unitFace = m_faces[1]->text();
    s.unitSize = numbers[1];
    s.tableFace = m_faces[2]->text();
    s.tableSize = numbers[2];
    s.top = numbers[3];
    s.bottom = numbers[4];
    s.left = numbers[5];
    s.right = numbers[6];

    store::RecordStore& store = m_context.store;
    store.select(QStringLiteral("bb"));
    // Moves off the end so that modify has a record to write to.
    if (store.pastEnd())
        store.first();
    // On failure the dialog stays open with its entries, so the user can try again or go back.
    if (!store.modify(s.values())) {
        platform.messageBox(QStringLiteral("修改失败！\n") + store.lastError(), ui::MbOk);
        return;
    }
    platform.messageBox(QStringLiteral("修改成功！下次将启用新的设置！请单击打印预览查看效果！"),
                        ui::MbIconInformation, QStringLiteral("恭喜！"));
    // Ends in done, as reject does, so the previous file is selected again on either way out.
    accept();
}

void ReportSettingsWindow::back() {
    reject();
}

// Covers a dialog destroyed without passing through done; after done it merely selects the same
// file once more.
ReportSettingsWindow::~ReportSettingsWindow() {
    restoreCurrentFile();
}

void ReportSettingsWindow::done(int result) {
    // Comes before the base call, which hides the dialog and emits its finished signals, so that
    // whatever reacts to them finds the previous file current.
    restoreCurrentFile();
    QDialog::done(result);
}

void ReportSettingsWindow::restoreCurrentFile() {
    // Normally "sj"; while query results are browsed, the results file, which must stay current.
    const bool back = !m_previousFile.isEmpty() &&
                      m_previousFile.compare(QStringLiteral("bb"), Qt::CaseInsensitive) != 0;
    // Falls back to "sj" when no file was current, when "bb" itself was, or when the remembered
    // file can no longer be selected.
    if (!back || !m_context.store.select(m_previousFile))
        m_context.store.select(QStringLiteral("sj"));
}

void openReportSettings(app::Context& context, QWidget* parent) {
    // Lives on the stack, so the destructor runs as soon as runModal returns.
    ReportSettingsWindow window(context, parent);
    context.platform.runModal(window);
}

}  // namespace reports
