#include "logger/EventGuard.h"

#include "data/Errors.h"
#include "logger/ErrorChannel.h"

#include <QString>
#include <exception>

namespace {

// Showing the box must not let anything out either: RunGuarded is noexcept, so an error while
// reporting an error (no memory for the box) is dropped rather than ending the program.
void Report(const QString& message) noexcept
{
    try {
        ShowError(message);
    } catch (...) {}
}

} // namespace

void RunGuarded(const std::function<void()>& work) noexcept
{
    try {
        work();
    } catch (const EVornError& e) {
        Report(e.Message());
    } catch (const std::exception& e) {
        Report(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        Report(QStringLiteral("不明なエラーが発生しました。"));
    }
}
