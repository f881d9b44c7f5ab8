#pragma once

#include "printing/core/CertificateLayout.h"

class QWidget;

namespace store {
class Record;
class RecordStore;
}  // namespace store

namespace printing {

// The certificate's values of one birth record (identity boxes left empty).
CertificateValues valuesOfRecord(const store::Record* record);

// The certificate of the record the form shows: the current birth record, or while query
// results are browsed the result's own record in "sj", with the identity digits as the form's
// boxes 母亲身份证 and 父亲身份证 hold them now. Every file keeps its current record, and
// the file that was current stays current.
CertificateValues certificateValues(store::RecordStore& store, const QWidget& form);

}  // namespace printing
