#pragma once
// The windows ask for the family "ＭＳ Ｐゴシック" at 12 pixels. It is not found on Linux, so it is
// mapped to the metric-compatible IPA P Gothic (Debian fonts-ipafont-gothic), which keeps every
// text the size the windows were laid out for.
#include <QFont>

void InstallFontSubstitutions();

// The font every window of the program is laid out for: "ＭＳ Ｐゴシック", 12 pixels high.
QFont DesignFont(int pixelSize = 12);
