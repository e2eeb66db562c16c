#include "support/Emulation.h"

#include <QByteArray>
#include <QtGlobal>

namespace {

QStringList EmulatorWords()
{
    return QString::fromLocal8Bit(qgetenv("VORN_TEST_EMULATOR")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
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

void StartBuiltProgram(QProcess& process, const QString& program, const QStringList& arguments)
{
    QStringList emulator = EmulatorWords();
    if (emulator.isEmpty()) {
        process.start(program, arguments);
        return;
    }
    const QString first = emulator.takeFirst();
    process.start(first, emulator + QStringList{program} + arguments);
}

int TestTimeScale()
{
    bool ok = false;
    const int scale = qEnvironmentVariableIntValue("VORN_TEST_TIME_SCALE", &ok);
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
