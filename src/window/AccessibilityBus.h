#pragma once

// Whether the window takes part in the desktop's accessibility bus (AT-SPI), where screen
// readers such as Orca find programs.
namespace AccessibilityBus {

// Makes the window start on the accessibility bus whenever the desktop has one, whether or
// not a screen reader runs yet; called before the window's application object exists.
//
// Qt decides once, as the window starts, whether a screen reader is there (the flags
// org.a11y.Status.ScreenReaderEnabled and IsEnabled on the session bus), and Qt 6.4 never
// asks again: a window started before Orca stayed silent to it for good, and so did every
// page a later start handed to it. Qt offers no public way to turn its bridge on later, so
// the window joins the bus from the start, as GTK programs do; Orca then finds it whenever
// it starts. NO_AT_BRIDGE=1, the switch GTK programs obey, keeps it off the bus unless a
// screen reader runs when it starts; QT_LINUX_ACCESSIBILITY_ALWAYS_ON, already set, is left
// as it is.
void joinWhenPresent();

} // namespace AccessibilityBus
