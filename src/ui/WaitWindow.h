#pragma once

#include <QString>

#include <chrono>
#include <functional>

// A small window that asks the desk to wait while work nobody can see goes on: at a start, the
// last run still saving; at an end, this run saving. Without it the desk sees nothing happen,
// or is told that a copy is running that it cannot find.
namespace ui {

class Platform;

// Runs `work` on a thread of its own while the platform lets events run; once it has taken
// longer than `after`, `text` is shown until it is done. Closing the window does not stop the
// work.
void runSayingWait(Platform& platform, const QString& text, const std::function<void()>& work,
                   std::chrono::milliseconds after = std::chrono::milliseconds(300));

// Shows `text` modally and asks `ready` every 100 ms until it answers true. False if the desk
// closed the window instead, giving up.
bool waitSaying(Platform& platform, const QString& text, const std::function<bool()>& ready);

}  // namespace ui
