#pragma once

class QCoreApplication;

namespace ui {

// Makes Qt's own dialogs, buttons and context menus speak Simplified Chinese and sets the
// Chinese locale for dates and the calendar, whatever the machine's locale. False when Qt's
// translations are not installed (the program still runs, with Qt's texts in English).
bool useChineseLanguage(QCoreApplication& application);

}  // namespace ui
