// Every window of the program at the program's font and language: texts fit their controls,
// sibling controls and captions do not overlap, controls sit inside their group's frame, and
// Qt's own dialogs, buttons and menus speak Chinese.

#include "accounts/Accounts.h"
#include "accounts/LoginWindow.h"
#include "accounts/UserWindow.h"
#include "exchange/Exchange.h"
#include "exchange/PackageWindows.h"
#include "printing/Install.h"
#include "printing/PrintPositionWindow.h"
#include "query/QueryCommand.h"
#include "query/QueryWindow.h"
#include "record/AboutWindow.h"
#include "record/Font.h"
#include "record/Form.h"
#include "record/TemplateWindow.h"
#include "reports/Install.h"
#include "reports/RegisterReport.h"
#include "reports/ReportSettingsWindow.h"
#include "ui/Language.h"
#include "ui/PagePreviewDialog.h"
#include "ui/ProgramStyle.h"
#include "ui/QtPlatform.h"

#include <QAbstractSpinBox>
#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <functional>

namespace {

// Names a control for a problem line by its object name, or by its class when it has none, with
// its text added: an unnamed label reads QLabel「姓名」.
QString describe(const QWidget* w) {
    QString text;
    if (auto* label = qobject_cast<const QLabel*>(w))
        text = label->text();
    else if (auto* button = qobject_cast<const QAbstractButton*>(w))
        text = button->text();
    else if (auto* box = qobject_cast<const QGroupBox*>(w))
        text = box->title();
    QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                             : w->objectName();
    if (!text.isEmpty())
        name += QStringLiteral("「%1」").arg(text);
    return name;
}

QString rectText(const QRect& r) {
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Follows the parents to the very top, past the window itself, so the path of a dialog owned by
// the main window starts with the main window.
QString path(const QWidget* w) {
    QStringList parts;
    for (; w; w = w->parentWidget())
        parts.prepend(describe(w));
    return parts.join(QLatin1Char('/'));
}

// Controls whose inside is the control's own business.
bool isLeaf(const QWidget* w) {
    // The test by class name takes in subclasses: a push button counts through QAbstractButton, a
    // table view through QAbstractScrollArea. A leaf's own text is still checked by checkText;
    // only its children are left alone.
    for (const char* name :
         {"QAbstractButton", "QLabel", "QLineEdit", "QComboBox", "QAbstractSpinBox",
          "QAbstractScrollArea", "QProgressBar", "QMenuBar", "QToolBar", "QTabBar",
          "QAbstractSlider", "QSizeGrip", "QCalendarWidget", "QRubberBand"}) {
        if (w->inherits(name))
            return true;
    }
    return false;
}

QString plain(QString text) {
    // The bracketed shortcut goes first: "打开(&O)" becomes "打开". Removing the ampersand beforehand
    // would leave "(O)", which this pattern no longer matches. "&Open" is left for the next step
    // and becomes "Open".
    text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
    text.remove(QLatin1Char('&'));
    return text;
}

// QGroupBox fills its own style option in a protected method, so the same state is put together
// here from public getters. It has to agree with what the box paints with, because the style
// derives the frame and caption places from it.
QStyleOptionGroupBox groupOption(const QGroupBox* box) {
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.lineWidth = 1;
    option.midLineWidth = 0;
    option.textAlignment = box->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame;
    if (!box->title().isEmpty())
        option.subControls |= QStyle::SC_GroupBoxLabel;
    if (box->isCheckable())
        option.subControls |= QStyle::SC_GroupBoxCheckBox;
    if (box->isFlat())
        option.features |= QStyleOptionFrame::Flat;
    return option;
}

// Asks the box's own style, so the program's style is what gets measured. The result is in the
// box's coordinates, the same ones its children's geometry uses.
QRect groupRect(const QGroupBox* box, QStyle::SubControl sub) {
    const QStyleOptionGroupBox option = groupOption(box);
    return box->style()->subControlRect(QStyle::CC_GroupBox, &option, sub, box);
}

// Where a line of text drawn into rect with the alignment puts its glyphs.
QRect textInk(const QFontMetrics& metrics, const QString& text, const QRect& rect,
              Qt::Alignment alignment, Qt::LayoutDirection direction) {
    // The full line box is aligned first, as it is when text is drawn. The glyph height is then
    // found from the baseline: with the line's top at 10, an ascent of 12 and a glyph top of -10,
    // the ink starts at row 12. The width stays the text's advance.
    const QRect line =
        QStyle::alignedRect(direction, alignment,
                            QSize(metrics.horizontalAdvance(plain(text)), metrics.height()), rect);
    const QRect glyphs = metrics.tightBoundingRect(plain(text));
    return QRect(line.left(), line.top() + metrics.ascent() + glyphs.top(), line.width(),
                 glyphs.height());
}

QRect captionInk(const QGroupBox* box) {
    return textInk(box->fontMetrics(), box->title(), groupRect(box, QStyle::SC_GroupBoxLabel),
                   Qt::AlignCenter, box->layoutDirection());
}

// Where a child's ink is, in its parent's coordinates: a label's text, else the whole control.
QRect inkRect(const QWidget* w) {
    if (auto* label = qobject_cast<const QLabel*>(w)) {
        // A label with a picture counts as a whole. One with neither text nor picture gives an
        // empty rectangle, which checkTree drops, so an unused label cannot overlap anything.
        if (label->text().isEmpty() && !label->pixmap().isNull())
            return label->geometry();
        if (label->text().isEmpty())
            return {};
        // Only a single plain line can be placed this way; wrapped and rich text fall through to
        // the label's whole geometry.
        if (!label->wordWrap() && !Qt::mightBeRichText(label->text())) {
            const QRect inner = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                               -label->margin(), -label->margin());
            // The ink is cut to the label, which paints nothing outside itself, then moved into
            // the parent's coordinates. A text too wide for its label is thus reported once by
            // checkText and not as an overlap with a neighbour.
            return textInk(label->fontMetrics(), label->text(), inner, label->alignment(),
                           label->layoutDirection())
                .intersected(label->rect())
                .translated(label->pos());
        }
    }
    return w->geometry();
}

// Problems of one control's own text.
void checkText(QWidget* w, QStringList& problems) {
    // Problems are collected and not failed on at once, so one run lists all that is wrong in a
    // window.
    const auto report = [&](const QString& what, int need, int have) {
        problems
            << QStringLiteral("%1: %2 needs %3 px, has %4").arg(path(w), what).arg(need).arg(have);
    };
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->text().isEmpty() || label->wordWrap() || Qt::mightBeRichText(label->text()))
            return;
        const QFontMetrics metrics = label->fontMetrics();
        const QRect inner = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                           -label->margin(), -label->margin());
        const int width = metrics.horizontalAdvance(plain(label->text()));
        if (width > inner.width())
            report(QStringLiteral("text width"), width, inner.width());
        // Measures the glyphs themselves and not the font's line height, so a low label passes as
        // long as the characters are not cut.
        const int height = metrics.tightBoundingRect(label->text()).height();
        if (height > inner.height())
            report(QStringLiteral("text height"), height, inner.height());
    } else if (auto* button = qobject_cast<QPushButton*>(w)) {
        // Asks for 4 px beyond the text, so the caption does not touch the button's edges: a
        // caption of 60 px needs a button of 64.
        const int width = button->fontMetrics().horizontalAdvance(plain(button->text())) + 4;
        if (width > button->width())
            report(QStringLiteral("caption width"), width, button->width());
    } else if (w->inherits("QCheckBox") || w->inherits("QRadioButton")) {
        // The size hint is used for the width because it includes the indicator and the gap before
        // the caption.
        const QSize need = w->sizeHint();
        if (need.width() > w->width())
            report(QStringLiteral("caption width"), need.width(), w->width());
        const auto* button = static_cast<QAbstractButton*>(w);
        const int height = button->fontMetrics().tightBoundingRect(button->text()).height();
        if (height > w->height())
            report(QStringLiteral("caption height"), height, w->height());
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        // The edit field is what the style leaves beside the arrow, and it depends on the frame
        // and on whether the box is editable. The option therefore carries both before the style
        // is asked.
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.frame = combo->hasFrame();
        option.subControls = QStyle::SC_All;
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                           QStyle::SC_ComboBoxEditField, combo);
        // All the items are measured, not just the current one, because any of them may be chosen
        // later. The 2 px are a small margin.
        for (int i = 0; i < combo->count(); ++i) {
            const int width = combo->fontMetrics().horizontalAdvance(combo->itemText(i)) + 2;
            if (width > field.width())
                report(QStringLiteral("item 「%1」").arg(combo->itemText(i)), width, field.width());
        }
    } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
        if (box->title().isEmpty())
            return;
        // The caption may stick out in any direction. When it does so only at the top or bottom,
        // the two widths in the message can be equal, and the printed rectangle shows the cause.
        const QRect ink = captionInk(box);
        if (!box->rect().contains(ink))
            report(QStringLiteral("caption ") + rectText(ink), ink.width(),
                   box->rect().intersected(ink).width());
    }
}

