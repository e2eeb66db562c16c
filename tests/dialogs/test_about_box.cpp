// The About box: its texts and places, the picture that a click toggles between scaled and
// cropped, and the ways it closes.
#include "device/Const.h"
#include "dialogs/AboutBox.h"
#include "dialogs/Artwork.h"
#include "support/Printers.h"
#include "widgets/ErrorBox.h"
#include "widgets/Fonts.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Both events are delivered straight to the widget by sendEvent, so its handlers have finished
// when this returns and the caller can check the result without running an event loop.
void Click(QWidget* widget)
{
    // Integer halves: a frame of 57 x 57 is clicked at (28, 28).
    const QPointF at(widget->width() / 2, widget->height() / 2);
    const QPointF global = widget->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    // A release reports the buttons still held afterwards, hence NoButton beside the LeftButton
    // that caused it.
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Shows the box modally, runs action while it is open (it must close the box) and gives the
// modal result.
int RunModal(TAboutBox& box, const std::function<void()>& action)
{
    bool ran = false;
    // Queued before exec() because exec() blocks: the timer fires inside the dialog's own event
    // loop, when the box is already open.
    QTimer::singleShot(0, &box, [&] {
        ran = true;
        action();
        // Rejecting a box that the action left open ends exec(), so the mistake shows up as a
        // failed test and not as a hung one.
        if (box.isVisible()) {
            ADD_FAILURE() << "the box is still open";
            box.reject();
        }
    });
    const int result = box.exec();
    // Fails if the box closed before the timer fired, in which case the action tested nothing.
    EXPECT_TRUE(ran);
    EXPECT_FALSE(box.isVisible());
    return result;
}

// The picture as the frame shows it now.
QImage Shown(QLabel* picture)
{
    // QImage equality takes the format into account, so images are brought to one format before
    // they are compared.
    return picture->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Whether two colours differ by at most a few steps in each channel (scaling blends neighbours).
bool Near(QRgb a, QRgb b)
{
    // Applies to each channel separately: 100 against 106 passes, 100 against 107 does not. Alpha
    // is not compared.
    constexpr int Tolerance = 6;
    return std::abs(qRed(a) - qRed(b)) <= Tolerance && std::abs(qGreen(a) - qGreen(b)) <= Tolerance
           && std::abs(qBlue(a) - qBlue(b)) <= Tolerance;
}

} // namespace

TEST(AboutBox, ShowsNameVersionCreditsAndPicturesWhereDesigned)
{
    // Comes before the box is built, since the extents of the labels checked below depend on the
    // fonts in use.
    InstallFontSubstitutions();
    TAboutBox box;
    EXPECT_EQ(box.ProductName->text(), QString("Vorn meter"));
    EXPECT_EQ(box.Version->text(), QString("Version 0.05"));
    // The caption depends on DebugMode, so the expectation follows the same constant and holds for
    // either value.
    EXPECT_EQ(box.BitBtn1->text(), DebugMode ? QString("デバッグ中") : QString("OK"));
    EXPECT_FALSE(box.windowTitle().isEmpty());

    EXPECT_EQ(box.size(), QSize(217, 136));
    EXPECT_EQ(box.minimumSize(), box.maximumSize()) << "a fixed-size dialog frame";
    EXPECT_TRUE(box.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(box.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(box.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

    EXPECT_EQ(box.Panel1->geometry(), QRect(8, 8, 201, 89));
    EXPECT_EQ(box.Panel1->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(box.BitBtn1->geometry(), QRect(64, 104, 89, 25));
    EXPECT_EQ(box.BitBtn1->parentWidget(), &box);
    EXPECT_TRUE(box.BitBtn1->isDefault());
    EXPECT_FALSE(box.BitBtn1->icon().isNull());
    // Geometry is relative to the parent, so the parent is checked first: Image1 at (8, 8) in a
    // panel at (8, 8) lies at (16, 16) in the box.
    for (QWidget* inPanel : {static_cast<QWidget*>(box.Image1), static_cast<QWidget*>(box.ProgramIcon),
                             static_cast<QWidget*>(box.ProductName), static_cast<QWidget*>(box.Version)})
        EXPECT_EQ(inPanel->parentWidget(), box.Panel1) << inPanel->objectName().toStdString();
    EXPECT_EQ(box.Image1->geometry(), QRect(8, 8, 41, 41));
    EXPECT_EQ(box.Image1->pixmap().size(), QSize(32, 32));
    EXPECT_EQ(box.ProgramIcon->geometry(), QRect(136, 8, 57, 57));
    // The label holds the picture at its full 100 pixels, although its frame is only 57 wide;
    // fitting it is left to the display.
    EXPECT_EQ(box.ProgramIcon->pixmap().size(), QSize(100, 100));
    EXPECT_EQ(box.ProductName->pos(), QPoint(62, 8));
    EXPECT_EQ(box.Version->pos(), QPoint(62, 24));

    // The credits: role and name at top 56, contact and address at top 70, all shown whole:
    // none runs into the large picture or out of the panel.
    const QPoint credits[] = {{16, 56}, {64, 56}, {16, 70}, {64, 70}};
    for (int i = 0; i < 4; ++i) {
        // The labels are found by object name, Label1 to Label4, while the index runs from 0.
        auto* label = box.Panel1->findChild<QLabel*>(QString("Label%1").arg(i + 1));
        ASSERT_NE(label, nullptr) << i + 1;
        EXPECT_EQ(label->pos(), credits[i]);
        EXPECT_FALSE(label->text().isEmpty());
        EXPECT_FALSE(label->geometry().intersects(box.ProgramIcon->geometry())) << label->text().toStdString();
        EXPECT_TRUE(box.Panel1->contentsRect().contains(label->geometry())) << label->text().toStdString();
    }
}

// The texts are overwritten first, so the expected ones can only come from the explicit FormCreate
// call and not from the constructor.
TEST(AboutBox, FormCreateSetsTheTextsWhateverTheDesignHolds)
{
    TAboutBox box;
    box.ProductName->setText("Product Name");
    box.Version->setText("Version");
    box.FormCreate();
    EXPECT_EQ(box.ProductName->text(), QString("Vorn meter"));
    EXPECT_EQ(box.Version->text(), QString("Version 0.05"));
}

TEST(AboutBox, AClickTogglesThePictureBetweenScaledAndCropped)
{
    TAboutBox box;
    const QImage picture = ProgramPicture().convertToFormat(QImage::Format_ARGB32);
    // Centred: the 43 pixels that do not fit are cut off about evenly on both sides.
    const auto isMiddle = [&](const QImage& shown) {
        // 100 - 57 = 43 is odd, so one side loses 21 pixels and the other 22. Either rounding is
        // accepted.
        return shown == picture.copy(21, 21, 57, 57) || shown == picture.copy(22, 22, 57, 57);
    };
    ASSERT_TRUE(box.Stretched()) << "scaled at start";
    // Kept as the reference for the last check, after two clicks.
    const QImage scaled = Shown(box.ProgramIcon);
    // Shows that the two states look different, without which the check after the click would
    // prove nothing.
    EXPECT_FALSE(isMiddle(scaled));
    EXPECT_TRUE(Near(scaled.pixel(1, 1), picture.pixel(1, 1))) << "the picture's corner is in the frame's corner";

    Click(box.ProgramIcon);
    EXPECT_FALSE(box.Stretched());
    EXPECT_TRUE(isMiddle(Shown(box.ProgramIcon))) << "own size, centred: only the middle shows";

    // The state lasts across openings.
    RunModal(box, [&] { box.BitBtn1->click(); });
    EXPECT_FALSE(box.Stretched());

    Click(box.ProgramIcon);
    EXPECT_TRUE(box.Stretched());
    // Exact equality, with no tolerance: toggling back must reproduce the first rendering pixel
    // for pixel.
    EXPECT_EQ(Shown(box.ProgramIcon), scaled);
}

TEST(AboutBox, ClosesWithOkByButtonAndEnterAndWithCancelByTitleBar)
{
    // Any error message shown while the box opens or closes fails the test.
    SetErrorPresenter([](const QString& message) { ADD_FAILURE() << message.toStdString(); });
    TAboutBox box;
    EXPECT_EQ(RunModal(box, [&] { box.BitBtn1->click(); }), QDialog::Accepted);
    EXPECT_EQ(RunModal(box,
                       [&] {
                           // The key goes to the box and not to the button: QDialog answers Return
                           // by clicking its default button, which gives Accepted.
                           QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                           QApplication::sendEvent(&box, &press);
                       }),
              QDialog::Accepted);
    EXPECT_EQ(RunModal(box, [&] { box.close(); }), QDialog::Rejected);
    // Takes the lambda out again, so that it does not stay installed for tests that run later in
    // the same process.
    SetErrorPresenter({});
}

TEST(AboutBox, KeepsItsPlaceBetweenOpenings)
{
    TAboutBox box;
    RunModal(box, [&] {
        // The move is relative to wherever the box was first placed, so no screen position is
        // assumed.
        box.move(box.pos() + QPoint(30, 20));
        box.BitBtn1->click();
    });
    const QPoint moved = box.pos();
    RunModal(box, [&] {
        // Checked while the box is open, because a placement done on showing would be visible only
        // then.
        EXPECT_EQ(box.pos(), moved);
        box.BitBtn1->click();
    });
}
