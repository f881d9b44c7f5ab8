#pragma once

// The record form's view of the shared desk, and helpers that drive and read the form.

#include "record/FieldEdit.h"
#include "record/MainWindow.h"
#include "record/RecordForm.h"
#include "store/core/DataFiles.h"
#include "support/Desk.h"
#include "support/TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QToolBar>

namespace desk {

inline test::TestEnv& env() {
    static test::TestEnv instance;
    return instance;
}

// A birth record: the demo record with some fields changed.
inline QVariantList birth(const QVariantMap& changes = {}) {
    QVariantList row = store::demoRecord(QDate(2004, 5, 20));
    const auto fields = store::birthRecordFields();
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        int position = -1;
        for (int i = 0; i < fields.size(); ++i) {
            if (fields[i].name == it.key())
                position = i;
        }
        Q_ASSERT_X(position >= 0, "birth", qPrintable(it.key()));
        row[position] = it.value();
    }
    return row;
}

inline int fieldIndex(const QString& name) {
    const auto fields = store::birthRecordFields();
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].name == name)
            return i;
    }
    return -1;
}

// The shared desk with the main window open, seen through the record form.
struct Desk : test::Desk {
    // "sj" holds exactly these rows (the demo record when none are given); the operator is
    // "超级用户", an administrator, unless told otherwise.
    explicit Desk(const QList<QVariantList>& rows = {},
                  const QString& operatorName = QStringLiteral("超级用户"),
                  const QString& userType = QStringLiteral("管理员"))
        : test::Desk(nextRoot(), {operatorName, userType, {}, {}, true}) {
        if (!rows.isEmpty())
            setBirths(rows);
        openWindow();
    }

    record::RecordForm* form() const { return window->form(); }
    record::FieldEdit* edit(const QString& name) const { return form()->edit(name); }
    QComboBox* combo(const QString& name) const { return form()->combo(name); }
    QRadioButton* radio(const QString& name) const { return form()->radio(name); }
    QString mode() const { return app::editModeText(context.globals.editMode); }

    // Shows record n of the current file.
    void show(int n) {
        store.go(n);
        window->ShowCurrentRecord();
    }
    QVariant stored(const QString& field) const { return store.read(field); }

private:
    static QString nextRoot() {
        static int serial = 0;
        return QDir(env().root()).absoluteFilePath(QStringLiteral("data-%1").arg(++serial));
    }
};

// Sends each character as a typed key, as a keyboard or input method would.
inline void type(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// Clicks the real toolbar button with this caption (a toolbar button takes no focus).
inline void clickToolbar(const Desk& desk, const QString& caption) {
    for (int i = 0; QAction* action = desk.window->toolbarButton(i); ++i) {
        if (action->text() == caption) {
            QTest::mouseClick(desk.window->findChild<QToolBar*>(QStringLiteral("工具条1"))
                                  ->widgetForAction(action),
                              Qt::LeftButton);
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no toolbar button ") + caption));
}

// What a control shows, as one text: an edit's text, a combo's item, the checked radio of a
// radio group, "on"/"off"/"hidden" for a checkbox, and for the birth-place category the
// checked radio, the box's visibility and its text.
inline QString state(const Desk& desk, const QString& control) {
    record::RecordForm* form = desk.form();
    if (control == QStringLiteral("出生地点分类")) {
        QString checked;
        for (const char* r : {"单选框6", "单选框7", "单选框8", "单选框9"}) {
            if (form->radio(QString::fromUtf8(r))->isChecked())
                checked = QString::fromUtf8(r);
        }
        return checked +
               (form->categoryBox()->isHidden() ? QStringLiteral("/hidden/")
                                                : QStringLiteral("/shown/")) +
               form->categoryBox()->text();
    }
    if (auto* edit = form->findChild<record::FieldEdit*>(control))
        return edit->text();
    if (auto* combo = form->findChild<QComboBox*>(control))
        return combo->currentText();
    if (auto* check = form->findChild<QCheckBox*>(control)) {
        if (check->isHidden())
            return QStringLiteral("hidden");
        return check->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
    }
    if (auto* group = form->findChild<QGroupBox*>(control)) {
        for (auto* radio : group->findChildren<QRadioButton*>()) {
            if (radio->isChecked())
                return radio->objectName();
        }
        return QStringLiteral("none");
    }
    if (auto* label = form->findChild<QLabel*>(control))
        return label->text();
    if (auto* memo = form->findChild<QPlainTextEdit*>(control))
        return memo->toPlainText();
    return QStringLiteral("?");
}

}  // namespace desk
