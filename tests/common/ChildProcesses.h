#pragma once

// The programs a test starts, ended by the test's cleanup whether it passed or not.

#include <QProcess>
#include <memory>
#include <signal.h>
#include <vector>

using ChildProcesses = std::vector<std::unique_ptr<QProcess>>;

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
