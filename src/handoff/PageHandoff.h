#pragma once

#include <QString>

class TPBShareMap;

// How the program's starts use the shared list: a later start hands the running window
// its page's name under HandoffKey.
namespace vorlin::handoff {

// The key of the page's name (the list holds nothing else).
inline const QString HandoffKey;

// The shared list as every start sets it up, the window and a start that hands its page
// over alike (not yet opened).
void configureShareMap(TPBShareMap &shareMap);

} // namespace vorlin::handoff