// The first row the group box paints (without its children) near its right edge, away from
// the caption: the top line of its frame.
int paintedFrameTop(QGroupBox* group) {
    QImage image(group->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Empty render flags leave out the children and the window background, so only what the group
    // box paints itself makes a pixel of the transparent image opaque.
    group->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    // One column, 10 px in from the right edge, is enough to find the top line and keeps clear of
    // the corner. If nothing is painted in it the result is -1.
    const int x = group->width() - 10;
    for (int y = 0; y < image.height(); ++y) {
        if (qAlpha(image.pixel(x, y)) > 0)
            return y;
    }
    return -1;
}

// Problems among one widget's children, then within each child.
void checkTree(QWidget* parent, QStringList& problems) {
    // Child windows are left out because their positions are on the screen and not in the parent.
    // Visibility is asked relative to the parent, so a control hidden on purpose is not checked.
    QList<QWidget*> children;
    for (QObject* object : parent->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child && !child->isWindow() && child->isVisibleTo(parent))
            children << child;
    }
    struct Item {
        QString name;
        QRect rect;
    };
    QList<Item> items;
    for (QWidget* child : children) {
        const QRect rect = inkRect(child);
        // Labels without content have an empty rectangle and take no further part.
        if (!rect.isEmpty())
            items.push_back({path(child), rect});
    }
    if (auto* group = qobject_cast<QGroupBox*>(parent)) {
        QRect frame = groupRect(group, QStyle::SC_GroupBoxFrame);
        const int painted = paintedFrameTop(group);
        // A caption's frame must be drawn where the style says; an uncaptioned one is taken as
        // painted (the base style draws it a few rows below its rectangle's top).
        if (!group->title().isEmpty() && std::abs(painted - frame.top()) > 1)
            problems << QStringLiteral("%1: frame painted at row %2, the style says %3")
                            .arg(path(group))
                            .arg(painted)
                            .arg(frame.top());
        // With nothing painted the result is -1, and the style's own top is kept.
        if (painted >= 0)
            frame.setTop(painted);
        // The frame's line, one pixel wide, must not cross a control.
        const QRect inside = frame.adjusted(2, 2, -2, -2);
        // The 2 px taken off each side keep a control clear of the line and of the pixel next to
        // it. The items here are still only the children.
        for (const Item& item : items) {
            if (!inside.contains(item.rect))
                problems << QStringLiteral("%1 %2 is not inside the frame %3 of its group")
                                .arg(item.name, rectText(item.rect), rectText(inside));
        }
        // The caption joins the list after the frame check, since it sits on the frame's line and
        // would fail there. From here on it counts as one more sibling that nothing may overlap.
        if (!group->title().isEmpty())
            items.push_back({path(group) + QStringLiteral(" (caption)"), captionInk(group)});
    }
    // Starting j after i compares each pair once and no item with itself. Rectangles that merely
    // touch do not intersect: one covering columns 0 to 9 is clear of one starting at 10.
    for (qsizetype i = 0; i < items.size(); ++i) {
        for (qsizetype j = i + 1; j < items.size(); ++j) {
            if (items[i].rect.intersects(items[j].rect))
                problems << QStringLiteral("%1 %2 overlaps %3 %4")
                                .arg(items[i].name, rectText(items[i].rect), items[j].name,
                                     rectText(items[j].rect));
        }
    }
    // Each child is then checked in its own coordinates. The text of the widget that the first
    // call starts from is not covered here, so the caller checks it.
    for (QWidget* child : children) {
        checkText(child, problems);
        if (!isLeaf(child))
            checkTree(child, problems);
    }
}

