#include "print/CupsJob.h"

#include "base/Error.h"

#include <QPrintEngine>
#include <QPrinter>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <cups/cups.h>
#include <dlfcn.h>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// libcups is opened the first time a job goes to a queue, not linked: it brings Kerberos,
// GnuTLS, Avahi and a dozen more libraries, which every start (the one that only hands
// its file to the running window too) would load and relocate without ever printing.
// Its header still gives each function's type.
#define VORLIN_CUPS_FUNCTIONS(F)                                                                   \
    F(cupsAddOption)                                                                               \
    F(cupsFreeOptions)                                                                             \
    F(cupsServer)                                                                                  \
    F(cupsEncryption)                                                                              \
    F(ippPort)                                                                                     \
    F(httpConnect2)                                                                                \
    F(httpReconnect2)                                                                              \
    F(httpError)                                                                                   \
    F(httpClose)                                                                                   \
    F(httpAddrGetList)                                                                             \
    F(httpAddrFreeList)                                                                            \
    F(httpAddrLength)                                                                              \
    F(httpAssembleURIf)                                                                            \
    F(ippNewRequest)                                                                               \
    F(ippAddString)                                                                                \
    F(ippFindAttribute)                                                                            \
    F(ippGetString)                                                                                \
    F(ippDelete)                                                                                   \
    F(cupsDoRequest)                                                                               \
    F(cupsLastError)                                                                               \
    F(cupsLastErrorString)                                                                         \
    F(cupsCreateJob)                                                                               \
    F(cupsStartDocument)                                                                           \
    F(cupsWriteRequestData)                                                                        \
    F(cupsFinishDocument)                                                                          \
    F(cupsCancelJob2)

constexpr const char *LibcupsName = "libcups.so.2";

// The functions of libcups that printing uses, by their own names.
struct Libcups
{
#define VORLIN_CUPS_MEMBER(name) decltype(&::name) name = nullptr;
    VORLIN_CUPS_FUNCTIONS(VORLIN_CUPS_MEMBER)
#undef VORLIN_CUPS_MEMBER
};

vorlin::Error libcupsFailure(const char *what)
{
    const char *reason = dlerror();
    return vorlin::Error(
        QStringLiteral("Printing to a printer needs the CUPS library %1, which %2: %3")
            .arg(QLatin1String(LibcupsName), QLatin1String(what),
                 reason ? QString::fromLocal8Bit(reason) : QStringLiteral("unknown error"))
            .toLocal8Bit()
            .toStdString());
}

// libcups, opened once it is needed and kept for the rest of the run; throws
// vorlin::Error when it is missing or lacks a function (a later job tries again).
const Libcups &cups()
{
    static std::unique_ptr<const Libcups> loaded;
    if (loaded)
        return *loaded;
    dlerror();
    void *handle = dlopen(LibcupsName, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw libcupsFailure("cannot be loaded");
    auto functions = std::make_unique<Libcups>();
    bool complete = true;
#define VORLIN_CUPS_FIND(name)                                                                     \
    if (complete) {                                                                                \
        functions->name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));               \
        complete = functions->name != nullptr;                                                     \
    }
    VORLIN_CUPS_FUNCTIONS(VORLIN_CUPS_FIND)
#undef VORLIN_CUPS_FIND
    if (!complete) {
        const vorlin::Error failure = libcupsFailure("cannot be used");
        dlclose(handle);
        throw failure;
    }
    loaded = std::move(functions);
    return *loaded;
}

vorlin::Error error(const QString &message)
{
    return vorlin::Error(message.toLocal8Bit().toStdString());
}

// Where Qt's print dialog keeps the CUPS options it chose (page set, pages per sheet,
// pages picked as a list, the job options of its properties dialog): a string list of
// name, value pairs under this print engine property.
constexpr auto DialogCupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);

// A job's options, freed with it.
class CupsOptions
{
public:
    explicit CupsOptions(const Libcups &cups) : m_cups(cups) {}
    ~CupsOptions() { m_cups.cupsFreeOptions(m_count, m_options); }
    CupsOptions(const CupsOptions &) = delete;
    CupsOptions &operator=(const CupsOptions &) = delete;

    void add(const QByteArray &name, const QByteArray &value)
    {
        m_count = m_cups.cupsAddOption(name.constData(), value.constData(), m_count, &m_options);
    }
    int count() const { return m_count; }
    cups_option_t *options() const { return m_options; }

private:
    const Libcups &m_cups;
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

// The system's reason why the print server cannot be reached, found by connecting to
// it once more without libcups: libcups words every connection refused at once (no
// socket there, nothing listening, no route) as "Host is down". 0 when it answers now.
int connectionError(const Libcups &cups)
{
    http_addrlist_t *addresses = cups.httpAddrGetList(
        cups.cupsServer(), AF_UNSPEC, QByteArray::number(cups.ippPort()).constData());
    if (!addresses)
        return EHOSTDOWN;
    int reason = EHOSTDOWN;
    for (const http_addrlist_t *address = addresses; address; address = address->next) {
        const int fd =
            ::socket(address->addr.addr.sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            reason = errno;
            continue;
        }
        reason = ::connect(fd, &address->addr.addr, socklen_t(cups.httpAddrLength(&address->addr)))
                     ? errno
                     : 0;
        if (reason == EINPROGRESS) {
            // A refusal from another machine comes back within moments; a server that
            // does not answer at all has already had libcups's whole wait.
            pollfd connecting{fd, POLLOUT, 0};
            socklen_t size = sizeof reason;
            if (::poll(&connecting, 1, 3000) != 1 ||
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &reason, &size) != 0)
                reason = ETIMEDOUT;
        }
        ::close(fd);
        if (reason == 0)
            break;
    }
    cups.httpAddrFreeList(addresses);
    return reason;
}

