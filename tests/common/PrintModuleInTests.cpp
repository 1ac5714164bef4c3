// The test programs live apart from the printing module, which the program finds beside
// itself: each names the module built with it before anything prints.

#include "window/PrintModule.h"

#include <QCoreApplication>

namespace {
void useBuiltPrintModule()
{
    vorlin::setPrintModuleFile(QStringLiteral(VORLIN_PRINT_MODULE_FILE));
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(useBuiltPrintModule)
