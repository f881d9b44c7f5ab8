/*
 * Asks CUPS for the state of a print queue, finds the queue's name for a paper size and sends a
 * PDF as a job, then words the outcome for the user. Printing creates the job, sends the document
 * and looks at the job again and again until it ends, fails or the follow time runs out. The
 * library's last error is shared state, so it is read straight after the call that failed, before
 * another request can replace it. The message functions give an empty string when there is nothing
 * to report.
 */
#include "printing/PrintService.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QtMath>

#include <cups/cups.h>

#include <algorithm>
#include <cstdlib>

namespace printing {
namespace {

// How long a job is followed before one that is still queued or printing counts as the
// service's: a real printer may take minutes, a refusal shows at once.
constexpr int kFollowMs = 10000;
constexpr int kLookEveryMs = 100;

// Looks at the error of the latest CUPS call, so the answer means something only directly after a
// call that failed.
bool unreachable() {
    return cupsLastError() == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
}

QString lastError() {
    return QString::fromUtf8(cupsLastErrorString());
}

// An option the queue doesn't have comes back as an empty string, so a missing "printer-state"
// reads as 0 and doesn't count as stopped.
QString option(const cups_dest_t& dest, const char* name) {
    return QString::fromUtf8(cupsGetOption(name, dest.num_options, dest.options));
}

// The reason the queue's administrator or its printer gave for its state (the list of queues
// leaves it out).
QString stateMessage(const char* queue) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    char uri[HTTP_MAX_URI];
    // Builds the address with the library's own encoding, so a queue name with characters not
    // allowed in a URI still reaches the right queue.
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                     "/printers/%s", queue);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "printer-state-message");
    // cupsDoRequest frees the request itself, so only the response is deleted here. A failed
    // request gives a null response, which the lookup and ippDelete both accept, and the message
    // stays empty.
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    QString message;
    if (ipp_attribute_t* a = ippFindAttribute(response, "printer-state-message", IPP_TAG_TEXT))
        message = QString::fromUtf8(ippGetString(a, 0, nullptr));
    ippDelete(response);
    return message;
}

QueueState stateOf(const cups_dest_t& dest) {
    QueueState state;
    state.queue = QString::fromUtf8(dest.name);
    // Rejecting is tested first: a queue that is stopped and also refuses jobs is reported as
    // rejecting.
    if (option(dest, "printer-is-accepting-jobs") == QLatin1String("false"))
        state.kind = QueueState::Rejecting;
    else if (option(dest, "printer-state").toInt() == IPP_PSTATE_STOPPED)
        state.kind = QueueState::Paused;
    else
        state.kind = QueueState::Ready;
    // The reason costs one more request to the service, so it is fetched only for a state that has
    // something to explain.
    if (state.kind != QueueState::Ready)
        state.reason = stateMessage(dest.name);
    return state;
}

struct JobLook {
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    QString message;
    // Set only when the response held a job state. Without it the pending default above would pass
    // for a real answer.
    bool answered = false;
};

JobLook lookAtJob(int id) {
    JobLook look;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const QByteArray uri = "ipp://localhost/jobs/" + QByteArray::number(id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.constData());
    // The service can withhold a job's details from other users, so the request says who is
    // asking.
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    static const char* const wanted[] = {"job-state", "job-state-message",
                                         "job-printer-state-message"};
    // The 3 is the number of entries in `wanted` and must change along with the list.
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr,
                  wanted);
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    // Status codes up to this one are taken as success; with a higher one `answered` stays false
    // and the caller turns to the last error instead.
    if (response && ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING) {
        if (ipp_attribute_t* a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM)) {
            look.state = static_cast<ipp_jstate_t>(ippGetInteger(a, 0));
            look.answered = true;
        }
        // The job's own message comes first, and the printer's is used only when the job's is
        // absent or empty.
        for (const char* name : {"job-state-message", "job-printer-state-message"}) {
            ipp_attribute_t* a = ippFindAttribute(response, name, IPP_TAG_TEXT);
            if (a && look.message.isEmpty())
                look.message = QString::fromUtf8(ippGetString(a, 0, nullptr));
        }
    }
    ippDelete(response);
    return look;
}

