// The error box (at most one open) and the event guard that feeds it.
#include "data/Errors.h"
#include "logger/EventGuard.h"
#include "support/WidgetTestSupport.h"

#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

TEST(ErrorBox, MessagesWhileABoxIsOpenAreDropped)
{
    QStringList shown;
    std::vector<bool> openInside;
    SetErrorPresenter([&](const QString& message) {
        shown << message;
        openInside.push_back(ErrorBoxOpen());
        // A timer tick failing while the box is open: no second box on top.
        ShowError("second " + message);
    });
    EXPECT_FALSE(ErrorBoxOpen());
    ShowError("first");
    ShowError("again");
    SetErrorPresenter({});
    EXPECT_EQ(shown, QStringList({"first", "again"}));
    EXPECT_EQ(openInside, (std::vector<bool>{true, true}));
    EXPECT_FALSE(ErrorBoxOpen());
}

TEST(ErrorBox, PresenterThatFailsLeavesNoBoxMarkedOpen)
{
    SetErrorPresenter([](const QString&) { throw std::runtime_error("no memory"); });
    EXPECT_THROW(ShowError("x"), std::runtime_error);
    EXPECT_FALSE(ErrorBoxOpen());
    RunGuarded([] { throw EVornError("y"); }); // the guard swallows a failing box too
    EXPECT_FALSE(ErrorBoxOpen());
    SetErrorPresenter({});
}

TEST(ErrorBox, RealBoxIsOneModalCriticalBoxWithTheProgramsTitle)
{
    int boxesSeen = -1;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        ShowError("while open"); // must not open another box inside this one
        boxesSeen = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            boxesSeen += qobject_cast<QMessageBox*>(w) != nullptr && w->isVisible();
        box->accept();
    });
    // Should the box not close, this ends it so that the test fails instead of hanging.
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    safety.start(5000);

    ShowError("ポートを開けません");
    EXPECT_TRUE(safety.isActive()) << "the box was not closed by the test";
    EXPECT_EQ(title, QString("Vornmeter"));
    EXPECT_EQ(text, QString("ポートを開けません"));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(boxesSeen, 1);
    EXPECT_FALSE(ErrorBoxOpen());
}

TEST(EventGuard, EveryErrorIsShownAndNothingEscapes)
{
    struct TCase {
        const char* Name;
        std::function<void()> Work;
        QStringList Shown;
    };
    const TCase cases[] = {
        {"nothing thrown", [] {}, {}},
        {"our error", [] { throw EInOutError("ファイルに書けません", 13); }, {"ファイルに書けません"}},
        {"standard exception", [] { throw std::runtime_error("broken"); }, {"broken"}},
    };
    for (const TCase& c : cases) {
        TErrorRecorder errors;
        RunGuarded(c.Work);
        EXPECT_EQ(errors.Messages, c.Shown) << c.Name;
    }
    TErrorRecorder errors;
    RunGuarded([] { throw 42; });
    RunGuarded(std::function<void()>()); // an empty handler is an error too, not a crash
    ASSERT_EQ(errors.Messages.size(), 2);
    EXPECT_FALSE(errors.Messages[0].isEmpty());
}
