#pragma once

#include <QByteArray>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace printing {

// What the print service says about the queue a job is about to go to.
struct QueueState {
    enum Kind {
        Ready,
        Unreachable,  // the service does not answer: nothing can be known about printers
        NoPrinter,    // the service answers and has no queue at all
        Missing,      // no queue of that name
        Rejecting,    // the queue refuses new jobs
        Paused,       // the queue takes jobs but prints none
        NoPaper,      // the queue's printer has no paper of the job's size
    };
    Kind kind = Ready;
    QString queue;   // the queue's name (the default one when none was asked for)
    QString reason;  // the service's own words, when it gave any; the paper for NoPaper
};

// Where a submitted job stands when the program stops following it.
struct JobOutcome {
    enum Kind {
        Accepted,     // printed, or in the service's hands and printing or queued
        Refused,      // refused, aborted or cancelled: nothing prints
        Unreachable,  // the service went away before it had the job
    };
    Kind kind = Refused;
    int jobId = 0;
    QString reason;
};

struct JobRequest {
    QString queue;
    QString title;
    QByteArray pdf;
    QString media;  // the paper's name for the service (A4, B4, A3, Custom.WxHmm)
    int copies = 1;
};

// The system's print service, behind a seam of our own so tests can stand in for it.
class PrintService {
public:
    virtual ~PrintService() = default;
    // The state of the named queue; without a name, of the default queue, else the first one.
    virtual QueueState queueState(const QString& queue) = 0;
    // The service's name for paper of this size (mm, either way round) on the queue; nothing
    // when its printer has no such paper, empty when the service cannot tell.
    virtual std::optional<QString> paper(const QString& queue, const QSizeF& sizeMm) = 0;
    // Submits the PDF as one job and follows it until the service has it or refuses it.
    // `wait` runs between two looks at the job (it lets the window repaint). A job that ends up
    // refused is cancelled, so that it cannot print later.
    virtual JobOutcome print(const JobRequest& job, const std::function<void()>& wait) = 0;
};

// The system's print service (CUPS, reached the way Qt's own print support reaches it).
std::shared_ptr<PrintService> systemPrintService();

// What the user is told when a job cannot start on this queue; empty when it is ready.
QString queueProblem(const QueueState& state);
// What the user is told when the job was not accepted; empty when it was.
QString jobProblem(const QString& queue, const JobOutcome& outcome);

}  // namespace printing
