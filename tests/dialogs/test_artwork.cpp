// The program's artwork: the icon as a 16-colour picture of 32 x 32 pixels, the About box's
// picture, and the icon installed for every window.
#include "dialogs/Artwork.h"
#include "support/Printers.h"

#include <QApplication>
#include <QIcon>
#include <QSet>
#include <gtest/gtest.h>

TEST(Artwork, ProgramIconIsA32PixelPictureInAtMost16Colours)
{
    // The colours are counted from the pixels, since the image format alone would not tell how
    // many are used.
    const QImage icon = ProgramIconImage();
    ASSERT_EQ(icon.size(), QSize(32, 32));
    QSet<QRgb> colours;
    int transparent = 0;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) {
            const QRgb pixel = icon.pixel(x, y);
            // Fully transparent pixels are counted apart, so that they do not use up one of the 16
            // colours.
            if (qAlpha(pixel) == 0)
                ++transparent;
            else
                colours.insert(pixel);
        }
    EXPECT_LE(colours.size(), 16);
    EXPECT_GE(colours.size(), 4) << "a picture, not a blot";
    EXPECT_GT(transparent, 0) << "transparent around the thermometer";
    EXPECT_LT(transparent, 32 * 32 / 2 + 32 * 16);
}

TEST(Artwork, MenuEntryIconIsTheProgramIcon)
{
    // src/resources/vornmeter.png is made from the XPM by xpm_to_png.py: both must agree.
    const QImage png(QStringLiteral(VORN_TEST_SOURCE_DIR "/../src/resources/vornmeter.png"));
    // The path is built from a compile-time directory, so the working directory does not matter; a
    // file that cannot be loaded gives a null image and ends the test here.
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.convertToFormat(QImage::Format_ARGB32), ProgramIconImage().convertToFormat(QImage::Format_ARGB32))
        << "run src/resources/xpm_to_png.py after editing ProgramIcon.xpm";
}

TEST(Artwork, PictureIs100PixelsSquareAndNotBlank)
{
    const QImage picture = ProgramPicture();
    ASSERT_EQ(picture.size(), QSize(100, 100));
    // Compares a point near the lower left corner with the centre: a picture of one flat colour
    // would fail.
    EXPECT_NE(picture.pixel(5, 95), picture.pixel(50, 50));
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 255) << "opaque: it fills its frame";
}

TEST(Artwork, InstallingMakesTheIconTheApplicationsIcon)
{
    // Changes the window icon of the whole application, which outlasts this test.
    InstallProgramIcon();
    const QIcon icon = QApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    // Asked for at its own 32 pixels, the icon needs no scaling, so an exact comparison is
    // possible.
    EXPECT_EQ(icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32),
              ProgramIconImage().convertToFormat(QImage::Format_ARGB32));
}
