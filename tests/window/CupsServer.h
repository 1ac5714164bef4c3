#pragma once

// A private CUPS print server for tests: cupsd with its configuration, spool, state and
// logs in a temporary folder, listening only on a socket path there, with two queues:
//
// - `VirtualPdf`, the default: cups-pdf writes each job as a PDF file into outputDir().
//   Its driver gives a printable area smaller than the page (PrintableInset points on
//   every side), so that a printout shows whether it was laid out on it.
// - `Rejecting`: set to reject jobs, with RejectReason as its state message.
//
// Clients reach it through CUPS_SERVER=socketPath(). stop() or the destructor ends
// cupsd and removes what the run put into /etc/cups (cups-pdf reads its settings from
// there only); cupsd is killed with the test process when that dies first.

#include "common/ChildProcesses.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

class CupsServer
{
public:
    static constexpr const char *DefaultQueue = "VirtualPdf";
    static constexpr const char *RejectingQueue = "Rejecting";
    static constexpr const char *RejectReason = "Out of paper";
    static constexpr int PrintableInset = 72;

    ~CupsServer() { stop(); }

    // Starts cupsd and sets up the queues; false with error() saying why. Starting again
    // after stop() keeps the socket path.
    bool start()
    {
        stop();
        for (const char *tool : {"cupsd", "lpadmin", "cupsreject", "lpstat"}) {
            if (QStandardPaths::findExecutable(
                    QLatin1String(tool), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")})
                    .isEmpty())
                return fail(QStringLiteral("%1 is not installed (scripts/deps.sh installs it)")
                                .arg(QLatin1String(tool)));
        }
        if (!QFile::exists(QStringLiteral("/usr/lib/cups/backend/cups-pdf")) ||
            !QFile::exists(cupsPdfDriver()))
            return fail(QStringLiteral(
                "printer-driver-cups-pdf is not installed (scripts/deps.sh installs it)"));
        if (!m_dir) {
            m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                    QStringLiteral("/vorlin-cups-XXXXXX"));
            if (!m_dir->isValid())
                return fail(QStringLiteral("no temporary folder"));
        }
        if (!writeConfiguration())
            return false;

        m_cupsd.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_cupsd.setProgram(QStringLiteral("cupsd"));
        m_cupsd.setArguments({QStringLiteral("-f"), QStringLiteral("-c"), path("etc/cupsd.conf"),
                              QStringLiteral("-s"), path("etc/cups-files.conf")});
        m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
        m_cupsd.start();
        const QDeadlineTimer deadline(30000);
        while (!accepts() && !deadline.hasExpired() && m_cupsd.state() != QProcess::NotRunning)
            QThread::msleep(20);
        if (!accepts()) {
            m_cupsd.waitForReadyRead(100);
            return fail(QStringLiteral("cupsd did not start: ") +
                        QString::fromLocal8Bit(m_cupsd.readAll()) + log());
        }

        const QString ppd = path("etc/inset.ppd");
        const QString defaultQueue = QLatin1String(DefaultQueue);
        const QString rejecting = QLatin1String(RejectingQueue);
        return run(QStringLiteral("lpadmin"),
                   {QStringLiteral("-p"), defaultQueue, QStringLiteral("-E"), QStringLiteral("-v"),
                    QStringLiteral("cups-pdf:/") + m_name, QStringLiteral("-P"), ppd,
                    QStringLiteral("-o"),
                    // Ghostscript's own PostScript makes Qt's fonts unreadable to
                    // pdftotext; poppler's keeps them as text.
                    QStringLiteral("pdftops-renderer-default=pdftocairo")}) &&
               run(QStringLiteral("lpadmin"), {QStringLiteral("-d"), defaultQueue}) &&
               run(QStringLiteral("lpadmin"),
                   {QStringLiteral("-p"), rejecting, QStringLiteral("-E"), QStringLiteral("-v"),
                    QStringLiteral("file:/dev/null"), QStringLiteral("-P"), ppd}) &&
               run(QStringLiteral("cupsreject"),
                   {QStringLiteral("-r"), QLatin1String(RejectReason), rejecting});
    }

    void stop()
    {
        stopProcess(m_cupsd);
        if (!m_name.isEmpty())
            QFile::remove(cupsPdfConfiguration());
    }

