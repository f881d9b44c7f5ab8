#pragma once

#include <QString>

namespace app {

// Marks the one running copy of the program: a lock on a file in the user's runtime folder,
// held for the life of the process and released by the system when the process ends.
class InstanceGuard {
public:
    // The guard name is "myappname" unless BIRTHDESK_INSTANCE_NAME names another (tests).
    InstanceGuard();
    explicit InstanceGuard(const QString& name);
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    // False when another process holds the guard.
    bool acquired() const { return m_fd >= 0; }
    static QString defaultName();

private:
    int m_fd = -1;
};

}  // namespace app
