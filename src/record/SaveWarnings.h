#pragma once

#include <QtGlobal>

namespace app {
class Context;
}
namespace store {
class Record;
}

namespace record {

class RecordForm;

// The warnings a save gives just before it writes: identity numbers that do not check, and
// earlier registrations of the same child. Each is one Yes/No question; none stops the desk
// for good. `stored` is the record being changed (null for a new one) and `ownId` its identity
// in "sj"; a change is checked only where it differs from the stored record. True when the
// save goes on. After No to the identity question the first faulty box has the focus.
bool confirmSaveWarnings(app::Context& context, RecordForm& form, const store::Record* stored,
                         qint64 ownId);

}  // namespace record
