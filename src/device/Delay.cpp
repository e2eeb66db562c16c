#include "device/Delay.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <thread>

void Delay(int ms)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    // At least one pass over the pending events, as a zero wait still lets the window breathe.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return;
        // A precise timer ends the loop; the loop is re-entered if it woke early (a nested
        // quit, or a timer that fired a little before the deadline).
        QEventLoop loop;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(static_cast<int>(left.count()));
        if (loop.exec() != 0) {
            // The application is quitting: event loops return at once now, so sleep out the
            // rest rather than spin.
            std::this_thread::sleep_for(deadline - Clock::now());
            return;
        }
    }
}
