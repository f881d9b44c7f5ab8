#pragma once

class QApplication;

namespace record {

// Sets the program's font: a Song-style CJK face at 9 pt (Noto Serif CJK, else Noto Sans CJK).
void applyProgramFont(QApplication& application);

}  // namespace record
