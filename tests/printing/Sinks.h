#pragma once

#include "printing/core/RecordingSink.h"
#include "support/Desk.h"

#include <QtTest>

// Hands the job's writes on to a sink the test keeps.
class ForwardingSink : public printing::PrintSink {
public:
    explicit ForwardingSink(printing::RecordingSink& target) : m_target(target) {}
    void setTitle(const QString& title) override { m_target.setTitle(title); }
    bool start(const printing::JobStart& start) override { return m_target.start(start); }
    void setMode(int mode) override { m_target.setMode(mode); }
    void setTextSize(int points) override { m_target.setTextSize(points); }
    void write(int x, int y, const QStringList& values) override { m_target.write(x, y, values); }
    bool end() override { return m_target.end(); }

private:
    printing::RecordingSink& m_target;
};

// The shared desk: a fresh data folder with the five seeded files, "sj" current at its first
// record.
using Desk = test::Desk;
