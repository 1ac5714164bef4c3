#pragma once

// Waiting for a condition in real time. QTRY_VERIFY_WITH_TIMEOUT and its kin (Qt 6.4)
// count their checks, not the time the checks take, and try twice as long again before
// they report a failure: a check that starts a process (xwininfo, xprop) each time turns
// a time-out of a minute into half an hour, which looks like a hang.

#include <QDeadlineTimer>
#include <QTest>

// Checks `done` until it holds or `timeoutMs` have passed on the clock, handling events
// in between; whether it held.
template <class Check> bool waitUntil(Check done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (done())
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
}
