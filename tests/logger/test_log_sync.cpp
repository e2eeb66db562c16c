// The log's sync off the logger's thread: events go on while a slow disk syncs, and the caller
// still has the sync's result before it goes on.
#include "data/MeasurementLog.h"
#include "logger/LogSync.h"
#include "support/Files.h"

#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;

TEST(LogSync, EventsAreHandledWhileTheSyncRunsOnAnotherThread)
{
    // The sync stands for a slow card: it ends only once the caller's thread has handled an
    // event that came after the sync started, which a blocked thread never would.
    std::promise<void> eventHandled;
    std::future<void> handled = eventHandled.get_future();
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id syncThread;
    QTimer::singleShot(0, [&] { eventHandled.set_value(); });
    const int result = SyncOffThread([&] {
        syncThread = std::this_thread::get_id();
        return handled.wait_for(10s) == std::future_status::ready ? 0 : 5;
    });
    EXPECT_EQ(result, 0) << "the caller's thread stood still during the sync";
    EXPECT_NE(syncThread, caller);
}

TEST(LogSync, WriteLogGivesTheRunnersResultToItsObserver)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SetLogFileName(dir.filePath("vorn261218.csv"));
    std::vector<int> errors;
    SetLogWriteObserver([&](int error) { errors.push_back(error); });
    int runs = 0;
    SetLogSyncRunner([&](const std::function<int()>& sync) {
        ++runs;
        return runs == 1 ? SyncOffThread(sync) : EIO; // the second sync fails: a lost line
    });
    WriteLog("21.5,22.0");
    WriteLog("21.6,22.1");
    SetLogSyncRunner({});
    SetLogWriteObserver({});
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(errors, (std::vector<int>{0, EIO}));
    EXPECT_EQ(LostLogLines().Count, 1);
    SetLogFileName({});
}