// One connection to the print server for one job.
class Connection
{
public:
    explicit Connection(const Libcups &cups) : m_cups(cups)
    {
        // Connected in a step of its own: when connecting fails, httpConnect2 closes what
        // it made, and errno then says only what closing did. A server name that cannot
        // be looked up fails already here.
        m_http = cups.httpConnect2(cups.cupsServer(), cups.ippPort(), nullptr, AF_UNSPEC,
                                   cups.cupsEncryption(), 1, 0, nullptr);
        if (!m_http) {
            m_reason = QString::fromUtf8(cups.cupsLastErrorString()).trimmed();
        } else if (cups.httpReconnect2(m_http, 30000, nullptr) != 0) {
            int number = cups.httpError(m_http);
            if (number == EHOSTDOWN)
                number = connectionError(cups);
            // An encrypted connection that could not be set up leaves its reason in
            // libcups's last error.
            m_reason = number != 0 ? QString::fromLocal8Bit(std::strerror(number))
                                   : QString::fromUtf8(cups.cupsLastErrorString()).trimmed();
            cups.httpClose(m_http);
            m_http = nullptr;
        }
    }
    ~Connection() { m_cups.httpClose(m_http); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    http_t *http() const { return m_http; }
    // Why there is no connection.
    vorlin::Error failure() const
    {
        return error(QStringLiteral("The print server %1 cannot be reached: %2")
                         .arg(QString::fromUtf8(m_cups.cupsServer()),
                              m_reason.isEmpty() ? QStringLiteral("unknown error") : m_reason));
    }

private:
    const Libcups &m_cups;
    http_t *m_http = nullptr;
    QString m_reason;
};

// What the print server says about a queue now: whether it still has it, and what the
// queue says about itself ("Out of paper", the reason given when it was set to reject
// jobs).
struct QueueState
{
    bool exists = true;
    QString message;
};

QueueState queueState(const Libcups &cups, http_t *server, const QByteArray &queue)
{
    char uri[HTTP_MAX_URI];
    if (cups.httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
                              cups.ippPort(), "/printers/%s",
                              queue.constData()) != HTTP_URI_STATUS_OK)
        return {};
    ipp_t *request = cups.ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                      "printer-state-message");
    ipp_t *response = cups.cupsDoRequest(server, request, "/");
    QueueState state;
    state.exists = cups.cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND;
    if (ipp_attribute_t *attribute =
            cups.ippFindAttribute(response, "printer-state-message", IPP_TAG_TEXT))
        state.message = QString::fromUtf8(cups.ippGetString(attribute, 0, nullptr)).trimmed();
    cups.ippDelete(response);
    return state;
}

// The print server's reason for the last failure on this thread, in the words the user
// sees.
vorlin::Error jobFailure(const Libcups &cups, http_t *server, const QByteArray &queue)
{
    const ipp_status_t status = cups.cupsLastError();
    QString reason = QString::fromUtf8(cups.cupsLastErrorString()).trimmed();
    // A queue removed after the print dialog offered it fails in libcups's words for a
    // missing file: the server says whether it still has the queue.
    const QueueState now = queueState(cups, server, queue);
    if (!now.exists)
        return error(QStringLiteral("The printer \"%1\" no longer exists: the print server %2 "
                                    "has no queue of that name")
                         .arg(QString::fromUtf8(queue), QString::fromUtf8(cups.cupsServer())));
    if (status == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS && !now.message.isEmpty())
        reason = reason.isEmpty() ? now.message : reason + QLatin1Char(' ') + now.message;
    if (reason.isEmpty())
        reason = QStringLiteral("The print job could not be completed");
    return error(reason);
}

} // namespace

void submitCupsJob(QPrinter &printer, const QByteArray &pdf)
{
    const Libcups &cups = ::cups();
    // A queue's instance ("queue/instance") only chooses saved options; the job goes to
    // the queue.
    const QByteArray queue = printer.printerName().section(QLatin1Char('/'), 0, 0).toUtf8();
    const QByteArray title = printer.docName().toUtf8();
    CupsOptions options(cups);
    addJobOptions(printer, options);

    const Connection server(cups);
    if (!server.http())
        throw server.failure();
    http_t *http = server.http();
    const int job = cups.cupsCreateJob(http, queue.constData(), title.constData(), options.count(),
                                       options.options());
    if (job == 0)
        throw jobFailure(cups, http, queue);
    // Each step only after the one before it went through, so that the reason read
    // afterwards is that of the step that failed.
    const bool sent =
        cups.cupsStartDocument(http, queue.constData(), job, title.constData(), CUPS_FORMAT_PDF,
                               1) == HTTP_STATUS_CONTINUE &&
        cups.cupsWriteRequestData(http, pdf.constData(), std::size_t(pdf.size())) ==
            HTTP_STATUS_CONTINUE &&
        cups.cupsFinishDocument(http, queue.constData()) < IPP_STATUS_REDIRECTION_OTHER_SITE;
    if (sent)
        return;
    const vorlin::Error failure = jobFailure(cups, http, queue);
    cups.cupsCancelJob2(http, queue.constData(), job, 0);
    throw failure;
}
