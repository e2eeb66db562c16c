// The pieces of a logger run as a service: the notification socket's address, the watchdog's
// interval, and the journal's lines with their priorities.
#include "app/ServiceNotify.h"
#include "logger/ErrorLines.h"
#include "support/Printers.h"

#include <cstddef>
#include <gtest/gtest.h>

// Feeds three tables of values and a few messages to the functions that tie a logger to its
// service manager, and compares what comes back. The socket and watchdog values arrive as raw
// bytes, so malformed ones must yield an empty optional rather than a guess.
TEST(ServiceNotify, TheSocketNotifySocketNames)
{
    // One byte less than sun_path holds (107 on Linux), so a leading '/' or '@' fills the array
    // exactly: the path then lacks its NUL, the abstract name still fits.
    const QByteArray longest(sizeof(sockaddr_un::sun_path) - 1, 'x');
    const struct {
        QByteArray Value;
        bool Usable;
        QByteArray Path; // sun_path's bytes that count
    } cases[] = {
        {"/run/user/1000/systemd/notify", true, QByteArray("/run/user/1000/systemd/notify") + '\0'},
        {"@/org/freedesktop/systemd1/notify/42", true, QByteArray(1, '\0') + "/org/freedesktop/systemd1/notify/42"},
        {"/" + longest, false, {}}, // no room for the NUL
        {"/" + longest.first(longest.size() - 1), true, "/" + longest.first(longest.size() - 1) + '\0'},
        {"@" + longest, true, QByteArray(1, '\0') + longest}, // an abstract name has none
        {"", false, {}},
        {"@", false, {}},
        {"vsock:2:1234", false, {}},
        {"relative/notify", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value.toStdString());
        const std::optional<TNotifyAddress> address = NotifyAddress(c.Value);
        ASSERT_EQ(address.has_value(), c.Usable);
        if (!address)
            continue;
        EXPECT_EQ(address->Address.sun_family, AF_UNIX);
        // An abstract name is delimited by the length alone, so unused bytes of sun_path must not
        // be counted.
        ASSERT_EQ(address->Length, offsetof(sockaddr_un, sun_path) + size_t(c.Path.size()));
        // Built with an explicit size, as an abstract name's leading NUL would otherwise end it at
        // once.
        EXPECT_EQ(QByteArray(address->Address.sun_path, c.Path.size()), c.Path);
    }
}

TEST(ServiceNotify, TheWatchdogIsPingedAtHalfItsInterval)
{
    using std::chrono::milliseconds;
    // Microseconds in, milliseconds out: 30000000 halves to 15000, while 1000 halves to 0.5 and is
    // raised to 1.
    const struct {
        QByteArray Usec, Pid;
        std::optional<milliseconds> Interval;
    } cases[] = {
        {"30000000", "", milliseconds(15000)},
        {"30000000", "4242", milliseconds(15000)}, // this process
        {"30000000", "4243", std::nullopt},        // another's watchdog
        {"1000", "", milliseconds(1)},             // never a busy timer
        {"1", "", milliseconds(1)},
        {"0", "", std::nullopt},
        {"", "", std::nullopt},
        {"-5", "", std::nullopt},
        {"30s", "", std::nullopt},
        {"30000000", "x", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WatchdogPingInterval(c.Usec, c.Pid, 4242), c.Interval)
            << c.Usec.toStdString() << " " << c.Pid.toStdString();
}

TEST(ErrorLines, JournalLinesStartWithTheirPriorityAndCarryNoTime)
{
    EXPECT_EQ(JournalLine(TPriority::Error, QStringLiteral("ログ x に書き込めません")), "<3>ログ x に書き込めません\n");
    // A line break inside the message would start a second journal entry without the priority;
    // "\r\n" becomes one space, not two.
    EXPECT_EQ(JournalLine(TPriority::Warning, QStringLiteral("first\r\nsecond\nthird\r")), "<4>first second third \n");
    EXPECT_EQ(JournalLine(TPriority::Info, QStringLiteral("online")), "<6>online\n");

    // Device and inode, as in systemd's JOURNAL_STREAM; both must match.
    const struct {
        QByteArray Stream;
        bool Matches;
    } cases[] = {
        {"2049:131", true}, {"2049:132", false}, {"2050:131", false}, {"2049", false},
        {":131", false},    {"2049:", false},    {"x:131", false},    {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NamesJournalStream(c.Stream, 2049, 131), c.Matches) << c.Stream.toStdString();
}
