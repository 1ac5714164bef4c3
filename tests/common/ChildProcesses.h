#pragma once

// The programs a test starts, ended by the test's cleanup whether it passed or not.

#include <QProcess>
#include <QProcessEnvironment>
#include <memory>
#include <signal.h>
#include <vector>

using ChildProcesses = std::vector<std::unique_ptr<QProcess>>;

// Asks `process` to end and kills it when it has not within `gentleMs`: the servers a test
// starts for itself, stopped whether the test passed or not.
inline void stopProcess(QProcess &process, int gentleMs = 10000)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(gentleMs)) {
        process.kill();
        process.waitForFinished();
    }
}

// Ends every process still running (a stopped one is woken first, so that it can die)
// and forgets them all.
inline void endAll(ChildProcesses &processes)
{
    for (const auto &process : processes) {
        if (process->state() == QProcess::NotRunning)
            continue;
        ::kill(pid_t(process->processId()), SIGCONT);
        ::kill(pid_t(process->processId()), SIGKILL);
        process->waitForFinished(10000);
    }
    processes.clear();
}

// Starts `program` in `workingFolder` without a display (unless `extra` names one) and
// with `runFolder` as its runtime folder; the process is kept in `processes`.
inline QProcess *startProgram(ChildProcesses &processes, const QString &program,
                              const QStringList &arguments, const QString &workingFolder,
                              const QString &runFolder, const QProcessEnvironment &extra = {},
                              QProcess::ProcessChannelMode channels = QProcess::SeparateChannels)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runFolder);
    env.insert(extra);
    process->setProcessEnvironment(env);
    process->setProgram(program);
    process->setArguments(arguments);
    process->setWorkingDirectory(workingFolder);
    process->setProcessChannelMode(channels);
    process->start();
    processes.push_back(std::move(process));
    return processes.back().get();
}
