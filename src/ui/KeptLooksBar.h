#pragma once

#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QToolBar>

#include <vector>

class QStyleOptionToolButton;
class QToolButton;

namespace ui {

// A toolbar that keeps what each of its buttons looks like in each state it has been in, with
// the bar's panel under it, and paints a button from that when it changes back. Commands turn on
// and off after every save; laying out and blending their captions again, and the panel beneath
// them, was a large part of the paint that follows. A button pressed, under the mouse, with focus
// or with a menu is painted as usual.
class KeptLooksBar : public QToolBar {
public:
    using QToolBar::QToolBar;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Everything a kept look's paint follows, the panel under it included. A look is kept only
    // when the button is not pressed, not under the mouse and without focus.
    struct Look {
        bool enabled = false;
        bool checked = false;
        bool active = false;
        bool autoRaise = false;
        int buttonStyle = 0;
        int arrow = 0;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        QSize size;
        QPoint place;
        QSize barSize;
        QSize iconSize;
        qint64 palette = 0;
        qint64 barPalette = 0;
        qint64 icon = 0;
        QString text;
        QFont font;
        const QStyle* style = nullptr;
        qreal ratio = 1;
        bool operator==(const Look&) const = default;
    };
    struct Kept {
        QPointer<QToolButton> button;
        std::vector<std::pair<Look, QPixmap>> looks;
    };

    void take(QObject* child);
    bool paintKept(QToolButton* button);
    QPixmap render(const QToolButton& button) const;
    void paintPanelUnder(QPainter& painter, const QToolButton& button) const;
    void optionOf(const QToolButton& button, QStyleOptionToolButton* option) const;
    Look lookOf(const QToolButton& button) const;
    static bool keepable(const QToolButton& button);
    Kept& keptFor(QToolButton* button);
    void forget(QObject* button);

    std::vector<Kept> m_kept;
};

}  // namespace ui
