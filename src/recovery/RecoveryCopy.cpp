#include "recovery/RecoveryCopy.h"

#include "files/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlin::recovery {

namespace {

const QByteArray Magic = "Vorlin unsaved text 1";
const QString Suffix = QStringLiteral(".copy");

QByteArray errnoText(int error)
{
    return QByteArray(std::strerror(error));
}

// The lines of the header, "key value", up to the blank line; the text follows it.
std::optional<QByteArray> field(const QList<QByteArray> &lines, const QByteArray &key)
{
    for (const QByteArray &line : lines) {
        if (line.startsWith(key + ' '))
            return line.mid(key.size() + 1);
    }
    return std::nullopt;
}

QString lockName(const QString &copyName)
{
    return copyName + QStringLiteral(".lock");
}

std::unique_ptr<QLockFile> takeLock(const QString &copyName)
{
    auto lock = std::make_unique<QLockFile>(lockName(copyName));
    // Held for as long as the copy's window runs: only a lock whose process is gone is
    // stale, however old it is.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return nullptr;
    return lock;
}

// Removes a copy's file; one that is gone already is no failure.
void removeCopyFile(const QString &copyName)
{
    if (::unlink(QFile::encodeName(copyName).constData()) != 0 && errno != ENOENT)
        qWarning("vorlin: cannot remove %s: %s", qPrintable(copyName),
                 errnoText(errno).constData());
}

} // namespace

QByteArray encode(const Copy &copy, const QDateTime &written)
{
    QByteArray bytes = Magic + '\n';
    bytes += "written " + written.toUTC().toString(Qt::ISODateWithMs).toLatin1() + '\n';
    bytes += "charset " + copy.charset + '\n';
    // Any byte may be in a name, a newline too.
    bytes += "page " + copy.pageName.toPercentEncoding() + '\n';
    bytes += "cursor " + QByteArray::number(copy.cursor) + '\n';
    bytes += "length " + QByteArray::number(copy.text.size()) + "\n\n";
    bytes += copy.text;
    return bytes;
}

std::optional<Copy> decode(const QByteArray &bytes)
{
    const qsizetype end = bytes.indexOf("\n\n");
    if (end < 0)
        return std::nullopt;
    const QList<QByteArray> lines = bytes.left(end).split('\n');
    if (lines.value(0) != Magic)
        return std::nullopt;
    const auto written = field(lines, "written");
    const auto charset = field(lines, "charset");
    const auto page = field(lines, "page");
    const auto cursor = field(lines, "cursor");
    const auto length = field(lines, "length");
    if (!written || !charset || !page || !cursor || !length)
        return std::nullopt;
    bool lengthRead = false;
    bool cursorRead = false;
    Copy copy;
    copy.text = bytes.mid(end + 2);
    copy.charset = *charset;
    copy.pageName = QByteArray::fromPercentEncoding(*page);
    copy.cursor = cursor->toLongLong(&cursorRead);
    copy.written = QDateTime::fromString(QString::fromLatin1(*written), Qt::ISODateWithMs);
    // A copy cut short is no copy (it cannot be, written as it is, but a disk can fail).
    if (length->toLongLong(&lengthRead) != copy.text.size() || !lengthRead || !cursorRead ||
        !copy.written.isValid())
        return std::nullopt;
    return copy;
}

QString folderPath()
{
    // The base directory rules: a relative XDG_STATE_HOME is ignored.
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!state.isEmpty() && QDir::isAbsolutePath(state))
        return QDir::cleanPath(state + QStringLiteral("/vorlin"));
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.local/state/vorlin"));
}

QString prepareFolder(const QString &folder)
{
    // Each missing folder on the way is made for the user alone, as the base directory
    // rules ask of the state folder.
    const QStringList parts = QDir::cleanPath(folder).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (const QString &part : parts) {
        path += QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(path);
        if (::mkdir(name.constData(), S_IRWXU) != 0 && errno != EEXIST)
            return QStringLiteral("cannot make %1: %2")
                .arg(path, QString::fromLocal8Bit(errnoText(errno)));
    }
    const QByteArray name = QFile::encodeName(folder);
    struct stat info;
    if (::stat(name.constData(), &info) != 0)
        return QStringLiteral("cannot use %1: %2")
            .arg(folder, QString::fromLocal8Bit(errnoText(errno)));
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("%1 is not a folder").arg(folder);
    if (info.st_uid != ::geteuid())
        return QStringLiteral("%1 belongs to another user").arg(folder);
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0 && ::chmod(name.constData(), S_IRWXU) != 0)
        return QStringLiteral("others may read %1, and it cannot be made private: %2")
            .arg(folder, QString::fromLocal8Bit(errnoText(errno)));
    return {};
}

