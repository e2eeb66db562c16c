#include "support/Emulation.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace {

// A cross build names its emulator and time scale (tests/CMakeLists.txt); the environment
// variables of the same names, where set, take their place.
#ifndef VORN_TEST_EMULATOR
#define VORN_TEST_EMULATOR ""
#endif
#ifndef VORN_TEST_TIME_SCALE
#define VORN_TEST_TIME_SCALE 1
#endif

QStringList EmulatorWords()
{
    const QByteArray words = qEnvironmentVariableIsSet("VORN_TEST_EMULATOR") ? qgetenv("VORN_TEST_EMULATOR")
                                                                             : QByteArray(VORN_TEST_EMULATOR);
    return QString::fromLocal8Bit(words).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

std::vector<std::string> BuiltProgramCommand(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<std::string> command;
    for (const QString& word : EmulatorWords())
        command.push_back(word.toStdString());
    command.push_back(program);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

int TestTimeScale()
{
    bool ok = false;
    const int scale = qEnvironmentVariableIntValue("VORN_TEST_TIME_SCALE", &ok);
    if (!qEnvironmentVariableIsSet("VORN_TEST_TIME_SCALE"))
        return VORN_TEST_TIME_SCALE;
    return ok && scale >= 1 ? scale : 1;
}

std::chrono::milliseconds Scaled(std::chrono::milliseconds timeout)
{
    return timeout * TestTimeScale();
}

int ScaledMs(int timeoutMs)
{
    return timeoutMs * TestTimeScale();
}
