/*
 * Shows the dialog for the page origin, direction, printer type and paper, and prints a test sheet
 * from its fields. The constructor notes the store's current file, builds the widgets, selects the
 * settings file, fills the fields and only then connects the signals that refresh the paper list.
 * The settings file is left selected for the window's reads and writes, and closing puts the
 * former file back once. Saving stores the fields and closes the window, while the test sheet uses
 * them as they stand, saved or not.
 */
#include "printing/PrintPositionWindow.h"

#include "app/Context.h"
#include "printing/TestSheet.h"
#include "printing/core/Paper.h"
#include "printing/core/PrintSettingsFile.h"
#include "store/core/RecordStore.h"
#include "ui/Platform.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>

namespace printing {
namespace {

// Passes the arguments on to the widget's constructor and sets its object name. Without a parent
// among them the widget has no owner until it is added to a layout that belongs to another widget.
template <typename T, typename... Args>
T* named(const char* name, Args&&... args) {
    T* widget = new T(std::forward<Args>(args)...);
    widget->setObjectName(QString::fromUtf8(name));
    return widget;
}

QLabel* label(const char* name, const QString& text) {
    QLabel* l = named<QLabel>(name, text);
    l->setWordWrap(true);
    return l;
}

}  // namespace

// The current alias is taken in the initializer list, before the body selects the settings file
// and makes that the current one.
PrintPositionWindow::PrintPositionWindow(app::Context& context, QWidget* parent)
    : QDialog(parent), m_context(context), m_previousFile(context.store.currentAlias()) {
    setObjectName(QStringLiteral("PrintPositionWindow"));
    setWindowTitle(QStringLiteral("打印定位设置"));

    auto* outer = named<QGroupBox>("分组框23", QStringLiteral("打印定位设置"));
    auto* outerLayout = new QVBoxLayout(outer);
    outerLayout->addWidget(
        label("透明标签60",
              QStringLiteral(
                  "　　如果您觉得打印的位置不对的话，请在这里调整（注：横坐标即为正页的左边要打印"
                  "的位置离左纸边的距离，同理，纵坐标即为要打印的位置离主页纸顶边的距离）：")));

    auto* origin = named<QGroupBox>("分组框1", QStringLiteral("主页"));
    auto* originLayout = new QGridLayout(origin);
    // Whole numbers only, as in the form's age boxes.
    auto* digits =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    // One validator owned by the dialog serves all four number boxes. It lets no sign or decimal
    // point in but does accept an empty box, so emptiness is checked where the numbers are used.
    m_x = named<QLineEdit>("编辑框7");
    m_y = named<QLineEdit>("编辑框8");
    m_x->setValidator(digits);
    m_y->setValidator(digits);
    originLayout->addWidget(named<QLabel>("透明标签61", QStringLiteral("横坐标：")), 0, 0);
    originLayout->addWidget(m_x, 0, 1);
    originLayout->addWidget(named<QLabel>("透明标签62", QStringLiteral("纵坐标：")), 0, 2);
    originLayout->addWidget(m_y, 0, 3);
    outerLayout->addWidget(origin);

    auto* direction = named<QGroupBox>("分组框2", QStringLiteral("打印方向"));
    auto* directionLayout = new QGridLayout(direction);
    m_landscape = named<QRadioButton>("单选框1", QStringLiteral("横向"));
    m_portrait = named<QRadioButton>("单选框2", QStringLiteral("纵向"));
    directionLayout->addWidget(m_landscape, 0, 0);
    directionLayout->addWidget(m_portrait, 0, 1);
    directionLayout->addWidget(label("标签1", QStringLiteral("注：证卡打印机刚好相反！")), 1, 0, 1,
                               2);

    auto* kind = named<QGroupBox>("分组框3", QStringLiteral("打印机类型"));
    auto* kindLayout = new QGridLayout(kind);
    // Radio buttons with the same parent exclude one another, so the separate group boxes keep the
    // choice of printer type independent of the choice of direction.
    m_dotMatrix = named<QRadioButton>("单选框3", QStringLiteral("针式"));
    m_inkjet = named<QRadioButton>("单选框4", QStringLiteral("喷墨/激光型"));
    kindLayout->addWidget(m_dotMatrix, 0, 0);
    kindLayout->addWidget(m_inkjet, 0, 1);
    kindLayout->addWidget(
        label("标签2", QStringLiteral("注：如果选择错误可能会出现打印缩版或者打印不出来等情况！")),
        1, 0, 1, 2);

    auto* paper = named<QGroupBox>("分组框4", QStringLiteral("纸张"));
    auto* paperLayout = new QGridLayout(paper);
    m_paper = named<QComboBox>("组合框1");
    // The name goes in twice: as the item's data, which is what gets stored and looked up, and as
    // its text, which refreshPapers replaces with a caption.
    for (const QString& name : paperNames())
        m_paper->addItem(name, name);
    m_paperWidth = named<QLineEdit>("编辑框9");
    m_paperHeight = named<QLineEdit>("编辑框10");
    m_paperWidth->setValidator(digits);
    m_paperHeight->setValidator(digits);
    paperLayout->addWidget(m_paper, 0, 0, 1, 5);
    paperLayout->addWidget(named<QLabel>("透明标签63", QStringLiteral("自定义宽：")), 1, 0);
    paperLayout->addWidget(m_paperWidth, 1, 1);
    paperLayout->addWidget(named<QLabel>("透明标签64", QStringLiteral("高：")), 1, 2);
    paperLayout->addWidget(m_paperHeight, 1, 3);
    paperLayout->addWidget(named<QLabel>("透明标签65", QStringLiteral("毫米")), 1, 4);

    outerLayout->addWidget(direction);
    outerLayout->addWidget(kind);
    outerLayout->addWidget(paper);
    outerLayout->addWidget(
        label("标签3", QStringLiteral("注：坐标以0.1毫米为单位（如横坐标626即离左纸边62.6毫米），"
                                      "打印机、PDF文件、预览和测试页都一样。")));

    auto* save = named<QPushButton>("按钮4", QStringLiteral("修　改"));
    auto* restore = named<QPushButton>("按钮16", QStringLiteral("还原默认"));
    auto* back = named<QPushButton>("按钮3", QStringLiteral("返　回"));
    auto* sheet = named<QPushButton>("按钮17", QStringLiteral("打印测试页"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(sheet);
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(restore);
    buttons->addWidget(back);
    outerLayout->addLayout(buttons);
    connect(save, &QPushButton::clicked, this, &PrintPositionWindow::saveSettings);
    connect(restore, &QPushButton::clicked, this, &PrintPositionWindow::restoreDefaultOrigin);
    // Both reject here and accept after saving end in done(), so either way of leaving puts the
    // store's file back.
    connect(back, &QPushButton::clicked, this, &QDialog::reject);
    connect(sheet, &QPushButton::clicked, this, &PrintPositionWindow::printTestSheet);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(outer);
    // The wrapped notes need more height at the program's font than 340 pixels leave them.
    resize(480, std::max(340, heightForWidth(480)));

    selectPrintSettings(m_context.store);
    const PrintSettingsRecord settings = readPrintSettings(m_context.store);
    // Only 1 means landscape and any other value means portrait, so one button of the pair is
    // checked even for an unexpected value. The printer type below follows the same rule.
    m_landscape->setChecked(settings.orientation == 1);
    m_portrait->setChecked(settings.orientation != 1);
    m_inkjet->setChecked(settings.printerKind == 1);
    m_dotMatrix->setChecked(settings.printerKind != 1);
    m_x->setText(settings.x);
    m_y->setText(settings.y);
    // A stored paper name that isn't in the list selects the first entry.
    const int paperIndex = m_paper->findData(settings.paper);
    m_paper->setCurrentIndex(paperIndex < 0 ? 0 : paperIndex);
    // A size of zero or less is shown as 297 by 210, so the custom boxes start with a usable
    // paper.
    m_paperWidth->setText(settings.paperWidth > 0 ? QString::number(settings.paperWidth)
                                                  : QStringLiteral("297"));
    m_paperHeight->setText(settings.paperHeight > 0 ? QString::number(settings.paperHeight)
                                                    : QStringLiteral("210"));
    // Brings the captions up to date once, now that all fields are filled. The connections come
    // after it, so that filling the fields doesn't refresh the list at every step.
    refreshPapers();
    // One button of the pair is enough: choosing either direction toggles the landscape button.
    connect(m_landscape, &QRadioButton::toggled, this, &PrintPositionWindow::refreshPapers);
    connect(m_paper, &QComboBox::currentIndexChanged, this, &PrintPositionWindow::refreshPapers);
    connect(m_paperWidth, &QLineEdit::textChanged, this, &PrintPositionWindow::refreshPapers);
    connect(m_paperHeight, &QLineEdit::textChanged, this, &PrintPositionWindow::refreshPapers);
}

// Rewrites every caption, since the direction changes the page of each paper and the two boxes
// change the custom one. Runs at each keystroke in those boxes.
void PrintPositionWindow::refreshPapers() {
    const int orientation = m_landscape->isChecked() ? 1 : 0;
    for (int i = 0; i < m_paper->count(); ++i) {
        const QString name = m_paper->itemData(i).toString();
        // toInt gives 0 for an empty box, so the size may be zero for a moment while the user is
        // typing.
        const QSizeF page = pageSizeMm(name, m_paperWidth->text().toInt(),
                                       m_paperHeight->text().toInt(), orientation);
        // Changes only the text. The item's data and the current index stay as they are, so this
        // doesn't set off currentIndexChanged and call itself again.
        m_paper->setItemText(i, paperCaption(name, page, orientation));
    }
    // The two size boxes can be edited only for the custom paper; for the others they keep their
    // numbers but are greyed out.
    const bool custom = m_paper->currentData().toString() == kCustomPaper;
    m_paperWidth->setEnabled(custom);
    m_paperHeight->setEnabled(custom);
}

// Covers a window destroyed without having been closed through done(); after a normal close the
// call does nothing.
PrintPositionWindow::~PrintPositionWindow() {
    restoreCurrentFile();
}

// The file is put back before the dialog finishes, so whoever waited for it finds the store as it
// was.
void PrintPositionWindow::done(int result) {
    restoreCurrentFile();
    QDialog::done(result);
}

void PrintPositionWindow::restoreCurrentFile() {
    // Restores once only. Without the flag, the destructor could undo a selection made by other
    // code after the window had closed.
    if (m_fileRestored)
        return;
    m_fileRestored = true;
    // With no former file, or with the settings file itself as the former one, "sj" is selected
    // instead. The alias is compared in lower case, so its spelling doesn't matter.
    const bool back = !m_previousFile.isEmpty() && m_previousFile.toLower() != kPrintSettingsAlias;
    m_context.store.select(back ? m_previousFile : QStringLiteral("sj"));
}

void PrintPositionWindow::saveSettings() {
    const QString paper = m_paper->currentData().toString();
    const int width = m_paperWidth->text().toInt();
    const int height = m_paperHeight->text().toInt();
    // Only the custom paper needs its own size. An empty box reads as 0 and is refused here,
    // before anything is written.
    if (paper == kCustomPaper && (width <= 0 || height <= 0)) {
        m_context.platform.messageBox(QStringLiteral("请填写自定义纸张的宽和高（毫米）！"),
                                      ui::MbIconInformation, QStringLiteral("提示！"));
        return;
    }
    // Direction and printer type are written as 1 or 0, the same coding the constructor tests for.
    // The printer type goes into the field 补发 and the direction into yy. Width and height are
    // stored for a named paper as well, so the custom size isn't lost.
    const bool saved = writePrintSettings(m_context.store,
                                          {{QStringLiteral("横坐标"), m_x->text()},
                                           {QStringLiteral("纵坐标"), m_y->text()},
                                           {QStringLiteral("yy"), m_landscape->isChecked() ? 1 : 0},
                                           {QStringLiteral("补发"), m_inkjet->isChecked() ? 1 : 0},
                                           {QStringLiteral("纸张"), paper},
                                           {QStringLiteral("纸宽"), width},
                                           {QStringLiteral("纸高"), height}});
    // The window stays open with the entries untouched, so the user can try again.
    if (!saved) {
        m_context.platform.messageBox(QStringLiteral("修改失败!请重启后再输入!"), ui::MbOk);
        return;
    }
    m_context.platform.messageBox(QStringLiteral("修改成功!下次将启用新的设定!"),
                                  ui::MbIconInformation, QStringLiteral("恭喜!"));
    accept();
}

// Writes the two coordinates at once, without the save button. The other stored settings and any
// unsaved changes in the other fields stay as they are, and the window remains open.
void PrintPositionWindow::restoreDefaultOrigin() {
    const bool saved =
        writePrintSettings(m_context.store, {{QStringLiteral("横坐标"), QStringLiteral("220")},
                                             {QStringLiteral("纵坐标"), QStringLiteral("240")}});
    if (!saved) {
        m_context.platform.messageBox(QStringLiteral("还原默认失败，请手动设横为220，纵为240!"),
                                      ui::MbOk);
        return;
    }
    m_context.platform.messageBox(QStringLiteral("还原默认成功!"), ui::MbIconInformation,
                                  QStringLiteral("恭喜!"));
    // The boxes are filled from the store instead of from the constants, so they show what was
    // really stored.
    const PrintSettingsRecord settings = readPrintSettings(m_context.store);
    m_x->setText(settings.x);
    m_y->setText(settings.y);
}

void PrintPositionWindow::printTestSheet() {
    const auto x = parseOrigin(m_x->text());
    const auto y = parseOrigin(m_y->text());
    // An empty box passes the validator, so a missing coordinate is caught here before a sheet is
    // printed.
    if (!x || !y) {
        m_context.platform.messageBox(QStringLiteral("请先填好横坐标和纵坐标！"),
                                      ui::MbIconInformation, QStringLiteral("提示！"));
        return;
    }
    PrintSettings settings;
    settings.x = *x;
    settings.y = *y;
    settings.orientation = m_landscape->isChecked() ? 1 : 0;
    settings.printerKind = m_inkjet->isChecked() ? 1 : 0;
    settings.paper = m_paper->currentData().toString();
    settings.paperMm = pageSizeMm(settings.paper, m_paperWidth->text().toInt(),
                                  m_paperHeight->text().toInt(), settings.orientation);
    // Works on a copy, so the default file name set below doesn't stay in the member.
    PrinterSinkOptions options = m_sheetOptions;
    if (options.proposedPdfName.isEmpty())
        options.proposedPdfName = QStringLiteral("打印定位测试页.pdf");
    PrinterSink sink(m_context.platform, options);
    // The qualifier is needed: inside the class the plain name finds this method, which hides the
    // free function.
    printing::printTestSheet(sink, settings);
}

// The window lives on the stack for the length of the modal run, and its destructor has put the
// store's file back by the time this returns.
void openPrintPositionWindow(app::Context& context, QWidget* parent) {
    PrintPositionWindow window(context, parent);
    context.platform.runModal(window);
}

}  // namespace printing
