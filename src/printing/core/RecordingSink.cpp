/*
 * Keeps each start and write of a job in memory; a write outside start and end is counted as stray
 * but still recorded.
 */
#include "printing/core/RecordingSink.h"

namespace printing {

bool RecordingSink::start(const JobStart& start) {
    m_starts << start;
    m_open = m_startResult;
    return m_startResult;
}

void RecordingSink::write(int x, int y, const QStringList& values) {
    if (!m_open)
        ++m_stray;
    m_writes << RecordedWrite{x, y, m_size, values, m_part, m_field};
    // A field names one write, while the part stays until the next beginPart.
    m_field.clear();
}

bool RecordingSink::end() {
    m_ended = m_open;
    m_open = false;
    return m_ended;
}

}  // namespace printing
