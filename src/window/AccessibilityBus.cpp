#include "window/AccessibilityBus.h"

#include <QByteArray>
#include <QtGlobal>

namespace AccessibilityBus {

void joinWhenPresent()
{
    if (qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
        return;
    if (qgetenv("NO_AT_BRIDGE") == "1")
        return;
    // Qt's bridge reads this when it first looks for the bus: with it, Qt connects to the
    // accessibility bus (only when the session has one) and registers the window there;
    // without a screen reader listening, it sends next to nothing. Programs this one
    // starts would inherit it, and it starts none.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
}

} // namespace AccessibilityBus
