#pragma once

#include <QObject>

namespace app {

// Swallows Alt+F4 in every window of the program; every other key passes.
class KeyFilter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace app
