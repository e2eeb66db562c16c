// The program's entry: reads the command line before anything needs a display, then runs the
// logger without a window (--headless, src/service/) on Qt Core alone, or loads the module of the
// windows for a start with a window or --chart. The logger without a window never loads Qt Gui,
// Qt Widgets, a platform plugin or a font.
#include "app/CommandLine.h"
#include "app/ModuleLoader.h"
#include "service/Service.h"

#include <QString>
#include <QStringList>
#include <cstdio>
#include <dlfcn.h>

namespace {

QStringList ArgumentsAfterProgramName(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments += QString::fromLocal8Bit(argv[i]);
    return arguments;
}

void Print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// The window's module (window/WindowProgram.h), loaded for a start with a window or --chart. Global:
// the chart module, loaded later, takes the window's pieces from it.
int RunWindowProgram(int& argc, char** argv, const TCommandLine& commandLine)
{
    using TEntry = int (*)(int*, char**, const TCommandLine*);
    const char entryName[] = "VornmeterRunWindowProgram";
    QString problem;
    void* module = LoadModule(QStringLiteral("vornmeter-window.so"), entryName, true, &problem);
    if (!module) {
        Print(stderr, QStringLiteral("vornmeter: the window module cannot be loaded: %1\n").arg(problem));
        return 1;
    }
    const auto entry = reinterpret_cast<TEntry>(::dlsym(module, entryName));
    return entry(&argc, argv, &commandLine);
}

} // namespace

int main(int argc, char** argv)
{
    const TCommandLine commandLine = ParseCommandLine(ArgumentsAfterProgramName(argc, argv));
    switch (commandLine.Mode) {
    case TRunMode::Help:
        Print(stdout, CommandLineHelp());
        return 0;
    case TRunMode::Version:
        Print(stdout, VersionLine() + QLatin1Char('\n'));
        return 0;
    case TRunMode::Error:
        Print(stderr, QStringLiteral("vornmeter: %1\nTry vornmeter --help.\n").arg(commandLine.Error));
        return WrongArgumentsStatus;
    case TRunMode::Headless:
        return RunService(argc, argv);
    case TRunMode::Chart:
    case TRunMode::Window:
        break;
    }
    return RunWindowProgram(argc, argv, commandLine);
}
