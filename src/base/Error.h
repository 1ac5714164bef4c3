#pragma once

#include <stdexcept>
#include <string>

namespace vorlin {

// The one error type of the program: a message for the user. Raised where a platform
// operation fails (file access, settings, printer) and shown by the one error display
// of the window that called the command.
class Error : public std::runtime_error
{
public:
    explicit Error(const std::string &message) : std::runtime_error(message) {}
};

// The input/output error for a system error number, in the words the user sees:
// "File access denied", "File not found", "Too many open files" or "I/O error N".
Error ioError(int errnum);

} // namespace vorlin
