#pragma once

// A private Wayland compositor for tests: Debian's weston on its headless back end,
// listening on a socket of its own in a runtime folder of its own. Stopped by stop() or
// the destructor, and with the test even when the test is killed.

#include "common/ChildProcesses.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <sys/prctl.h>

class Weston
{
public:
    ~Weston() { stop(); }

    // Starts it; false with error() saying why.
    bool start()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty()) {
            m_error = QStringLiteral("weston is not installed");
            return false;
        }
        if (!m_run.isValid()) {
            m_error = QStringLiteral("no runtime folder");
            return false;
        }
        QFile::setPermissions(m_run.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_run.path());
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("DISPLAY"));
        m_weston.setProcessEnvironment(env);
        m_weston.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_weston.setProgram(QStringLiteral("weston"));
        m_weston.setArguments({QStringLiteral("--backend=headless-backend.so"),
                               QStringLiteral("--socket=") + m_socket,
                               QStringLiteral("--idle-time=0"), QStringLiteral("--no-config")});
        m_weston.setProcessChannelMode(QProcess::MergedChannels);
        m_weston.start();
        const QDeadlineTimer deadline(60000);
        const QString socket = m_run.filePath(m_socket);
        while (!QFile::exists(socket) && !deadline.hasExpired() &&
               m_weston.state() != QProcess::NotRunning)
            QThread::msleep(50);
        if (!QFile::exists(socket)) {
            m_error = QStringLiteral("weston did not start: ") +
                      QString::fromLocal8Bit(m_weston.readAll());
            return false;
        }
        return true;
    }

    void stop() { stopProcess(m_weston); }

    // What a client needs in its environment to use this compositor.
    QString runtimeDir() const { return m_run.path(); }
    QString socket() const { return m_socket; }
    QString error() const { return m_error; }

private:
    QTemporaryDir m_run;
    QString m_socket = QStringLiteral("vorlin-test-wayland");
    QProcess m_weston;
    QString m_error;
};
