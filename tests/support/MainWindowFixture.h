#pragma once
// MainWindowTest: drives the real main window offscreen: a temporary program folder (settings
// file and log), the simulated instrument on a pseudo-terminal behind COM1 (when a test starts
// it), and a recorder in place of the error box. For test programs linked with the windows
// (vorn_ui); tests of the main window's commands derive their fixtures from it.

#include "VornSimulator.h"
#include "data/MeasurementLog.h"
#include "logger/EventGuard.h"
#include "support/Files.h"
#include "support/Printers.h"
#include "support/WaitUntil.h"
#include "widgets/ErrorBox.h"
#include "window/Form1.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

class MainWindowTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    std::unique_ptr<TVornSimulator> Sim;
    std::unique_ptr<TForm1> Form;
    QStringList Errors;
    QStringList OpenedDocuments;
    QString OpenFailure; // why opening a document fails; empty: it opens

    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        SetErrorPresenter([this](const QString& message) { Errors << message; });
    }
    void TearDown() override
    {
        Form.reset();
        Sim.reset();
        SetErrorPresenter({});
    }

    QString SettingsPath() const { return Dir.filePath("vornmeter.ini"); }
    QString Path(const QString& name) const { return Dir.filePath(name); }

    QByteArray Settings() const { return ReadWholeFile(SettingsPath()); }
    QByteArray Log() const { return ReadWholeFile(LogFileName); }

    // A settings file with the [Vorn meter] lines given (CR LF added) and COM1 pointed at the
    // simulator (when one runs) or at a device that does not exist.
    void WriteSettings(const std::vector<QByteArray>& lines)
    {
        QByteArray text = "[Vorn meter]\r\n";
        for (const QByteArray& line : lines)
            text += line + "\r\n";
        text += "[Ports]\r\nCOM1="
                + (Sim ? QByteArray::fromStdString(Sim->SlavePath()) : QByteArray("/nonexistent/tty")) + "\r\n";
        WriteWholeFile(SettingsPath(), text);
    }

    void StartSimulator(TSimOptions options = {}) { Sim = std::make_unique<TVornSimulator>(options); }

    // Creates the window and runs its start-up, as the program's entry does.
    void Start()
    {
        Form = std::make_unique<TForm1>(TProgramPaths{SettingsPath(), Dir.path()});
        Form->OpenDocument = [this](const QString& path, const std::function<void(const QString&)>& failed) {
            OpenedDocuments << path;
            if (!OpenFailure.isEmpty())
                failed(OpenFailure);
        };
        RunGuarded([this] { Form->FormCreate(); });
    }

    // The commands on the wire, in order, without their CR ("" is the lone CR).
    std::vector<std::string> Sent() const
    {
        std::vector<std::string> texts;
        for (const auto& command : Sim->Commands())
            texts.push_back(command.Text);
        return texts;
    }
    // The simulator stamps a byte when its thread reads it, which on a loaded machine (or under
    // the sanitizers) can be a few milliseconds after the program wrote it; waits are checked
    // with that much slack.
    static constexpr double StampSlackMs = 8;
    // Milliseconds between the end of command i and the start of command i + 1.
    double GapAfter(size_t i) const
    {
        const auto commands = Sim->Commands();
        return std::chrono::duration<double, std::milli>(commands.at(i + 1).FirstByte - commands.at(i).End).count();
    }

    // The button, then the end of what it started: the first measurement's log line is synced on a
    // thread of its own, and the measurement goes on from there.
    void Online()
    {
        RunGuarded([this] { Form->BOnlineClick(); });
        Settle();
    }

    // 温度測定, and the measurement's end (its line on the disk, shown, switched, exported).
    void MeasureNow()
    {
        RunGuarded([this] { Form->BGetTempClick(); });
        Settle();
    }

    // Waits until no exchange with the instrument is under way (a measurement's line being synced
    // included), then for what it left for the event loop.
    void Settle()
    {
        EXPECT_TRUE(WaitUntil([this] { return !Form->Logger().Exchanging(); })) << "an exchange never ended";
        QCoreApplication::processEvents();
    }
};
