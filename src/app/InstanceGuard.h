#pragma once

#include <QString>

namespace app {

// What taking a lock came to.
enum class LockState {
    Acquired,   // this process holds it until it ends
    Held,       // another process holds it: a copy of the program is running
    Finishing,  // held by a copy that is only finishing its work and ends soon: wait for it
    Failed,     // the lock could not be tried; errorText() says why
};

// Marks the one running copy of the program: a lock on a file in the user's runtime folder,
// held for the life of the process and released by the system when the process ends. Without
// a runtime folder the lock goes to a folder of this user's own below the temporary folder.
class InstanceGuard {
public:
    // The guard name is "myappname" unless BIRTHDESK_INSTANCE_NAME names another (tests).
    InstanceGuard();
    explicit InstanceGuard(const QString& name);
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    LockState state() const { return m_state; }
    bool acquired() const { return m_state == LockState::Acquired; }
    // Why the guard could not be tried, in the program's words; empty otherwise.
    QString errorText() const { return m_error; }
    QString lockPath() const { return m_path; }
    static QString defaultName();
    // Tells copies started from now on that this one is only finishing its work (its last
    // writes at the end) and ends soon, so that they wait instead of refusing to start.
    void markFinishing();

private:
    int m_fd = -1;
    LockState m_state = LockState::Failed;
    QString m_error;
    QString m_path;
};

// A lock on the data folder itself, held for the life of the process: two copies never work
// on one data folder, whatever their environment or guard name.
class FolderLock {
public:
    explicit FolderLock(const QString& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    LockState state() const { return m_state; }
    QString errorText() const { return m_error; }

private:
    int m_fd = -1;
    LockState m_state = LockState::Failed;
    QString m_error;
};

}  // namespace app
