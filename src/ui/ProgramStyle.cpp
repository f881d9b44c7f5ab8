#include "ui/ProgramStyle.h"

#include <qdrawutil.h>
#include <QApplication>
#include <QHash>
#include <QPaintEngine>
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
        // Every paint of a group box asks for these several times, and most paints are for a
        // control inside the box; measuring the caption each time was most of the paint.
        const QString key = placesKey(option, sub, widget);
        if (!key.isEmpty()) {
            const auto found = m_places.constFind(key);
            if (found != m_places.constEnd())
                return *found;
            // The program has a few dozen captions; a bound keeps odd uses from growing it.
            if (m_places.size() >= 1024)
                m_places.clear();
        }
        const QRect place = captionedRect(control, option, sub, widget);
        if (!key.isEmpty())
            m_places.insert(key, place);
        return place;
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        if (!captioned(control, option)) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        const QRect label = subControlRect(control, option, SC_GroupBoxLabel, widget);
        // A control inside the box painted again paints the box under it: the frame and the
        // caption (laid out anew each time) are left out where they are not being painted.
        const QRegion dirty = beingPainted(painter);
        const auto reached = [&dirty](const QRegion& part) {
            return dirty.isEmpty() || dirty.intersects(part);
        };
        const QRect frame = subControlRect(control, option, SC_GroupBoxFrame, widget);
        // The two lines of a sunken one-pixel frame.
        const QRegion frameLines = QRegion(frame) - frame.adjusted(2, 2, -2, -2);
        if ((box->subControls & SC_GroupBoxFrame) && reached(frameLines)) {
            // Drawn here: the base style's frame primitive adds its own room for a caption.
            painter->save();
            painter->setClipRegion(QRegion(box->rect) - label.adjusted(-2, 0, 2, 0));
            qDrawShadeRect(painter, frame, box->palette, true, 1, 0);
            painter->restore();
        }
        // The caption's text is clipped to its place.
        if ((box->subControls & SC_GroupBoxLabel) && reached(label)) {
            drawItemText(painter, label, Qt::AlignCenter | Qt::TextShowMnemonic, box->palette,
                         box->state & State_Enabled, box->text, QPalette::WindowText);
        }
    }

private:
    QRect captionedRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                        const QWidget* widget) const {
        QRect label = QProxyStyle::subControlRect(control, option, SC_GroupBoxLabel, widget);
        // The caption's glyphs start on the top row, as on the original windows; the tall line
        // spacing of CJK fonts would otherwise push them (and the frame) into the controls.
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        const QFontMetrics& metrics = option->fontMetrics;
        const QRect glyphs = metrics.tightBoundingRect(box->text);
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

    // What is being painted of the painter's device, in the painter's coordinates; nothing when
    // the painter does not tell or its transform is more than a move.
    static QRegion beingPainted(const QPainter* painter) {
        const QPaintEngine* engine = painter->paintEngine();
        const QTransform& toDevice = painter->deviceTransform();
        if (!engine || toDevice.type() > QTransform::TxTranslate)
            return {};
        return engine->systemClip().translated(-qRound(toDevice.dx()), -qRound(toDevice.dy()));
    }

    // Everything a captioned box's places follow, or nothing when the option's font is not its
    // widget's (and so cannot be named).
    static QString placesKey(const QStyleOptionComplex* option, SubControl sub,
                             const QWidget* widget) {
        if (!widget || option->fontMetrics != widget->fontMetrics())
            return {};
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        const QRect& r = option->rect;
        const QList<int> numbers = {int(sub),
                                    r.x(),
                                    r.y(),
                                    r.width(),
                                    r.height(),
                                    int(option->direction),
                                    int(box->textAlignment),
                                    int(box->features),
                                    int(box->subControls),
                                    box->lineWidth,
                                    box->midLineWidth,
                                    widget->logicalDpiY()};
        QString key = widget->font().key();
        for (int n : numbers)
            key += QLatin1Char(',') + QString::number(n);
        return key + QLatin1Char('\n') + box->text;
    }

    mutable QHash<QString, QRect> m_places;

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
