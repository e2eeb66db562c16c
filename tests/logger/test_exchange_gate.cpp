// The exchange gate's rules, played without a window or an instrument: each case is a little
// script of what happens while exchanges wait, and the order in which the work then ran.
#include "logger/ExchangeGate.h"

#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// Script words:
//   [ ... ]  an exchange: a wait, with the words inside happening during it
//   tick     a measurement falls due        mode  the output mode changes
//   about    the About command              export  the export command
//   loop     the event loop runs the work handed to Later (as a wait's event pass does)
//   throw    the wait ends with an error    |     a mark in the record
// The record: "measure", "mode", "about", "export" where the work ran, "error" where an error
// ended a piece of work, "|" for the marks.
class TGateRig {
public:
    bool ApplyFails = false;
    std::string MeasureWait; // the words of the wait inside the first measurement (switching)
    std::vector<std::string> Ran;

    void Play(const std::string& script)
    {
        std::istringstream in(script);
        std::string word;
        while (in >> word)
            FWords.push_back(word);
        // Each word at the top is an event of its own: an error ends only that one.
        size_t at = 0;
        while (at < FWords.size())
            Guarded([&] { RunWord(at); });
        RunLoop(); // control returns to the event loop at the end
    }
    const TExchangeGate& Gate() const { return FGate; }

private:
    std::vector<std::string> FWords;
    std::deque<std::function<void()>> FLoop; // the work handed to Later, in order
    std::function<void()> FWaitBody;         // what happens during the next wait

    TExchangeGate FGate{{
        [this](int) {
            auto body = std::exchange(FWaitBody, {});
            if (body)
                body();
        },
        [this](std::function<void()> work) { FLoop.push_back(std::move(work)); },
        [this] {
            Ran.push_back("mode");
            if (ApplyFails)
                throw std::runtime_error("write failed");
        },
        [this] {
            Ran.push_back("measure");
            if (!MeasureWait.empty())
                Exchange(std::exchange(MeasureWait, {}));
        },
    }};

    // As the window's entry points do: an error ends the work and is reported.
    void Guarded(const std::function<void()>& work)
    {
        try {
            work();
        } catch (const std::exception&) {
            Ran.push_back("error");
        }
    }
    void RunLoop()
    {
        while (!FLoop.empty()) {
            auto work = std::move(FLoop.front());
            FLoop.pop_front();
            Guarded(work);
        }
    }
    void Exchange(const std::string& words)
    {
        std::istringstream in(words);
        std::vector<std::string> list;
        std::string word;
        while (in >> word)
            list.push_back(word);
        const auto saved = std::exchange(FWords, list);
        size_t at = 0;
        RunWords(at);
        FWords = saved;
    }
    // Runs words from at up to the closing bracket of the current level (or the end).
    void RunWords(size_t& at)
    {
        while (at < FWords.size() && FWords[at] != "]")
            RunWord(at);
        ++at;
    }
    void RunWord(size_t& at)
    {
        const std::string word = FWords[at++];
        if (word == "[") {
            const size_t body = at;
            SkipToClose(at);
            FWaitBody = [this, body] {
                size_t inside = body;
                RunWords(inside);
            };
            FGate.Wait(1);
        } else if (word == "tick") {
            if (!FGate.PutOffMeasurement())
                Ran.push_back("measure");
        } else if (word == "mode") {
            if (!FGate.PutOffOutputMode())
                Ran.push_back("mode");
        } else if (word == "about" || word == "export") {
            if (!FGate.PutOff([this, word] { Ran.push_back(word); }))
                Ran.push_back(word);
        } else if (word == "loop") {
            RunLoop();
        } else if (word == "throw") {
            throw std::runtime_error("wait failed");
        } else if (word == "|") {
            Ran.push_back("|");
        } else {
            ADD_FAILURE() << "unknown script word " << word;
        }
    }
    void SkipToClose(size_t& at)
    {
        for (int depth = 1; at < FWords.size() && depth > 0; ++at)
            depth += FWords[at] == "[" ? 1 : FWords[at] == "]" ? -1 : 0;
    }
};

std::string Joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

} // namespace

TEST(ExchangeGate, Table)
{
    struct Case {
        const char* What;
        const char* Script;
        std::string Ran;
        bool ApplyFails = false;
        std::string MeasureWait = {};
    };
    const Case cases[] = {
        {"an open gate puts nothing off", "tick mode about", "measure mode about"},
        {"a wait with nothing due asks for no run", "[ ] |", "|"},
        {"ticks during a wait make one measurement, run from the event loop", "[ tick tick ] | loop", "| measure"},
        {"output mode first, then the measurement, then the commands in order", "[ export tick about mode ]",
         "mode measure export about"},
        {"nested waits: the work waits for the outermost", "[ [ tick mode ] | loop | ]", "| | mode measure"},
        {"a run inside the next exchange's wait leaves the work for its end", "[ tick ] [ loop | ]", "| measure"},
        {"a tick during the pending measurement's own wait is measured after it", "[ tick ]", "measure measure", false,
         "[ tick ]"},
        {"an error in the output mode keeps the measurement and the commands behind it; it ends the run",
         "[ mode tick about ] loop | tick", "mode measure error about | measure", true},
        {"a wait that ends with an error opens the gate and still runs the work", "[ mode throw ] | tick",
         "error | measure mode"},
    };
    for (const Case& c : cases) {
        TGateRig rig;
        rig.ApplyFails = c.ApplyFails;
        rig.MeasureWait = c.MeasureWait;
        rig.Play(c.Script);
        EXPECT_EQ(Joined(rig.Ran), c.Ran) << c.What << ": " << c.Script;
        EXPECT_FALSE(rig.Gate().Closed()) << c.What;
        EXPECT_FALSE(rig.Gate().Pending()) << c.What;
    }
}

TEST(ExchangeGate, StatusReplyDuringAPendingModeChangeSeesIt)
{
    // A status reply read while the changed mode waits must not turn the switch box back.
    TExchangeGate gate({[&gate](int) { EXPECT_TRUE(gate.PutOffOutputMode()); }, [](auto) {}, [] {}, [] {}});
    EXPECT_FALSE(gate.OutputModePending());
    gate.Wait(1);
    EXPECT_TRUE(gate.OutputModePending());
    EXPECT_TRUE(gate.Pending());
}
