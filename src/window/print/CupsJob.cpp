#include "window/print/CupsJob.h"

#include "text/Error.h"

#include <QPrintEngine>
#include <QPrinter>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <cups/cups.h>

namespace {

// Where Qt's print dialog keeps the CUPS options it chose (page set, pages per sheet,
// pages picked as a list, the job options of its properties dialog): a string list of
// name, value pairs under this print engine property.
constexpr auto DialogCupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);

// A job's options, freed with it.
class CupsOptions
{
public:
    CupsOptions() = default;
    ~CupsOptions() { cupsFreeOptions(m_count, m_options); }
    CupsOptions(const CupsOptions &) = delete;
    CupsOptions &operator=(const CupsOptions &) = delete;

    void add(const QByteArray &name, const QByteArray &value)
    {
        m_count = cupsAddOption(name.constData(), value.constData(), m_count, &m_options);
    }
    int count() const { return m_count; }
    cups_option_t *options() const { return m_options; }

private:
    int m_count = 0;
    cups_option_t *m_options = nullptr;
};

void addJobOptions(QPrinter &printer, CupsOptions &options)
{
    const QPageLayout layout = printer.pageLayout();
    options.add("media", layout.pageSize().key().toUtf8());
    if (printer.copyCount() > 1) {
        options.add("copies", QByteArray::number(printer.copyCount()));
        if (printer.collateCopies())
            options.add("Collate", "True");
    }
    switch (printer.duplex()) {
    case QPrinter::DuplexNone:
        options.add("sides", "one-sided");
        break;
    case QPrinter::DuplexAuto:
        options.add("sides", layout.orientation() == QPageLayout::Portrait
                                 ? "two-sided-long-edge"
                                 : "two-sided-short-edge");
        break;
    case QPrinter::DuplexLongSide:
        options.add("sides", "two-sided-long-edge");
        break;
    case QPrinter::DuplexShortSide:
        options.add("sides", "two-sided-short-edge");
        break;
    }
    if (layout.orientation() == QPageLayout::Landscape)
        options.add("landscape", "true");
    const QStringList chosen = printer.printEngine()->property(DialogCupsOptions).toStringList();
    for (qsizetype i = 0; i + 1 < chosen.size(); i += 2)
        options.add(chosen[i].toUtf8(), chosen[i + 1].toUtf8());
}

// What the queue says about itself ("Out of paper", the reason given when it was set to
// reject jobs), or nothing.
QString printerStateMessage(http_t *server, const QByteArray &queue)
{
    char uri[HTTP_MAX_URI];
    if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
                         ippPort(), "/printers/%s", queue.constData()) != HTTP_URI_STATUS_OK)
        return QString();
    ipp_t *request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "printer-state-message");
    ipp_t *response = cupsDoRequest(server, request, "/");
    QString message;
    if (ipp_attribute_t *attribute =
            ippFindAttribute(response, "printer-state-message", IPP_TAG_TEXT))
        message = QString::fromUtf8(ippGetString(attribute, 0, nullptr)).trimmed();
    ippDelete(response);
    return message;
}

// The print server's reason for the last failure on this thread, in the words the user
// sees.
vorlin::Error jobFailure(http_t *server, const QByteArray &queue)
{
    QString reason = QString::fromUtf8(cupsLastErrorString()).trimmed();
    if (cupsLastError() == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS) {
        const QString why = printerStateMessage(server, queue);
        if (!why.isEmpty())
            reason = reason.isEmpty() ? why : reason + QLatin1Char(' ') + why;
    }
    if (reason.isEmpty())
        reason = QStringLiteral("The print job could not be completed");
    return vorlin::Error(reason.toLocal8Bit().toStdString());
}

// One connection to the print server for one job.
class Connection
{
public:
    Connection()
        : m_http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                              30000, nullptr)),
          m_errno(errno)
    {
    }
    ~Connection() { httpClose(m_http); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    http_t *http() const { return m_http; }
    // Why there is no connection: libcups gives only the system's words for it.
    vorlin::Error failure() const
    {
        return vorlin::Error(QStringLiteral("The print server %1 cannot be reached: %2")
                                 .arg(QString::fromUtf8(cupsServer()),
                                      QString::fromLocal8Bit(std::strerror(m_errno)))
                                 .toLocal8Bit()
                                 .toStdString());
    }

private:
    http_t *m_http;
    int m_errno;
};

} // namespace

void submitCupsJob(QPrinter &printer, const QByteArray &pdf)
{
    // A queue's instance ("queue/instance") only chooses saved options; the job goes to
    // the queue.
    const QByteArray queue = printer.printerName().section(QLatin1Char('/'), 0, 0).toUtf8();
    const QByteArray title = printer.docName().toUtf8();
    CupsOptions options;
    addJobOptions(printer, options);

    const Connection server;
    if (!server.http())
        throw server.failure();
    http_t *http = server.http();
    const int job = cupsCreateJob(http, queue.constData(), title.constData(), options.count(),
                                  options.options());
    if (job == 0)
        throw jobFailure(http, queue);
    // Each step only after the one before it went through, so that the reason read
    // afterwards is that of the step that failed.
    const bool sent =
        cupsStartDocument(http, queue.constData(), job, title.constData(), CUPS_FORMAT_PDF, 1) ==
            HTTP_STATUS_CONTINUE &&
        cupsWriteRequestData(http, pdf.constData(), std::size_t(pdf.size())) ==
            HTTP_STATUS_CONTINUE &&
        cupsFinishDocument(http, queue.constData()) < IPP_STATUS_REDIRECTION_OTHER_SITE;
    if (sent)
        return;
    const vorlin::Error failure = jobFailure(http, queue);
    cupsCancelJob2(http, queue.constData(), job, 0);
    throw failure;
}
