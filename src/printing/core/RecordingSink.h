#pragma once

#include "printing/core/PrintSink.h"

#include <QList>

namespace printing {

// One positioned write as it reached the sink, with the text size in force.
struct RecordedWrite {
    int x = 0;
    int y = 0;
    int size = 0;
    QStringList values;
    friend bool operator==(const RecordedWrite&, const RecordedWrite&) = default;
};

// Keeps everything a job sends, for tests and for checking a layout without a printer.
class RecordingSink : public PrintSink {
public:
    void setTitle(const QString& title) override { m_title = title; }
    bool start(const JobStart& start) override;
    void setMode(int mode) override { m_mode = mode; }
    void setTextSize(int points) override { m_size = points; }
    void write(int x, int y, const QStringList& values) override;
    bool end() override;

    // Answers for start(); true unless a test wants a refusing printer.
    void setStartResult(bool ok) { m_startResult = ok; }

    QString title() const { return m_title; }
    const QList<JobStart>& starts() const { return m_starts; }
    int mode() const { return m_mode; }
    int textSize() const { return m_size; }
    const QList<RecordedWrite>& writes() const { return m_writes; }
    bool ended() const { return m_ended; }
    // Writes that arrived outside a started job (a layout fault).
    int strayWrites() const { return m_stray; }

private:
    QString m_title;
    QList<JobStart> m_starts;
    int m_mode = 0;
    int m_size = 0;
    QList<RecordedWrite> m_writes;
    bool m_open = false;
    bool m_ended = false;
    bool m_startResult = true;
    int m_stray = 0;
};

}  // namespace printing