class CupsPrintService : public PrintService {
public:
    QueueState queueState(const QString& queue) override {
        const QByteArray name = queue.toUtf8();
        // An empty name is passed as null, which asks for the default queue. `name` is a variable
        // of its own because the pointer must stay valid during the call.
        if (cups_dest_t* dest = cupsGetNamedDest(
                CUPS_HTTP_DEFAULT, queue.isEmpty() ? nullptr : name.constData(), nullptr)) {
            const QueueState state = stateOf(*dest);
            cupsFreeDests(1, dest);
            return state;
        }
        QueueState state;
        state.queue = queue;
        if (unreachable()) {
            state.kind = QueueState::Unreachable;
            state.reason = lastError();
            return state;
        }
        // A queue asked for by name is never replaced by another one; only an empty name goes on
        // to the list below.
        if (!queue.isEmpty()) {
            state.kind = QueueState::Missing;
            return state;
        }
        // No default queue: the first there is, as Qt's own printer list would offer it.
        cups_dest_t* dests = nullptr;
        const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
        if (count > 0) {
            state = stateOf(dests[0]);
        } else {
            // An empty list can mean that no printer is installed or that the service didn't
            // answer, and the last error tells the two apart.
            state.kind = unreachable() ? QueueState::Unreachable : QueueState::NoPrinter;
            state.reason = state.kind == QueueState::Unreachable ? lastError() : QString();
        }
        // The state holds its own copies of the queue's strings, so the list can go before the
        // state is returned.
        cupsFreeDests(count, dests);
        return state;
    }

    // Has three results: the media name when the queue has the paper, nullopt when its details
    // were read but no such paper was found, and an empty string when the queue or its details
    // couldn't be read. Callers must keep the last two apart.
    std::optional<QString> paper(const QString& queue, const QSizeF& sizeMm) override {
        const QByteArray name = queue.toUtf8();
        cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(), nullptr);
        if (!dest)
            return QString();
        std::optional<QString> found = QString();
        if (cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest)) {
            // Sizes in hundredths of a millimetre, the paper upright.
            const int width = qRound(std::min(sizeMm.width(), sizeMm.height()) * 100);
            // A landscape A4 page of 297 by 210 mm is looked up as width 21000 and length 29700,
            // the same as a portrait one.
            const int length = qRound(std::max(sizeMm.width(), sizeMm.height()) * 100);
            // The details are known from here on, so finding nothing now means that the paper is
            // not there.
            found = std::nullopt;
            // The first look after the printer's details are read can name an unrelated paper:
            // only one of this size (within 1 mm) counts, and a second look decides.
            for (int look = 0; look < 2 && !found; ++look) {
                cups_size_t size;
                if (cupsGetDestMediaBySize(CUPS_HTTP_DEFAULT, dest, info, width, length,
                                           CUPS_MEDIA_FLAGS_DEFAULT, &size) &&
                    std::abs(size.width - width) <= 100 && std::abs(size.length - length) <= 100)
                    found = QString::fromUtf8(size.media);
            }
            cupsFreeDestInfo(info);
        }
        cupsFreeDests(1, dest);
        return found;
    }

    // Blocks until the job's fate is decided, which can take the whole follow time; `wait` is
    // called between looks so that the caller can do its own work meanwhile.
    JobOutcome print(const JobRequest& job, const std::function<void()>& wait) override {
        const QByteArray queue = job.queue.toUtf8();
        const QByteArray title = job.title.toUtf8();
        cups_option_t* options = nullptr;
        int count = 0;
        // cupsAddOption may move the array and returns the new number of options, so both
        // `options` and `count` are carried from call to call.
        if (!job.media.isEmpty())
            count = cupsAddOption("media", job.media.toUtf8().constData(), count, &options);
        // Print units count from the paper's corner: the page must not be scaled to fit.
        count = cupsAddOption("print-scaling", "none", count, &options);
        if (job.copies > 1)
            count = cupsAddOption("copies", QByteArray::number(job.copies).constData(), count,
                                  &options);

        JobOutcome outcome;
        outcome.jobId =
            cupsCreateJob(CUPS_HTTP_DEFAULT, queue.constData(), title.constData(), count, options);
        // The job has been created with the options by now, so they are freed once here, ahead of
        // every return below.
        cupsFreeOptions(count, options);
        // Id 0 is how cupsCreateJob reports failure; no job exists, so there is nothing to cancel.
        if (outcome.jobId == 0)
            return failed(outcome);
        // The final 1 marks this as the job's last document, so the service doesn't wait for more
        // before it prints.
        bool sent =
            cupsStartDocument(CUPS_HTTP_DEFAULT, queue.constData(), outcome.jobId,
                              title.constData(), CUPS_FORMAT_PDF, 1) == HTTP_STATUS_CONTINUE;
        sent = sent && cupsWriteRequestData(CUPS_HTTP_DEFAULT, job.pdf.constData(),
                                            size_t(job.pdf.size())) == HTTP_STATUS_CONTINUE;
        // Called even when sending broke off, because it closes the document request and collects
        // the service's answer.
        const ipp_status_t finished = cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.constData());
        if (!sent || finished > IPP_STATUS_OK_CONFLICTING) {
            // The order matters: the reason is read from the last error, which the cancel request
            // would overwrite. The cancel keeps a partly sent job from staying in the queue.
            failed(outcome);
            cancel(queue, outcome.jobId);
            return outcome;
        }
        return follow(queue, job.queue, outcome, wait);
    }

