#pragma once
// The program's artwork, all of it our own and built into the program, so that no image file can
// be missing at run time:
// - the program icon, a thermometer of 32 x 32 pixels in 16 colours: hand-drawn pixel art in
//   resources/ProgramIcon.xpm (an XPM image is also C source, so it is compiled in as it is);
//   resources/vornmeter.png, the menu entry's icon, is made from it by resources/xpm_to_png.py;
// - the About box's large picture of 100 x 100 pixels: drawn by code here (ProgramPicture).

#include <QImage>

// The program icon, 32 x 32 pixels, transparent around the thermometer. Also the About box's
// small picture, the windows' icon and the notification area's icon.
QImage ProgramIconImage();

// The About box's large picture, 100 x 100 pixels: the thermometer under a sunny sky. Its middle
// 57 x 57 pixels show the thermometer on their own (the About box shows that part when the
// picture is not scaled to its frame).
QImage ProgramPicture();

// Makes the program icon the application's icon (QApplication::setWindowIcon): every window's
// title bar and the notification area icon take it from there. Call it once at start, after the
// QApplication exists and before the main window's start-up creates the tray icon.
void InstallProgramIcon();
