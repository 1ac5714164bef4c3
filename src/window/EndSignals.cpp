/*
 * Turns SIGTERM, SIGHUP and SIGINT into the Qt signal received(). The handler writes the signal's
 * number to a pipe, whose notifier has readPipe() emit it from the event loop. The process shares
 * one pipe, so one EndSignals may live at a time.
 */
#include "window/EndSignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int Signals[] = {SIGTERM, SIGHUP, SIGINT};
int pipeEnds[2] = {-1, -1};

extern "C" void onEndSignal(int signal)
{
    // write() may change errno under the code interrupted here.
    const int saved = errno;
    const char number = char(signal);
    // A full pipe already holds a request to end: this one adds nothing.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &number, 1);
    errno = saved;
}

} // namespace

EndSignals::EndSignals(QObject *parent) : QObject(parent)
{
    // Without O_NONBLOCK a full pipe would hang the handler, and an empty one readPipe().
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("vorlin: cannot hear signals to end (%s): they end it at once", strerror(errno));
        return;
    }
    m_notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &EndSignals::readPipe);
    struct sigaction action = {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : Signals)
        ::sigaction(signal, &action, nullptr);
}

EndSignals::~EndSignals()
{
    if (!m_notifier)
        return;
    // Default actions come back first, so no later signal writes to a closed pipe.
    for (int signal : Signals)
        ::signal(signal, SIG_DFL);
    delete m_notifier;
    for (int &end : pipeEnds) {
        ::close(end);
        end = -1;
    }
}

void EndSignals::readPipe()
{
    char numbers[16];
    ssize_t n;
    // After EINTR n is -1: nothing is emitted and the read is repeated.
    while ((n = ::read(pipeEnds[0], numbers, sizeof numbers)) > 0 || (n < 0 && errno == EINTR)) {
        for (ssize_t i = 0; i < n; ++i)
            emit received(numbers[i]);
    }
}