OwnCopy::OwnCopy(const QString &folder)
    : m_folder(folder),
      m_fileName(QDir(folder).filePath(
          QStringLiteral("%1-%2").arg(::getpid()).arg(QDateTime::currentMSecsSinceEpoch()) +
          Suffix))
{
}

OwnCopy::~OwnCopy()
{
    {
        const std::lock_guard<std::mutex> queue(m_queue);
        m_stop = true;
    }
    m_wake.notify_one();
    if (m_writer.joinable())
        m_writer.join();
}

void OwnCopy::keepSoon(Copy copy)
{
    {
        const std::lock_guard<std::mutex> queue(m_queue);
        m_pending = std::move(copy);
        m_pendingSequence = ++m_nextSequence;
        if (!m_writer.joinable())
            m_writer = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

bool OwnCopy::keepNow(const Copy &copy)
{
    quint64 sequence;
    {
        const std::lock_guard<std::mutex> queue(m_queue);
        sequence = ++m_nextSequence;
        m_pending.reset();
    }
    const std::lock_guard<std::mutex> io(m_io);
    return write(copy, sequence);
}

void OwnCopy::remove()
{
    quint64 sequence;
    {
        const std::lock_guard<std::mutex> queue(m_queue);
        sequence = ++m_nextSequence;
        m_pending.reset();
    }
    const std::lock_guard<std::mutex> io(m_io);
    erase(sequence);
}

void OwnCopy::run()
{
    for (;;) {
        Copy copy;
        quint64 sequence;
        {
            std::unique_lock<std::mutex> queue(m_queue);
            m_wake.wait(queue, [this] { return m_stop || m_pending; });
            if (m_stop)
                return;
            copy = std::move(*m_pending);
            m_pending.reset();
            sequence = m_pendingSequence;
        }
        const std::lock_guard<std::mutex> io(m_io);
        write(copy, sequence);
    }
}

bool OwnCopy::write(const Copy &copy, quint64 sequence)
{
    if (sequence <= m_doneSequence)
        return true;
    m_doneSequence = sequence;
    const QString problem = prepareFolder(m_folder);
    if (!problem.isEmpty()) {
        qWarning("vorlin: no copy of the unsaved text is kept: %s", qPrintable(problem));
        return false;
    }
    // The lock goes first: a copy is never there without it, or a start meanwhile would
    // take this running window's copy for one left behind.
    if (!m_lock) {
        m_lock = takeLock(m_fileName);
        if (!m_lock) {
            qWarning("vorlin: no copy of the unsaved text is kept: cannot lock %s",
                     qPrintable(lockName(m_fileName)));
            return false;
        }
    }
    // Replaced as Save As replaces a file (a new one, on the disk, renamed over it), and
    // made for the user alone.
    if (replaceFile(m_fileName, encode(copy, QDateTime::currentDateTimeUtc()), S_IRUSR | S_IWUSR) !=
        WriteResult::Written) {
        qWarning("vorlin: cannot keep a copy of the unsaved text in %s", qPrintable(m_fileName));
        return false;
    }
    return true;
}

void OwnCopy::erase(quint64 sequence)
{
    if (sequence <= m_doneSequence)
        return;
    m_doneSequence = sequence;
    if (!m_lock)
        return;
    removeCopyFile(m_fileName);
    m_lock.reset();
}

LeftCopy::LeftCopy(QString fileName, Copy copy, std::unique_ptr<QLockFile> lock)
    : m_fileName(std::move(fileName)), m_copy(std::move(copy)), m_lock(std::move(lock))
{
}

LeftCopy::~LeftCopy() = default;
LeftCopy::LeftCopy(LeftCopy &&) noexcept = default;
LeftCopy &LeftCopy::operator=(LeftCopy &&) noexcept = default;

void LeftCopy::discard()
{
    removeCopyFile(m_fileName);
    m_lock.reset();
}

std::vector<LeftCopy> takeLeftCopies(const QString &folder)
{
    std::vector<LeftCopy> copies;
    const QDir dir(folder);
    const QStringList names =
        dir.entryList({QLatin1Char('*') + Suffix}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QString fileName = dir.filePath(name);
        std::unique_ptr<QLockFile> lock = takeLock(fileName);
        if (!lock)
            continue;
        QFile file(fileName);
        // Gone meanwhile: another start took it up and dealt with it.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        std::optional<Copy> copy = decode(file.readAll());
        if (!copy) {
            qWarning("vorlin: %s is no copy of unsaved text; it is left as it is",
                     qPrintable(fileName));
            continue;
        }
        copies.emplace_back(fileName, std::move(*copy), std::move(lock));
    }
    std::sort(copies.begin(), copies.end(), [](const LeftCopy &a, const LeftCopy &b) {
        return a.copy().written < b.copy().written;
    });
    return copies;
}

} // namespace vorlin::recovery
