#pragma once

// Opening the printing module (see printing/PrintInterface.h for what crosses to it).

#include "printing/PrintInterface.h"

#include <QByteArray>
#include <QString>

namespace vorlin {

// The module, opened on the first call and kept for the rest of the run. Throws
// vorlin::Error, naming the file and the reason, when it is missing, cannot be loaded or
// belongs to another build of the program.
PrintModule &printModule();

// Where the module is: installed beside the program (PROGRAM_DIR/../lib/.../vorlin), unless
// a program that is not installed with it (a test) named another file before its first
// print. Once the module is open, it stays the one used.
QByteArray printModuleFile();
void setPrintModuleFile(const QString &file);

} // namespace vorlin
