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
    QString part;   // main page or counterfoil copy
    QString field;  // what the write fills in
    // Two writes are the same output whatever they are called.
    friend bool operator==(const RecordedWrite& a, const RecordedWrite& b) {
        return a.x == b.x && a.y == b.y && a.size == b.size && a.values == b.values;
    }
};

// Keeps everything a job sends, for tests and for checking a layout without a printer.
class RecordingSink : public PrintSink {
public:
    void setTitle(const QString& title) override { m_title = title; }
    bool start(const JobStart& start) override;
    void setMode(int mode) override { m_mode = mode; }
    void setTextSize(int points) override { m_size = points; }
    void write(int x, int y, const QStringList& values) override;
    void beginPart(const QString& part) override { m_part = part; }
    void setField(const QString& field) override { m_field = field; }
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
    QString m_part;
    QString m_field;
};

}  // namespace printing
