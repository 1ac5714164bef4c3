#pragma once

// A private X server with a window manager, for tests that need real window frames:
// Xvfb on a display number it picks itself, and openbox on it. Both are stopped by
// stop() or the destructor.

#include "common/ChildProcesses.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QThread>
#include <csignal>
#include <sys/prctl.h>

class XServer
{
public:
    ~XServer() { stop(); }

    // Starts both; false with error() saying why.
    bool start()
    {
        for (const char *tool : {"Xvfb", "openbox", "xprop", "xwininfo"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
                m_error = QStringLiteral("%1 is not installed").arg(QLatin1String(tool));
                return false;
            }
        }
        // Both end with the test, even when it is killed.
        for (QProcess *process : {&m_xvfb, &m_openbox})
            process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_xvfb.setProgram(QStringLiteral("Xvfb"));
        m_xvfb.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"),
                             QStringLiteral("-screen"), QStringLiteral("0"),
                             QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                             QStringLiteral("tcp")});
        m_xvfb.setProcessChannelMode(QProcess::SeparateChannels);
        m_xvfb.start();
        QByteArray number;
        const QDeadlineTimer deadline(60000);
        while (!number.contains('\n') && !deadline.hasExpired() &&
               m_xvfb.state() != QProcess::NotRunning) {
            m_xvfb.waitForReadyRead(200);
            number += m_xvfb.readAllStandardOutput();
        }
        if (!number.contains('\n')) {
            m_error = QStringLiteral("Xvfb did not start: ") +
                      QString::fromLocal8Bit(m_xvfb.readAllStandardError());
            return false;
        }
        m_display = ':' + number.trimmed();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
        m_openbox.setProcessEnvironment(environment);
        m_openbox.setProgram(QStringLiteral("openbox"));
        m_openbox.setArguments({QStringLiteral("--sm-disable")});
        m_openbox.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_openbox.setStandardOutputFile(QProcess::nullDevice());
        m_openbox.start();
        // Now and then openbox ends at once, silently and with status 0, as it does when
        // another window manager already runs on the display or when it is told to end;
        // it is started again then, and a start that still fails says what happened.
        QByteArray answer;
        int asked = 0;
        QStringList ended;
        while (!deadline.hasExpired()) {
            ++asked;
            answer = run({QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")},
                         QStringLiteral("xprop"));
            if (answer.contains("window id")) {
                if (!ended.isEmpty())
                    qWarning("openbox ended at its start (%s) and was started again",
                             qPrintable(ended.join(QStringLiteral(", "))));
                return true;
            }
            if (m_openbox.waitForFinished(0) || m_openbox.state() == QProcess::NotRunning) {
                ended.append(m_openbox.error() == QProcess::FailedToStart ? m_openbox.errorString()
                             : m_openbox.exitStatus() == QProcess::CrashExit
                                 ? QStringLiteral("killed")
                                 : QStringLiteral("status %1").arg(m_openbox.exitCode()));
                m_openbox.start();
            }
            QThread::msleep(50);
        }
        m_error = QStringLiteral("openbox did not start on %1 (it ended %2 times: %3; asked %4 "
                                 "times, last answer \"%5\", last error \"%6\")")
                      .arg(QString::fromLatin1(m_display))
                      .arg(ended.size())
                      .arg(ended.join(QStringLiteral(", ")))
                      .arg(asked)
                      .arg(QString::fromLocal8Bit(answer.trimmed()), m_lastRunError);
        return false;
    }

    void stop()
    {
        holdWindowManager(false);
        for (QProcess *process : {&m_openbox, &m_xvfb})
            stopProcess(*process);
    }

    // Stops the window manager as a busy one would be, or lets it go on.
    void holdWindowManager(bool held) const
    {
        if (m_openbox.state() == QProcess::Running)
            ::kill(pid_t(m_openbox.processId()), held ? SIGSTOP : SIGCONT);
    }

    QByteArray display() const { return m_display; }
    QString error() const { return m_error; }

    // Runs xdotool on this display (to type and to find windows as a user's input would);
    // its standard output.
    QByteArray xdotool(const QStringList &arguments) const
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(30000))
            tool.kill();
        return tool.readAllStandardOutput();
    }

    // The windows a process shows: its main window, and any box it has open.
    QStringList windowsOf(qint64 pid) const
    {
        return QString::fromLatin1(
                   xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                            QStringLiteral("--pid"), QString::number(pid)}))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The outer frame that the window manager gave a window, as the X server reports it.
    QRect frameOf(quint64 window) const
    {
        quint64 id = window;
        for (int depth = 0; depth < 16; ++depth) {
            const QByteArray tree =
                run({QStringLiteral("-tree"), QStringLiteral("-id"), QString::number(id)});
            const auto parent =
                QRegularExpression(QStringLiteral("Parent window id: (0x[0-9a-f]+)"))
                    .match(QString::fromLatin1(tree));
            const auto root = QRegularExpression(QStringLiteral("Root window id: (0x[0-9a-f]+)"))
                                  .match(QString::fromLatin1(tree));
            if (!parent.hasMatch() || !root.hasMatch())
                return {};
            if (parent.captured(1) == root.captured(1))
                break;
            id = parent.captured(1).toULongLong(nullptr, 16);
        }
        const QString info = QString::fromLatin1(run({QStringLiteral("-id"), QString::number(id)}));
        auto value = [&info](const char *label) {
            const auto match =
                QRegularExpression(QLatin1String(label) + QStringLiteral(":\\s+(-?\\d+)"))
                    .match(info);
            return match.hasMatch() ? match.captured(1).toInt() : -1;
        };
        return QRect(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
                     value("Height"));
    }

private:
    QByteArray run(const QStringList &arguments,
                   const QString &tool = QStringLiteral("xwininfo")) const
    {
        QProcess process;
        process.start(tool,
                      QStringList{QStringLiteral("-display"), QString::fromLatin1(m_display)} +
                          arguments);
        if (!process.waitForFinished(30000)) {
            m_lastRunError = process.errorString();
            process.kill();
            process.waitForFinished();
            return {};
        }
        m_lastRunError = QString::fromLocal8Bit(process.readAllStandardError().trimmed());
        return process.readAllStandardOutput();
    }

    QProcess m_xvfb;
    QProcess m_openbox;
    QByteArray m_display;
    QString m_error;
    mutable QString m_lastRunError;
};
