#include "dialogs/Artwork.h"

#include <QApplication>
#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>
#include <cmath>
#include <numbers>

namespace {

#include "resources/ProgramIcon.xpm"

constexpr int PictureSize = 100;

// The large thermometer of the picture, in picture pixels: a glass tube with a round top above a
// bulb, red liquid risen two thirds of the way, and a scale to the right of the tube.
void DrawThermometer(QPainter& painter)
{
    const QColor outline(40, 40, 60);
    const QColor glass(250, 250, 255);
    const QColor red(225, 20, 20);
    const QColor darkRed(140, 0, 0);

    const QRectF tube(43, 12, 14, 64);
    const QPointF bulbCentre(50, 78);
    constexpr double bulbRadius = 11;

    // Glass: tube and bulb as one outline.
    QPainterPath shape;
    shape.addRoundedRect(tube, 7, 7);
    shape.addEllipse(bulbCentre, bulbRadius, bulbRadius);
    shape = shape.simplified();
    QLinearGradient glassShade(tube.left(), 0, tube.right(), 0);
    glassShade.setColorAt(0, glass);
    glassShade.setColorAt(1, QColor(190, 195, 210));
    painter.setPen(QPen(outline, 2));
    painter.setBrush(glassShade);
    painter.drawPath(shape);

    // The liquid: a column in the tube and the filled bulb.
    QRadialGradient bulbShade(bulbCentre - QPointF(4, 4), bulbRadius + 4);
    bulbShade.setColorAt(0, QColor(255, 120, 110));
    bulbShade.setColorAt(0.5, red);
    bulbShade.setColorAt(1, darkRed);
    painter.setPen(Qt::NoPen);
    painter.setBrush(red);
    painter.drawRoundedRect(QRectF(47, 34, 6, 46), 3, 3);
    painter.setBrush(bulbShade);
    painter.drawEllipse(bulbCentre, bulbRadius - 2.5, bulbRadius - 2.5);

    // Reflection along the tube's left side.
    painter.setBrush(QColor(255, 255, 255, 200));
    painter.drawRoundedRect(QRectF(45, 16, 2, 50), 1, 1);

    // Scale: a long mark every 10 pixels, a short one between.
    painter.setPen(QPen(outline, 1.5));
    for (int i = 0; i <= 10; ++i) {
        const double y = 20 + i * 5;
        const double length = i % 2 == 0 ? 8 : 4.5;
        painter.drawLine(QPointF(60, y), QPointF(60 + length, y));
    }
}

// The sun in the upper left corner, with its rays.
void DrawSun(QPainter& painter)
{
    const QPointF centre(18, 18);
    painter.setPen(QPen(QColor(255, 200, 0), 2.5, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 8; ++i) {
        const double angle = i * std::numbers::pi / 4;
        const QPointF direction(std::cos(angle), std::sin(angle));
        painter.drawLine(centre + direction * 11, centre + direction * 15);
    }
    QRadialGradient shade(centre - QPointF(2, 2), 9);
    shade.setColorAt(0, QColor(255, 250, 170));
    shade.setColorAt(1, QColor(255, 190, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    painter.drawEllipse(centre, 8, 8);
}

// Two green hills along the bottom edge.
void DrawHills(QPainter& painter)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(60, 150, 70));
    painter.drawEllipse(QPointF(18, 112), 50, 24);
    painter.setBrush(QColor(40, 120, 55));
    painter.drawEllipse(QPointF(90, 116), 48, 26);
}

} // namespace

QImage ProgramIconImage()
{
    return QImage(ProgramIcon_xpm).convertToFormat(QImage::Format_ARGB32);
}

QImage ProgramPicture()
{
    QImage picture(PictureSize, PictureSize, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, PictureSize);
    sky.setColorAt(0, QColor(30, 90, 170));
    sky.setColorAt(1, QColor(160, 210, 245));
    painter.fillRect(picture.rect(), sky);

    DrawSun(painter);
    DrawHills(painter);
    DrawThermometer(painter);
    painter.end();
    return picture;
}

void InstallProgramIcon()
{
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(ProgramIconImage())));
}
