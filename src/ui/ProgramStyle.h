#pragma once

class QApplication;

namespace ui {

// Draws captioned group boxes as the window definitions expect them: the frame line runs
// through the middle of the caption, so controls placed just below the caption sit inside the
// frame instead of on its line.
void useProgramStyle(QApplication& application);

}  // namespace ui
