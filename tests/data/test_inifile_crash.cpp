// A writer killed at any moment leaves the settings file whole: exactly the file as it was after
// some number of complete writes, never a torn one.
//
// A child process writes keys in an endless storm; the parent kills it with SIGKILL after a random
// short time, then checks the file against the same writes made in memory.
#include "data/IniFile.h"
#include "data/IniFormat.h"
#include "support/Emulation.h"
#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <iostream>
#include <random>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr char Section[] = "Vorn meter";
constexpr int KeyCount = 5;

const QByteArray Initial = "; written by hand\r\n"
                           "[Other]\r\nX=1\r\n\r\n"
                           "[Vorn meter]\r\nK0=0\r\nK1=0\r\nK2=0\r\nK3=0\r\nK4=0\r\nText=0:\r\n\r\n"
                           "[Ports]\r\nCOM1=/dev/ttyUSB0\r\n";

// Write number i of the storm (from 1): every fourth a string whose length varies, so that the
// file grows and shrinks; the others an integer into one of the keys K0 to K4. Every value
// carries i, so the file tells how many writes it holds.
struct TWrite {
    QByteArray Key;
    QByteArray Text; // in written form
    bool IsString;
    QByteArray String;
    int Integer;
};

TWrite StormWrite(int i)
{
    if (i % 4 == 0) {
        const QByteArray value = QByteArray::number(i) + ':' + QByteArray(100 + (i * 37) % 1500, 'x');
        return {"Text", IniFormat::TextForValue(value), true, value, 0};
    }
    return {"K" + QByteArray::number(i % KeyCount), QByteArray::number(i), false, {}, i};
}

// Writes until killed; one byte on `ready` says the writes begin.
[[noreturn]] void RunStorm(const QString& path, int ready)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlive a test that died
    TIniFile ini(path);
    const char go = 1;
    if (::write(ready, &go, 1) != 1)
        ::_exit(4);
    ::close(ready);
    try {
        for (int i = 1; i < 1000000; ++i) {
            const TWrite w = StormWrite(i);
            if (w.IsString)
                ini.WriteString(Section, w.Key, w.String);
            else
                ini.WriteInteger(Section, w.Key, w.Integer);
        }
    } catch (...) {
        ::_exit(3);
    }
    ::_exit(0);
}

// The number of the last write the file holds, from the values in it.
int WritesHeld(const QByteArray& content)
{
    int last = 0;
    for (int k = 0; k < KeyCount; ++k) {
        const auto raw = IniFormat::FindRawValue(content, Section, "K" + QByteArray::number(k));
        last = std::max(last, raw ? raw->toInt() : -1);
    }
    const auto text = IniFormat::FindRawValue(content, Section, "Text");
    last = std::max(last, text ? text->left(text->indexOf(':')).toInt() : -1);
    return last;
}

} // namespace

TEST(IniFileCrash, KilledWriterLeavesTheOldOrTheNewFile)
{
    constexpr int Trials = 60;
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    // Kills land anywhere in the first writes, counted from their start; under emulation those
    // take longer.
    std::uniform_int_distribution<int> delayMicroseconds(0, 40000 * TestTimeScale());
    std::cout << "seed: " << seed << "\n";

    // The expected file after n writes, made with the same format functions in memory.
    QList<QByteArray> expected{Initial};
    auto ExpectedAfter = [&](int n) -> const QByteArray& {
        while (expected.size() <= n) {
            const int i = static_cast<int>(expected.size());
            const TWrite w = StormWrite(i);
            expected.append(IniFormat::WithValue(expected.back(), Section, w.Key, w.Text));
        }
        return expected[n];
    };

    int minimumHeld = 1 << 30;
    int maximumHeld = 0;
    for (int trial = 0; trial < Trials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial) + ", seed " + std::to_string(seed));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(Initial), Initial.size());
        }

        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            RunStorm(path, ready[1]);
        }
        ::close(ready[1]);
        char go = 0;
        const ssize_t started = ::read(ready[0], &go, 1); // 0 when the writer ended before it began
        ::close(ready[0]);
        ASSERT_EQ(started, 1) << "the writer did not begin";
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with status " << status;

        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray content = f.readAll();
        const int held = WritesHeld(content);
        ASSERT_GE(held, 0) << "a key is missing: torn file?\n" << content.constData();
        EXPECT_EQ(content, ExpectedAfter(held)) << "not the file after " << held << " whole writes";

        // Through the settings object too: each key holds its last complete value.
        const TIniFile ini(path);
        for (int k = 0; k < KeyCount; ++k) {
            int last = 0;
            for (int i = 1; i <= held; ++i)
                last = (i % 4 != 0 && i % KeyCount == k) ? i : last;
            EXPECT_EQ(ini.ReadInteger(Section, "K" + QByteArray::number(k), -1), last);
        }

        // A temporary file the writer could not rename may stay beside the settings file (killed
        // between its naming and the rename, or where the file system lacks unnamed temporary
        // files); it is hidden and never the settings file itself.
        for (const QString& entry : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden)) {
            if (entry != QStringLiteral("settings.ini")) {
                EXPECT_TRUE(entry.startsWith(QStringLiteral(".settings.ini."))) << entry.toStdString();
            }
        }
        minimumHeld = std::min(minimumHeld, held);
        maximumHeld = std::max(maximumHeld, held);
    }
    std::cout << "writes complete when killed: " << minimumHeld << " to " << maximumHeld << "\n";
    EXPECT_GT(maximumHeld, 0) << "no trial let the writer finish a write: the storm never ran";
}
