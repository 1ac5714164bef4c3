#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGHUP and SIGINT, heard from the event loop: the program is being ended from
// outside (systemd ending the session, a closed terminal, Ctrl+C), and ends in order
// instead of dying at once. The handler only writes the signal's number to a pipe that a
// QSocketNotifier reads; nothing else may be called inside a signal handler. One object
// at a time per process; the signals take their default action again once it is gone.
class EndSignals : public QObject
{
    Q_OBJECT
public:
    explicit EndSignals(QObject *parent = nullptr);
    ~EndSignals() override;

signals:
    void received(int signal);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};