// True when a text of Qt's own is Chinese: CJK characters and no Latin words.
bool isChinese(const QString& text) {
    QString rest = plain(text);
    // Menu texts can carry their shortcut after a tab, as in "撤销\tCtrl+Z"; the Latin letters of
    // the key names must not count.
    rest = rest.section(QLatin1Char('\t'), 0, 0);
    bool cjk = false;
    for (const QChar c : rest) {
        // A letter below 0x2e80, where the CJK blocks begin, is taken as foreign, while digits and
        // punctuation pass. At least one character from 0x4e00 upwards is required: "确定" is
        // Chinese, "OK" is not, and neither is "100%", which has no Chinese character at all.
        if (c.isLetter() && c.unicode() < 0x2e80)
            return false;
        cjk = cjk || c.unicode() >= 0x4e00;
    }
    return cjk;
}

}  // namespace

// One desk, with the program's parts installed on its main window, serves all the rows of
// windowsFit, which opens each window by name and walks its widgets for problems. The remaining
// tests need no desk: they look at Qt's own buttons, menus, calendar and dialogs, and at the
// message box, under the language, style and font set at the start.
class TestLayout : public QObject {
    Q_OBJECT
    std::unique_ptr<desk::Desk> desk;

    using Opener = std::function<QWidget*(desk::Desk&)>;
    // Maps a row's window name to a function that builds the window, so nothing is created until
    // its row runs. The names must match those in windowsFit_data.
    QHash<QString, Opener> openers() {
        QHash<QString, Opener> all;
        // This one hands out the window that the desk owns, while the others make a new one. The
        // caller must delete only the new ones.
        all[QStringLiteral("MainWindow")] = [](desk::Desk& d) { return d.window.get(); };
        all[QStringLiteral("TemplateWindow")] = [](desk::Desk& d) {
            return new record::TemplateWindow(d.context, d.window.get());
        };
        all[QStringLiteral("AboutWindow")] = [](desk::Desk& d) {
            return new record::AboutWindow(d.context.paths.root(), d.window.get());
        };
        all[QStringLiteral("LoginWindow")] = [](desk::Desk& d) {
            return new accounts::LoginWindow(d.context);
        };
        all[QStringLiteral("UserWindow")] = [](desk::Desk& d) {
            return new accounts::UserWindow(d.context, d.window.get());
        };
        all[QStringLiteral("PrintPositionWindow")] = [](desk::Desk& d) {
            return new printing::PrintPositionWindow(d.context, d.window.get());
        };
        all[QStringLiteral("ReportSettingsWindow")] = [](desk::Desk& d) {
            return new reports::ReportSettingsWindow(d.context, d.window.get());
        };
        all[QStringLiteral("QueryWindow")] = [](desk::Desk& d) {
            return new query::QueryWindow(d.context, *d.window);
        };
        all[QStringLiteral("BackupWindow")] = [](desk::Desk& d) {
            return new exchange::BackupWindow(d.context, *d.window, d.window.get());
        };
        all[QStringLiteral("RestoreWindow")] = [](desk::Desk& d) {
            return new exchange::RestoreWindow(d.context, *d.window, d.window.get());
        };
        all[QStringLiteral("MergeWindow")] = [](desk::Desk& d) {
            return new exchange::MergeWindow(d.context, *d.window, d.window.get());
        };
        all[QStringLiteral("BusyWindow")] = [](desk::Desk&) { return new reports::BusyWindow; };
        all[QStringLiteral("PagePreviewDialog")] = [this](desk::Desk& d) {
            m_printer = std::make_unique<QPrinter>();
            // The paint function draws nothing, because only the dialog's controls are checked and
            // not the page.
            return new ui::PagePreviewDialog(d.platform, *m_printer, 3,
                                             [](QPainter&, int, const QRectF&) {});
        };
        return all;
    }
    // Keeps the printer alive for the preview dialog, which gets it by reference and outlives the
    // function that opens it.
    std::unique_ptr<QPrinter> m_printer;

