#include "ui/KeptLooksBar.h"

#include <QChildEvent>
#include <QEvent>
#include <QPainter>
#include <QStyleOptionToolBar>
#include <QStyleOptionToolButton>
#include <QToolButton>

#include <algorithm>

namespace ui {
namespace {

// A button has few states (on, off, under the mouse, pressed); a bound keeps odd uses small.
constexpr size_t kLooksPerButton = 8;

}  // namespace

bool KeptLooksBar::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::ChildPolished:
            // A button the bar makes for a new action, once it is whole.
            take(static_cast<QChildEvent*>(event)->child());
            break;
        case QEvent::StyleChange:
        case QEvent::PaletteChange:
        case QEvent::FontChange:
        case QEvent::LayoutDirectionChange:
            // Style sheets are among these: what a look follows may have changed unseen. The
            // buttons hold the panel under them, which Qt paints again with the bar alone.
            for (Kept& kept : m_kept) {
                kept.looks.clear();
                if (kept.button)
                    kept.button->update();
            }
            break;
        default:
            break;
    }
    return QToolBar::event(event);
}

bool KeptLooksBar::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Paint:
            return paintKept(static_cast<QToolButton*>(watched));
        case QEvent::StyleChange:
        case QEvent::PaletteChange:
        case QEvent::FontChange:
        case QEvent::LayoutDirectionChange:
            forget(watched);
            break;
        default:
            break;
    }
    return QToolBar::eventFilter(watched, event);
}

void KeptLooksBar::take(QObject* child) {
    auto* button = qobject_cast<QToolButton*>(child);
    if (!button || button->parentWidget() != this)
        return;
    std::erase_if(m_kept, [](const Kept& kept) { return !kept.button; });
    for (const Kept& kept : m_kept) {
        if (kept.button == button)
            return;
    }
    m_kept.push_back({button, {}});
    button->installEventFilter(this);
    // A button paints the panel under itself, so the bar is not painted again beneath it.
    button->setAttribute(Qt::WA_OpaquePaintEvent);
}

bool KeptLooksBar::keepable(const QToolButton& button) {
    // A menu's arrow, a press, the mouse over it and focus follow state the look does not name;
    // those are painted as usual.
    return button.isVisible() && button.parentWidget() && !button.menu() &&
           button.popupMode() == QToolButton::DelayedPopup && !button.isDown() &&
           !button.underMouse() && !button.hasFocus() &&
           button.toolButtonStyle() != Qt::ToolButtonTextBesideIcon;
}

void KeptLooksBar::optionOf(const QToolButton& button, QStyleOptionToolButton* option) const {
    // As QToolButton fills it for the states keepable() allows.
    option->initFrom(&button);
    option->iconSize = iconSize();
    option->text = button.text();
    option->icon = button.icon();
    option->arrowType = button.arrowType();
    if (button.isChecked())
        option->state |= QStyle::State_On;
    else
        option->state |= QStyle::State_Raised;
    if (button.autoRaise())
        option->state |= QStyle::State_AutoRaise;
    option->subControls = QStyle::SC_ToolButton;
    option->activeSubControls = QStyle::SC_None;
    option->features = QStyleOptionToolButton::PopupDelay;
    if (button.arrowType() != Qt::NoArrow)
        option->features |= QStyleOptionToolButton::Arrow;
    option->toolButtonStyle = button.toolButtonStyle();
    if (option->toolButtonStyle == Qt::ToolButtonFollowStyle) {
        option->toolButtonStyle = Qt::ToolButtonStyle(
            button.style()->styleHint(QStyle::SH_ToolButtonStyle, option, &button));
    }
    if (button.icon().isNull() && button.arrowType() == Qt::NoArrow) {
        if (!button.text().isEmpty())
            option->toolButtonStyle = Qt::ToolButtonTextOnly;
        else if (option->toolButtonStyle != Qt::ToolButtonTextOnly)
            option->toolButtonStyle = Qt::ToolButtonIconOnly;
    }
    option->pos = button.pos();
    option->font = button.font();
}

KeptLooksBar::Look KeptLooksBar::lookOf(const QToolButton& button) const {
    Look look;
    look.enabled = button.isEnabled();
    look.checked = button.isChecked();
    look.active = button.isActiveWindow();
    look.autoRaise = button.autoRaise();
    look.buttonStyle = int(button.toolButtonStyle());
    look.arrow = int(button.arrowType());
    look.direction = button.layoutDirection();
    look.size = button.size();
    look.place = button.pos();
    look.barSize = size();
    look.iconSize = iconSize();  // the bar's, as the button paints it
    look.palette = button.palette().cacheKey();
    look.barPalette = palette().cacheKey();
    look.icon = button.icon().cacheKey();
    look.text = button.text();
    look.font = button.font();
    look.style = button.style();
    look.ratio = button.devicePixelRatioF();
    return look;
}

KeptLooksBar::Kept& KeptLooksBar::keptFor(QToolButton* button) {
    for (Kept& kept : m_kept) {
        if (kept.button == button)
            return kept;
    }
    m_kept.push_back({button, {}});
    return m_kept.back();
}

void KeptLooksBar::forget(QObject* button) {
    for (Kept& kept : m_kept) {
        if (kept.button == button)
            kept.looks.clear();
    }
}

bool KeptLooksBar::paintKept(QToolButton* button) {
    if (!keepable(*button)) {
        // Painted as usual, over the panel that the bar would have painted under it.
        QPainter painter(button);
        paintPanelUnder(painter, *button);
        return false;
    }
    const Look now = lookOf(*button);
    Kept& kept = keptFor(button);
    auto found = std::find_if(kept.looks.begin(), kept.looks.end(),
                              [&now](const auto& look) { return look.first == now; });
    if (found == kept.looks.end()) {
        if (kept.looks.size() >= kLooksPerButton)
            kept.looks.erase(kept.looks.begin());
        kept.looks.emplace_back(now, render(*button));
        found = kept.looks.end() - 1;
    }
    QPainter painter(button);
    painter.drawPixmap(0, 0, found->second);
    return true;
}

QPixmap KeptLooksBar::render(const QToolButton& button) const {
    const qreal ratio = button.devicePixelRatioF();
    QPixmap look(button.size() * ratio);
    look.setDevicePixelRatio(ratio);
    look.fill(palette().color(QPalette::Window));
    QPainter painter(&look);
    paintPanelUnder(painter, button);
    // What a painter on the button starts with.
    painter.setFont(button.font());
    painter.setPen(button.palette().color(button.foregroundRole()));
    painter.setBackground(button.palette().brush(button.backgroundRole()));
    painter.setLayoutDirection(button.layoutDirection());
    QStyleOptionToolButton option;
    optionOf(button, &option);
    button.style()->drawComplexControl(QStyle::CC_ToolButton, &option, &painter, &button);
    return look;
}

void KeptLooksBar::paintPanelUnder(QPainter& painter, const QToolButton& button) const {
    // As QToolBar paints itself, where the button is.
    painter.save();
    painter.translate(-button.pos());
    painter.setClipRect(button.geometry());
    QStyleOptionToolBar option;
    initStyleOption(&option);
    style()->drawControl(QStyle::CE_ToolBar, &option, &painter, this);
    option.rect = style()->subElementRect(QStyle::SE_ToolBarHandle, &option, this);
    if (option.rect.isValid())
        style()->drawPrimitive(QStyle::PE_IndicatorToolBarHandle, &option, &painter, this);
    painter.restore();
}

}  // namespace ui
