#include "window/PrintModule.h"

#include "text/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <dlfcn.h>

namespace vorlin {
namespace {

// The module's place from the program's own folder, the same in the build tree as where
// both are installed.
constexpr char ModuleFromProgram[] = "/" VORLIN_PRINT_MODULE_FROM_PROGRAM "/vorlin-print.so";

QString &namedModuleFile()
{
    static QString file;
    return file;
}

Error moduleFailure(const QString &file, const QString &reason)
{
    return Error(QStringLiteral("Printing is not available: its module %1 %2")
                     .arg(file, reason)
                     .toLocal8Bit()
                     .toStdString());
}

PrintModule &openModule()
{
    const QString file = printModuleFile();
    dlerror();
    // Kept open for the rest of the run: the sessions and the dialog live in it.
    void *handle = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *reason = dlerror();
        throw moduleFailure(file, QStringLiteral("cannot be loaded: %1")
                                      .arg(reason ? QString::fromLocal8Bit(reason)
                                                  : QStringLiteral("unknown error")));
    }
    const auto entry =
        reinterpret_cast<VorlinPrintModuleEntry>(dlsym(handle, VORLIN_PRINT_MODULE_ENTRY));
    PrintModule *module = entry ? entry(VORLIN_PRINT_MODULE_BUILD) : nullptr;
    if (!module) {
        dlclose(handle);
        throw moduleFailure(file, entry
                                      ? QStringLiteral("belongs to another version of the program")
                                      : QStringLiteral("is not a printing module"));
    }
    return *module;
}

} // namespace

PrintModule &printModule()
{
    // A failed opening is tried again at the next print (the package may have been
    // mended meanwhile).
    static PrintModule *opened = nullptr;
    if (!opened)
        opened = &openModule();
    return *opened;
}

QString printModuleFile()
{
    if (!namedModuleFile().isEmpty())
        return namedModuleFile();
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QLatin1String(ModuleFromProgram));
}

void setPrintModuleFile(const QString &file)
{
    namedModuleFile() = file;
}

} // namespace vorlin
