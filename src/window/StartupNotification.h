#pragma once

#include <QByteArray>

// Launch feedback. A launcher gives each start an ID: DESKTOP_STARTUP_ID on X11,
// XDG_ACTIVATION_TOKEN on Wayland, and shows a busy cursor until the launch is complete.
// Qt completes it when a start shows its first window; a start that hands its file to
// the running window passes its ID along instead, and the launch is completed there.
namespace StartupNotification {

// What a start that hands its file over passes to the running window: on X11 its
// startup ID (read before Qt takes it out of the environment), elsewhere its activation
// token. Empty when the launcher gave none.
QByteArray handoffToken();

// DESKTOP_STARTUP_ID as this process was started with (Qt takes it out of the
// environment when it connects to X11).
QByteArray launchStartupId();

// Ends the X11 launch `id` with the "remove" message on the root window. Does nothing
// for an empty ID or off X11.
void complete(const QByteArray &id);

} // namespace StartupNotification
