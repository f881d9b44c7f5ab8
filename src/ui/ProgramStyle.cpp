#include "ui/ProgramStyle.h"

#include <qdrawutil.h>
#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionGroupBox>
#include <QWidget>

namespace ui {
namespace {

// Where the caption starts, as on the desk's original windows.
constexpr int kCaptionIndent = 6;

class ProgramStyle : public QProxyStyle {
public:
    explicit ProgramStyle(const QString& base) : QProxyStyle(base) {}

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override {
        if (!captioned(control, option))
            return QProxyStyle::subControlRect(control, option, sub, widget);
        QRect label = QProxyStyle::subControlRect(control, option, SC_GroupBoxLabel, widget);
        // The caption's glyphs start on the top row, as on the original windows; the tall line
        // spacing of CJK fonts would otherwise push them (and the frame) into the controls.
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        const QFontMetrics& metrics = option->fontMetrics;
        const QRect glyphs = inkOf(metrics, box->text, widget);
        const int lineTop = label.top() + (label.height() - metrics.height()) / 2;
        const int inkTop = lineTop + metrics.ascent() + glyphs.top();
        label.translate(option->direction == Qt::RightToLeft ? -kCaptionIndent : kCaptionIndent,
                        1 - inkTop);
        if (sub == SC_GroupBoxLabel)
            return label;
        if (sub == SC_GroupBoxFrame)
            return option->rect.adjusted(0, 1 + glyphs.height() / 2, 0, 0);
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        if (!captioned(control, option)) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        const QRect label = subControlRect(control, option, SC_GroupBoxLabel, widget);
        if (box->subControls & SC_GroupBoxFrame) {
            // Drawn here: the base style's frame primitive adds its own room for a caption.
            painter->save();
            painter->setClipRegion(QRegion(box->rect) - label.adjusted(-2, 0, 2, 0));
            qDrawShadeRect(painter, subControlRect(control, option, SC_GroupBoxFrame, widget),
                           box->palette, true, 1, 0);
            painter->restore();
        }
        if (box->subControls & SC_GroupBoxLabel) {
            drawItemText(painter, label, Qt::AlignCenter | Qt::TextShowMnemonic, box->palette,
                         box->state & State_Enabled, box->text, QPalette::WindowText);
        }
    }

private:
    // The caption's ink. Every paint of a group box asks for it several times, and a paint is
    // often only for a control inside the box; laying the caption out each time was most of it.
    QRect inkOf(const QFontMetrics& metrics, const QString& text, const QWidget* widget) const {
        if (!widget || metrics != widget->fontMetrics())
            return metrics.tightBoundingRect(text);
        const QString key = widget->font().key() + QLatin1Char('\n') +
                            QString::number(widget->logicalDpiY()) + QLatin1Char('\n') + text;
        const auto found = m_ink.constFind(key);
        if (found != m_ink.constEnd())
            return *found;
        // The program has a few dozen captions; a bound keeps odd uses from growing it.
        if (m_ink.size() >= 512)
            m_ink.clear();
        return *m_ink.insert(key, metrics.tightBoundingRect(text));
    }

    mutable QHash<QString, QRect> m_ink;

    // A group box with a caption and no check box; the others keep the base style's look.
    static bool captioned(ComplexControl control, const QStyleOptionComplex* option) {
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        return control == CC_GroupBox && box && !box->text.isEmpty() &&
               !(box->subControls & SC_GroupBoxCheckBox) &&
               !(box->features & QStyleOptionFrame::Flat);
    }
};

}  // namespace

void useProgramStyle(QApplication& application) {
    Q_UNUSED(application);
    QApplication::setStyle(new ProgramStyle(QApplication::style()->name()));
}

}  // namespace ui
