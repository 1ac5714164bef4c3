// Built only by the layering test, as part of a lower layer: the header it names belongs to a
// higher one, and the build must not find it.
#include VORLIN_UPWARD_HEADER
