#pragma once

#include <QByteArray>

class QPrinter;

// Hands a finished PDF document to the CUPS queue chosen for `printer`, with the job
// options the print dialog set on it (paper, copies, sides, the dialog's own CUPS
// options). Throws vorlin::Error with the print server's reason when the queue does not
// take the whole job; a job that was started is cancelled then, so that nothing of it
// is printed.
void submitCupsJob(QPrinter &printer, const QByteArray &pdf);