private:
    static JobOutcome& failed(JobOutcome& outcome) {
        outcome.kind = unreachable() ? JobOutcome::Unreachable : JobOutcome::Refused;
        outcome.reason = lastError();
        return outcome;
    }

    static void cancel(const QByteArray& queue, int id) {
        cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.constData(), id, 0);
    }

    // Looks at the job first and at the clock afterwards, so even a slow first answer is judged.
    // Completed counts as accepted; canceled, aborted or stopped as refused; a job still pending,
    // held or printing is looked at again.
    JobOutcome follow(const QByteArray& queue, const QString& queueName, JobOutcome outcome,
                      const std::function<void()>& wait) {
        QDeadlineTimer deadline(kFollowMs);
        for (;;) {
            const JobLook look = lookAtJob(outcome.jobId);
            if (look.answered) {
                switch (look.state) {
                    case IPP_JSTATE_COMPLETED:
                        outcome.kind = JobOutcome::Accepted;
                        return outcome;
                    case IPP_JSTATE_CANCELED:
                    case IPP_JSTATE_ABORTED:
                        outcome.kind = JobOutcome::Refused;
                        outcome.reason = look.message;
                        return outcome;
                    case IPP_JSTATE_STOPPED:
                        // The printer stopped on it; cancelled, it cannot come out later unnoticed.
                        cancel(queue, outcome.jobId);
                        outcome.kind = JobOutcome::Refused;
                        outcome.reason = look.message;
                        return outcome;
                    default:
                        break;
                }
                // A queue stopped since the job came in keeps it without printing it.
                const QueueState now = queueState(queueName);
                // Only a paused queue ends the job here. One that has begun to reject new jobs
                // still prints those it already holds.
                if (now.kind == QueueState::Paused) {
                    cancel(queue, outcome.jobId);
                    outcome.kind = JobOutcome::Refused;
                    // The queue's own reason says more about the stop than the job's message,
                    // which fills in only when the queue gives none.
                    outcome.reason = now.reason.isEmpty() ? look.message : now.reason;
                    return outcome;
                }
            } else if (unreachable()) {
                // The service had the job when it went away; it prints it when it comes back.
                outcome.kind = JobOutcome::Accepted;
                return outcome;
            }
            // Running out of time is no failure: after 10 seconds without a refusal the job is
            // left to the service and counts as accepted.
            if (deadline.hasExpired()) {
                outcome.kind = JobOutcome::Accepted;
                return outcome;
            }
            // The callback may be empty, and calling an empty std::function would throw.
            if (wait)
                wait();
            QThread::msleep(kLookEveryMs);
        }
    }
};

// Blank reasons add nothing, so a reason of only spaces leaves the text as it was, without a
// dangling label.
QString withReason(QString text, const QString& reason) {
    if (!reason.trimmed().isEmpty())
        text += QStringLiteral("\r\n原因：") + reason.trimmed();
    return text;
}

}  // namespace

std::shared_ptr<PrintService> systemPrintService() {
    return std::make_shared<CupsPrintService>();
}

QString queueProblem(const QueueState& state) {
    switch (state.kind) {
        case QueueState::Ready:
            return {};
        case QueueState::Unreachable:
            return QStringLiteral(
                "无法连接打印服务，出生医学证明未打印！\r\n"
                "请检查打印服务（CUPS）是否已启动，然后重新打印。");
        case QueueState::NoPrinter:
            return QStringLiteral("系统中没有安装打印机，无法打印！");
        case QueueState::Missing:
            return QStringLiteral("找不到打印机“%1”，出生医学证明未打印！").arg(state.queue);
        case QueueState::Rejecting:
            return withReason(
                QStringLiteral("打印机“%1”不接受打印任务，出生医学证明未打印！").arg(state.queue),
                state.reason);
        case QueueState::Paused:
            return withReason(
                QStringLiteral("打印机“%1”已暂停，出生医学证明未打印！").arg(state.queue),
                state.reason);
        // For this state `reason` holds the paper to be named, so it fills %2 instead of being
        // appended. Both texts go into one arg call, which keeps a "%2" inside a queue name from
        // being taken for the placeholder.
        case QueueState::NoPaper:
            return QStringLiteral(
                       "打印机“%1”没有%2的纸张，出生医学证明未打印！\r\n"
                       "请在定位设置里换用打印机有的纸张。")
                .arg(state.queue, state.reason);
    }
    return {};
}

QString jobProblem(const QString& queue, const JobOutcome& outcome) {
    switch (outcome.kind) {
        case JobOutcome::Accepted:
            return {};
        case JobOutcome::Unreachable:
            return QStringLiteral(
                "打印时与打印服务失去连接，出生医学证明未打印！\r\n"
                "请检查打印服务（CUPS）是否已启动，然后重新打印。");
        case JobOutcome::Refused:
            return withReason(
                QStringLiteral("打印机“%1”未接受打印任务，出生医学证明未打印！").arg(queue),
                outcome.reason);
    }
    return {};
}

}  // namespace printing