    // The widgets of a Qt dialog whose texts the user reads.
    static QStringList foreignTexts(QWidget* dialog) {
        QStringList bad;
        // Only labels tied to a field by a buddy are judged, that is, captions. Other labels are
        // passed over whatever they say.
        for (auto* label : dialog->findChildren<QLabel*>()) {
            if (label->isVisibleTo(dialog) && !label->text().isEmpty() &&
                !isChinese(label->text()) && label->buddy())
                bad << label->text();
        }
        // A button without text, such as one with just an icon, has nothing to translate.
        for (auto* button : dialog->findChildren<QPushButton*>()) {
            if (button->isVisibleTo(dialog) && !button->text().isEmpty() &&
                !isChinese(button->text()))
                bad << button->text();
        }
        for (auto* box : dialog->findChildren<QGroupBox*>()) {
            if (box->isVisibleTo(dialog) && !box->title().isEmpty() && !isChinese(box->title()))
                bad << box->title();
        }
        return bad;
    }

private slots:
    void initTestCase() {
        // The working folder sets the C locale: the language must not depend on it.
        desk::env();
        // Language, style and font are set before the first window is built: controls take their
        // texts while being constructed, and the measured sizes depend on the style and the font.
        QVERIFY(ui::useChineseLanguage(*qApp));
        ui::useProgramStyle(*qApp);
        record::applyProgramFont(*qApp);
        desk = std::make_unique<desk::Desk>();
        accounts::install(desk->context, *desk->window);
        printing::install(desk->context, *desk->window);
        reports::install(desk->context, *desk->window);
        query::install(desk->context, *desk->window);
        exchange::install(desk->context, *desk->window);
    }

