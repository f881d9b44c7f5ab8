#include "app/WaitWindow.h"

#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <thread>

namespace app {
namespace {

class WaitWindow : public QDialog {
public:
    explicit WaitWindow(const QString& text) {
        setObjectName(QStringLiteral("WaitWindow"));
        setWindowTitle(QStringLiteral("提醒！"));
        auto* layout = new QVBoxLayout(this);
        // Fixed: a window manager then offers no resizing of a window that holds one line.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        layout->setContentsMargins(20, 16, 20, 16);
        layout->addWidget(new QLabel(text, this));
    }
};

}  // namespace

void runSayingWait(const QString& text, const std::function<void()>& work,
                   std::chrono::milliseconds after) {
    WaitWindow window(text);
    QEventLoop loop;
    std::thread worker([&] {
        work();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    QTimer::singleShot(after, &window, [&window] { window.show(); });
    loop.exec();
    // Also when something else ended the loop early (the application quitting).
    worker.join();
}

bool waitSaying(const QString& text, const std::function<bool()>& ready) {
    WaitWindow window(text);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        if (ready())
            window.accept();
    });
    poll.start(100);
    return window.exec() == QDialog::Accepted;
}

}  // namespace app
