/*
 * Turns a system error number into the user's message; numbers without their own wording keep
 * their digits, as in "I/O error 28".
 */
#include "base/Error.h"

#include <cerrno>

namespace vorlin {

Error ioError(int errnum)
{
    switch (errnum) {
    case EACCES:
    case EPERM:
        return Error("File access denied");
    case ENOENT:
        return Error("File not found");
    case EMFILE:
        return Error("Too many open files");
    default:
        return Error("I/O error " + std::to_string(errnum));
    }
}

} // namespace vorlin
