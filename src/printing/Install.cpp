/*
 * Binds the print, preview and print position commands to the functions that carry them out. The
 * bound commands hold references to the context and the window, so both must outlive them;
 * printing and preview get a new sink factory at each call.
 */
#include "printing/Install.h"

#include "app/Context.h"
#include "printing/PrintJob.h"
#include "printing/PrintPositionWindow.h"
#include "record/MainWindow.h"

namespace printing {

void install(app::Context& context, record::MainWindow& window) {
    context.setCommand(QString::fromLatin1(app::command::print), [&context, &window] {
        PrintCertificate(context, window, printerSinkFactory(context));
    });
    context.setCommand(QString::fromLatin1(app::command::certificatePreview), [&context, &window] {
        PreviewCertificate(context, window, printerSinkFactory(context));
    });
    context.setCommand(QString::fromLatin1(app::command::printPosition),
                       [&context, &window] { openPrintPositionWindow(context, &window); });
}

}  // namespace printing
