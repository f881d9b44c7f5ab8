/*
 * Keeps the interface alive during a wait in two ways. runSayingWait puts the work on a second
 * thread and pumps events on the calling one until a flag under a mutex is set; waitSaying stays
 * on one thread and polls from a timer inside the modal run. Both build the same window on the
 * stack, so it is gone when they return.
 */
#include "ui/WaitWindow.h"

#include "ui/Platform.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace ui {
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

void runSayingWait(Platform& platform, const QString& text, const std::function<void()>& work,
                   std::chrono::milliseconds after) {
    WaitWindow window(text);
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;
    std::thread worker([&] {
        work();
        {
            const std::lock_guard lock(mutex);
            done = true;
        }
        doneChanged.notify_one();
    });
    QElapsedTimer clock;
    clock.start();
    bool shown = false;
    std::unique_lock lock(mutex);
    // Events run every 20 ms, so that the window paints and the desk can move or close it.
    while (!doneChanged.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; })) {
        // Released while events run, so the worker can set done meanwhile instead of blocking.
        lock.unlock();
        // Work that ends within `after` never shows a window. shown keeps a window the desk has
        // closed from coming back.
        if (!shown && clock.elapsed() >= after.count()) {
            window.show();
            shown = true;
        }
        platform.processEvents();
        lock.lock();
    }
    lock.unlock();
    // The worker uses these locals by reference, so it must end before they do.
    worker.join();
}

bool waitSaying(Platform& platform, const QString& text, const std::function<bool()>& ready) {
    WaitWindow window(text);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        if (ready())
            window.accept();
    });
    poll.start(100);
    return platform.runModal(window) == QDialog::Accepted;
}

}  // namespace ui
