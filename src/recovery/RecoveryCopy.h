#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class QLockFile;

// Copies of unsaved text, kept so that nothing typed is lost when the program ends without
// asking: killed, its session or display gone, crashed, or the machine switched off.
//
// They live in the user's state folder, $XDG_STATE_HOME/vorlin (else ~/.local/state/vorlin),
// which only the user may enter (0700; each copy 0600). Each running window keeps at most
// one copy, "<pid>-<start>.copy", replaced atomically (a new file, synced, renamed over it),
// and holds "<copy>.lock" (a QLockFile) for as long as it has one: a lock that can be
// taken tells that the window which left the copy no longer runs, since a crash or a kill
// releases it. Only such copies are offered at the next start.
namespace vorlin::recovery {

// What a copy holds: the text as Save As would write it, in its character set, the page
// it came from (bytes, as the system spells the name; empty for none), and where the
// cursor was. `written` is when the copy was written (filled in by readCopy).
struct Copy
{
    QByteArray text;
    QByteArray charset;
    QByteArray pageName;
    qint64 cursor = 0;
    QDateTime written;
};

// The file's bytes for `copy`, and back; nothing for a file that is not a whole copy.
QByteArray encode(const Copy &copy, const QDateTime &written);
std::optional<Copy> decode(const QByteArray &bytes);

// The folder of the copies for this user (it need not exist).
QString folderPath();
// Makes `folder` (and the folders above it that are missing) for the user alone, and
// narrows an existing one of the user's own that others may enter to 0700. Refuses a
// folder that belongs to someone else or is no folder. Empty on success, else why not.
QString prepareFolder(const QString &folder);

// This window's own copy. Writing happens on a thread of its own, so that neither the
// disk nor a slow file system ever holds up typing; keepNow and remove write on the
// caller's thread, for the moments when the copy must be on the disk before going on.
// Failures are logged (qWarning), never raised: the copy is a safety net, and the user
// is still asked about unsaved text wherever the program may ask.
class OwnCopy
{
public:
    explicit OwnCopy(const QString &folder);
    // Stops the writer (a copy still waiting for it is not written) and lets the lock go;
    // the copy itself stays for the next start.
    ~OwnCopy();
    OwnCopy(const OwnCopy &) = delete;
    OwnCopy &operator=(const OwnCopy &) = delete;

    // Hands `copy` to the writer; a later one replaces it if the writer has not begun.
    void keepSoon(Copy copy);
    // Writes `copy` before returning; false when it could not be written.
    bool keepNow(const Copy &copy);
    // Removes the copy (and forgets one waiting for the writer).
    void remove();

    QString fileName() const { return m_fileName; }

private:
    // Under m_io. `sequence` orders every request: an older one never undoes a newer.
    bool write(const Copy &copy, quint64 sequence);
    void erase(quint64 sequence);
    void run();

    const QString m_folder;
    const QString m_fileName;
    // Requests: guarded by m_queue, held only for moments.
    std::mutex m_queue;
    std::condition_variable m_wake;
    std::optional<Copy> m_pending;
    quint64 m_pendingSequence = 0;
    quint64 m_nextSequence = 0;
    bool m_stop = false;
    // The disk: guarded by m_io, held while writing.
    std::mutex m_io;
    quint64 m_doneSequence = 0;
    std::unique_ptr<QLockFile> m_lock;
    std::thread m_writer;
};

// A copy left by a window that no longer runs, taken up to be offered: its lock is held
// until the object goes, so that no other start offers it meanwhile.
class LeftCopy
{
public:
    LeftCopy(QString fileName, Copy copy, std::unique_ptr<QLockFile> lock);
    ~LeftCopy();
    LeftCopy(LeftCopy &&) noexcept;
    LeftCopy &operator=(LeftCopy &&) noexcept;

    const Copy &copy() const { return m_copy; }
    QString fileName() const { return m_fileName; }
    // Removes the copy from the disk (its text has been taken over, or is not wanted).
    void discard();

private:
    QString m_fileName;
    Copy m_copy;
    std::unique_ptr<QLockFile> m_lock;
};

// The copies in `folder` whose windows no longer run, oldest first, each taken up. A copy
// whose lock cannot be taken (its window runs, or another start is offering it) is not
// touched; a file that is not a whole copy is left where it is, and logged.
std::vector<LeftCopy> takeLeftCopies(const QString &folder);

} // namespace vorlin::recovery