    // A queue that prints to nowhere, like the rejecting one but taking jobs; and its
    // removal, as an administrator removes a printer while a program still offers it.
    bool addQueue(const QString &name)
    {
        return run(QStringLiteral("lpadmin"),
                   {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"),
                    QStringLiteral("file:/dev/null"), QStringLiteral("-P"), path("etc/inset.ppd")});
    }
    bool removeQueue(const QString &name)
    {
        return run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), name});
    }

    bool isRunning() const { return m_cupsd.state() == QProcess::Running; }
    QString socketPath() const { return path("cups.sock"); }
    QString outputDir() const { return path("out"); }
    QString error() const { return m_error; }

    // The PDF files cups-pdf has written so far.
    QStringList outputFiles() const
    {
        QStringList files;
        for (const QString &name : QDir(outputDir()).entryList({QStringLiteral("*.pdf")}))
            files.append(QDir(outputDir()).filePath(name));
        return files;
    }

    // Waits until no job is left to print; false (with error()) when one is still busy.
    bool waitUntilIdle()
    {
        const QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) {
            QString output;
            if (!run(QStringLiteral("lpstat"), {QStringLiteral("-o")}, &output))
                return false;
            if (output.trimmed().isEmpty())
                return true;
            QThread::msleep(50);
        }
        return fail(QStringLiteral("jobs still printing: ") + log());
    }

    // The jobs of every state that the server holds for `queue`.
    QStringList jobs(const QString &queue)
    {
        QString output;
        run(QStringLiteral("lpstat"),
            {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o"), queue}, &output);
        return output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString log() const
    {
        QFile file(path("log/error_log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

private:
    QString path(const char *name) const
    {
        return m_dir ? m_dir->filePath(QLatin1String(name)) : QString();
    }
    static QString cupsPdfDriver()
    {
        return QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");
    }
    QString cupsPdfConfiguration() const
    {
        return QStringLiteral("/etc/cups/cups-pdf-%1.conf").arg(m_name);
    }

    bool fail(const QString &message)
    {
        m_error = message;
        return false;
    }

    bool write(const QString &name, const QByteArray &text)
    {
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.flush())
            return fail(QStringLiteral("cannot write %1").arg(name));
        return true;
    }

    bool writeConfiguration()
    {
        const QString root = m_dir->path();
        // The filters run as lp: they must reach the spool and the drivers.
        if (::chmod(QFile::encodeName(root).constData(), 0755) != 0)
            return fail(QStringLiteral("cannot open %1 to lp").arg(root));
        for (const char *folder : {"etc/ppd", "spool/tmp", "state", "cache", "log", "out", "pdf"}) {
            if (!QDir().mkpath(path(folder)))
                return fail(QStringLiteral("cannot create %1").arg(path(folder)));
        }
        ::chmod(QFile::encodeName(path("spool/tmp")).constData(), 01777);

        const QByteArray r = QFile::encodeName(root);
        if (!write(path("etc/cups-files.conf"),
                   "ServerRoot " + r + "/etc\nRequestRoot " + r + "/spool\nTempDir " + r +
                       "/spool/tmp\nStateDir " + r + "/state\nCacheDir " + r + "/cache\nErrorLog " +
                       r + "/log/error_log\nAccessLog " + r + "/log/access_log\nPageLog " + r +
                       "/log/page_log\nPrintcap " + r +
                       "/printcap\nFileDevice Yes\nSystemGroup root\n") ||
            !write(path("etc/cupsd.conf"),
                   "Listen " + r +
                       "/cups.sock\nLogLevel warn\nBrowsing No\nWebInterface No\n"
                       "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n"
                       "</Location>\n<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                       "  </Limit>\n</Policy>\n"))
            return false;

        // cups-pdf's driver, with a printable area smaller than the page.
        QFile driver(cupsPdfDriver());
        if (!driver.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read %1").arg(cupsPdfDriver()));
        QByteArray inset;
        while (!driver.atEnd()) {
            QByteArray line = driver.readLine();
            const auto area =
                QRegularExpression(
                    QStringLiteral("^\\*ImageableArea ([^:]+): \"0 0 (\\d+) (\\d+)\""))
                    .match(QString::fromLatin1(line));
            if (area.hasMatch()) {
                line = QStringLiteral("*ImageableArea %1: \"%2 %2 %3 %4\"\n")
                           .arg(area.captured(1))
                           .arg(PrintableInset)
                           .arg(area.captured(2).toInt() - PrintableInset)
                           .arg(area.captured(3).toInt() - PrintableInset)
                           .toLatin1();
            }
            inset += line;
        }
        if (!write(path("etc/inset.ppd"), inset))
            return false;

        // A name of this run's own for cups-pdf's settings; files left by runs that were
        // killed are removed.
        for (const QString &old : QDir(QStringLiteral("/etc/cups"))
                                      .entryList({QStringLiteral("cups-pdf-vorlin-test-*.conf")})) {
            const qint64 pid =
                old.section(QLatin1Char('-'), 4, 4).section(QLatin1Char('.'), 0, 0).toLongLong();
            if (pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
                QFile::remove(QStringLiteral("/etc/cups/") + old);
        }
        m_name = QStringLiteral("vorlin-test-%1").arg(::getpid());
        return write(cupsPdfConfiguration(), "Out " + QFile::encodeName(outputDir()) +
                                                 "\nAnonDirName " + QFile::encodeName(outputDir()) +
                                                 "\nSpool " + QFile::encodeName(path("pdf")) +
                                                 "\nLog " + QFile::encodeName(path("log")) +
                                                 "\nGrp root\n");
    }

    // Whether cupsd takes connections on its socket.
    bool accepts() const
    {
        const QByteArray name = QFile::encodeName(socketPath());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (std::size_t(name.size()) >= sizeof address.sun_path)
            return false;
        std::copy(name.begin(), name.end(), address.sun_path);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool connected =
            fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        if (fd >= 0)
            ::close(fd);
        return connected;
    }

    bool run(const QString &tool, const QStringList &arguments, QString *output = nullptr)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CUPS_SERVER"), socketPath());
        process.setProcessEnvironment(environment);
        process.start(tool, arguments);
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            process.kill();
            process.waitForFinished();
            return fail(QStringLiteral("%1 %2 failed: %3")
                            .arg(tool, arguments.join(QLatin1Char(' ')),
                                 QString::fromLocal8Bit(process.readAllStandardError())));
        }
        if (output)
            *output = QString::fromLocal8Bit(process.readAllStandardOutput());
        return true;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_cupsd;
    QString m_name;
    QString m_error;
};
