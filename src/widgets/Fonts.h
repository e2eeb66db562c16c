#pragma once
// The windows ask for the family "ＭＳ Ｐゴシック" at 12 pixels. It is not found on Linux, so it is
// mapped to the metric-compatible IPA P Gothic (Debian fonts-ipafont-gothic), which keeps every
// text the size the windows were laid out for.
void InstallFontSubstitutions();