    // Destroys the windows while the application object still exists, which Qt requires of
    // widgets.
    void cleanupTestCase() { desk.reset(); }

    void windowsFit_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("place");
        for (const char* name :
             {"MainWindow", "TemplateWindow", "AboutWindow", "LoginWindow", "UserWindow",
              "PrintPositionWindow", "ReportSettingsWindow", "QueryWindow", "BackupWindow",
              "RestoreWindow", "MergeWindow", "BusyWindow", "PagePreviewDialog"}) {
            // An empty place marks an ordinary row, which windowsFit runs with a named place and
            // small counts.
            QTest::newRow(name) << QString::fromLatin1(name) << QString();
        }
        // The birth-place box shows only for a place outside the three named ones; the counts
        // above the list and in the status bar may have seven digits.
        QTest::newRow("MainWindow other place, a million records")
            << QStringLiteral("MainWindow") << QStringLiteral("村卫生室");
    }

    void windowsFit() {
        QFETCH(QString, window);
        QFETCH(QString, place);
        // The desk is shared between rows, so the category, the hint and the status pane are set
        // again each time; otherwise the long texts of one row would still stand in the next. A
        // place in the row also switches the counts to seven digits.
        desk->form()->showCategory(place.isEmpty() ? QStringLiteral("医院") : place);
        const bool large = !place.isEmpty();
        desk->window->setHint(large ? QStringLiteral("共有1000000条记录！")
                                    : QStringLiteral("共有1条记录！"));
        desk->window->setStatusPane(
            0, large ? QStringLiteral(" 记录数：1000000/1000000") : QStringLiteral(" 记录数：1/1"));
        // A name without an opener gives an empty function, and calling that throws, so a misspelt
        // row cannot pass unnoticed.
        QWidget* shown = openers().value(window)(*desk);
        QVERIFY(shown);
        shown->show();
        // Geometry is final only when the window has been shown and laid out, so the checks wait
        // for that.
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        QStringList problems;
        checkTree(shown, problems);
        // checkTree looks only at what is below the window, so the window's own text is checked
        // separately.
        checkText(shown, problems);
        // The main window is only hidden, since the desk owns it and later rows need it. A window
        // opened for this row is deleted. Both happen before the verdict, so a row with problems
        // leaves no window open for the next.
        if (shown != desk->window.get()) {
            shown->hide();
            delete shown;
        } else {
            shown->hide();
        }
        // Each problem gets a line of its own, while the failure message carries only their
        // number.
        for (const QString& problem : problems)
            qWarning().noquote() << problem;
        QVERIFY2(problems.isEmpty(),
                 qPrintable(QStringLiteral("%1 problems").arg(problems.size())));
    }

    void qtStandardTextsAreChinese() {
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                 QDialogButtonBox::Yes | QDialogButtonBox::No |
                                 QDialogButtonBox::Save | QDialogButtonBox::Open |
                                 QDialogButtonBox::Close);
        for (auto* button : buttons.buttons())
            QVERIFY2(isChinese(button->text()), qPrintable(button->text()));

        QLineEdit edit(QStringLiteral("示范"));
        // The caller owns the menu that createStandardContextMenu returns.
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        int texts = 0;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            ++texts;
            QVERIFY2(isChinese(action->text()), qPrintable(action->text()));
        }
        // Keeps the loop from passing on an empty menu, where no text would have been looked at.
        QVERIFY(texts >= 5);

        QCalendarWidget calendar;
        // The calendar takes its month and day names from its locale and not from the translated
        // texts, so this checks that the default locale was changed as well. Day 1 is Monday.
        QCOMPARE(calendar.locale().language(), QLocale::Chinese);
        QCOMPARE(calendar.locale().monthName(1), QStringLiteral("一月"));
        QCOMPARE(calendar.locale().dayName(1, QLocale::ShortFormat), QStringLiteral("周一"));
    }

    void qtDialogsAreChinese_data() {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("file open") << QStringLiteral("open");
        QTest::newRow("file save") << QStringLiteral("save");
        QTest::newRow("font") << QStringLiteral("font");
    }

    void qtDialogsAreChinese() {
        QFETCH(QString, dialog);
        std::unique_ptr<QDialog> shown;
        if (dialog == QStringLiteral("font")) {
            shown = std::make_unique<QFontDialog>();
        } else {
            auto* files = new QFileDialog(nullptr, QStringLiteral("选择文件"), QDir::tempPath(),
                                          QStringLiteral("备份文件(*.bak)"));
            // A native dialog has no Qt widgets to search, so Qt's own is asked for.
            files->setOption(QFileDialog::DontUseNativeDialog);
            // The accept button is labelled differently for opening and for saving, hence a row
            // for each.
            files->setAcceptMode(dialog == QStringLiteral("save") ? QFileDialog::AcceptSave
                                                                  : QFileDialog::AcceptOpen);
            shown.reset(files);
        }
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
        const QStringList bad = foreignTexts(shown.get());
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join(QStringLiteral(" | "))));
        // A dialog in which no button was found would have no bad texts either, so at least one is
        // required.
        QVERIFY(!shown->findChildren<QPushButton*>().isEmpty());
    }

    void messageBoxShowsWholeTitle_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("flags");
        // An empty title asks for the default, which has to come out as the program's caption.
        QTest::newRow("default title")
            << QStringLiteral("恭喜！") << QString() << int(ui::MbIconInformation);
        QTest::newRow("question") << QStringLiteral("删除？") << QStringLiteral("确认删除记录")
                                  << int(ui::MbYesNo | ui::MbIconQuestion);
        QTest::newRow("no icon") << QStringLiteral("好") << QString() << int(ui::MbOk);
    }

    void messageBoxShowsWholeTitle() {
        QFETCH(QString, text);
        QFETCH(QString, title);
        QFETCH(int, flags);
        ui::QtPlatform platform;
        int width = 0;
        int needed = 0;
        QString shownTitle;
        // The message box runs its own event loop and returns only when closed, so the inspection
        // is queued beforehand and runs inside that loop. The variables captured by reference are
        // still alive then.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            // The width is read only after the box is on the screen, when its size has been
            // settled.
            QTRY_VERIFY(box->isVisible());
            shownTitle = box->windowTitle();
            QFont bold = box->font();
            // Measured in bold, as the wider case for a title bar.
            bold.setBold(true);
            // A title bar holds the caption beside an icon and three buttons of about 20 px.
            needed = QFontMetrics(bold).horizontalAdvance(shownTitle) + 4 * 20;
            // The room needed is the caption plus 4 times 20 px: a caption of 120 px asks for a
            // box 200 px wide.
            width = box->width();
            // Clicking a button closes the box and lets the waiting messageBox call return;
            // without it the test would hang.
            box->buttons().constFirst()->click();
        });
        platform.messageBox(text, flags, title);
        QCOMPARE(shownTitle, title.isEmpty() ? ui::programCaption() : title);
        QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(needed)));
    }
};

// The widgets and dialogs tested here need a full QApplication, which this macro creates.
QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
