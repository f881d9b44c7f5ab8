/*
 * Recognises the Alt+F4 key press and ends its delivery by returning true.
 */
#include "app/KeyFilter.h"

#include <QKeyEvent>

namespace app {

bool KeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // With the keypad bit masked out, the modifiers must equal Alt exactly, so Ctrl+Alt+F4
        // passes.
        const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_F4 && modifiers == Qt::AltModifier && !key->isAutoRepeat()) {
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace app
