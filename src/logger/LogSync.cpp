#include "logger/LogSync.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QThreadPool>
#include <future>
#include <memory>

int SyncOffThread(const std::function<int()>& sync)
{
    QEventLoop loop;
    // Set by the pool thread as its very last step: after it, nothing of this frame is touched.
    auto finished = std::make_shared<std::promise<int>>();
    std::future<int> result = finished->get_future();
    const bool started = QThreadPool::globalInstance()->tryStart([&sync, &loop, finished] {
        int error = 0;
        try {
            error = sync();
        } catch (...) {
            error = -1; // (a sync function never throws; counted as a lost line if it did)
        }
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        finished->set_value(error);
    });
    if (!started)
        return sync(); // every pool thread busy: synced here rather than wait for one
    // The quit posted by the pool thread ends the loop, a moment before the result is set; an
    // application that is quitting ends it at once, and the sync is then waited for (the program
    // is ending; nobody looks at its window any more).
    loop.exec();
    return result.get();
}
