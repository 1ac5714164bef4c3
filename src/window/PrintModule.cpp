#include "window/PrintModule.h"

#include "base/Error.h"

#include <QFile>
#include <climits>
#include <dlfcn.h>
#include <unistd.h>

namespace vorlin {
namespace {

// The module's place from the program's own folder, the same in the build tree as where
// both are installed.
constexpr char ModuleFromProgram[] = "/" VORLIN_PRINT_MODULE_FROM_PROGRAM "/vorlin-print.so";

QByteArray &namedModuleFile()
{
    static QByteArray file;
    return file;
}

// The folder of the running program's file, as bytes (a folder name need not be text).
QByteArray programFolder()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || length == ssize_t(sizeof path))
        return QByteArray(".");
    const QByteArray program(path, length);
    return program.left(std::max<qsizetype>(program.lastIndexOf('/'), 1));
}

Error moduleFailure(const QByteArray &file, const QString &reason)
{
    return Error(QStringLiteral("Printing is not available: its module %1 %2")
                     .arg(QFile::decodeName(file), reason)
                     .toLocal8Bit()
                     .toStdString());
}

PrintModule &openModule()
{
    const QByteArray file = printModuleFile();
    dlerror();
    // Kept open for the rest of the run, even when it is refused: the sessions and the
    // dialog live in it, and Qt's libraries it brought in are not made to be unloaded.
    void *handle = dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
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
        // A module replaced by an update while this program ran.
        throw moduleFailure(file, entry ? QStringLiteral("belongs to another version of the "
                                                         "program: start Vorlin again")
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

QByteArray printModuleFile()
{
    if (!namedModuleFile().isEmpty())
        return namedModuleFile();
    return programFolder() + ModuleFromProgram;
}

void setPrintModuleFile(const QString &file)
{
    namedModuleFile() = QFile::encodeName(file);
}

} // namespace vorlin
