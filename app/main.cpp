#include "StartUp.h"
#include "WindowsEntry.h"
#include "foundation/MutexCheck.h"
#include "platform/MemoryReuse.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// The windows library: beside the program file in a build tree, where the install put it
// otherwise.
void *OpenWindowsLibrary()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return nullptr;
    const std::filesystem::path folder = program.parent_path();
    for (const std::filesystem::path &candidate :
         {folder / "libsorvanel-windows.so", std::filesystem::path(SORVANEL_WINDOWS_LIBRARY)}) {
        if (!std::filesystem::exists(candidate, error))
            continue;
        if (void *library = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL))
            return library;
        std::fprintf(stderr, "sorvanel: %s\n", dlerror());
    }
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    platform::KeepFreedMemoryForReuse();
    // Asked for help or the version, the program answers and ends before it looks for a
    // running instance, which would otherwise take the word for a search.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (const QString answer = startup::InformationRequest(arguments); !answer.isEmpty()) {
        std::fputs(answer.toLocal8Bit().constData(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // A first start as root would end in the browser engine's own error once the first
    // page is made; it says what to do instead, and ends at once: a message box would keep
    // an unattended start (a test machine, a virtual display) waiting for ever. Such a start
    // only looks for a running instance, to hand its words over: it leaves no folder or
    // lock behind.
    if (const QString refusal =
            startup::BrowserSandboxRefusal(::geteuid() == 0, QProcessEnvironment::systemEnvironment(), arguments);
        !refusal.isEmpty()) {
        const TMutexCheck running(startup::MutexName, TMutexCheck::LookOnly);
        if (running.AlreadyExists())
            return startup::HandOverToRunningInstance(argc, argv, running);
        std::fputs(("sorvanel: " + refusal).toLocal8Bit().constData(), stderr);
        return 1;
    }
    // A later start decides before anything of the windows is loaded: it hands its words
    // over with Qt's core alone, which keeps it light and lets it work without a display.
    TMutexCheck guard(startup::MutexName, TMutexCheck::DeferServer);
    if (guard.AlreadyExists())
        return startup::HandOverToRunningInstance(argc, argv, guard);

    void *library = OpenWindowsLibrary();
    const auto run = library ? reinterpret_cast<TWindowsEntry>(dlsym(library, WindowsEntryName)) : nullptr;
    if (!run) {
        std::fprintf(stderr, "sorvanel: the program's windows library (libsorvanel-windows.so) is missing\n");
        return 1;
    }
    return run(argc, argv, &guard);
}
