#include "logger/LogSync.h"

#include "logger/OwnThread.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QThreadPool>
#include <cerrno>
#include <future>
#include <memory>

namespace {

// The syncs' own thread (logger/OwnThread.h): a line a minute needs no more; a sync asked for while
// another runs (a line written during the wait for the first) waits behind it.
QThreadPool& SyncThread()
{
    static QThreadPool* const pool = NewOwnThread();
    return *pool;
}

} // namespace

int SyncOffThread(const std::function<int()>& sync)
{
    QEventLoop loop;
    // Set by the sync thread as its very last step: after it, nothing of this frame is touched.
    auto finished = std::make_shared<std::promise<int>>();
    std::future<int> result = finished->get_future();
    SyncThread().start([&sync, &loop, finished] {
        int error = 0;
        try {
            error = sync();
        } catch (...) {
            error = EIO; // (a sync function never throws; counted as a lost line if it did)
        }
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        finished->set_value(error);
    });
    // The quit posted by the sync thread ends the loop, a moment before the result is set; an
    // application that is quitting ends it at once, and the sync is then waited for (the program
    // is ending; nobody looks at its window any more).
    loop.exec();
    return result.get();
}
