#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace test {

// A fresh working folder for one test program: the process works inside it, with its own
// single-instance guard name and the C locale for numbers. The folder is removed at the end.
class TestEnv {
public:
    TestEnv();
    ~TestEnv();
    QString root() const { return m_dir.path(); }
    // The data root "data" inside the working folder.
    QString dataRoot() const;

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

}  // namespace test
