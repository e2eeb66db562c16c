#pragma once
// Saving a chart as a picture file: PNG, or PDF by the name's extension (the plotting library
// offers no SVG). Shared by the chart window's save command and the chart command.

#include <QString>

class QCustomPlot;

// Whether a file name asks for a format that can be saved (".png" or ".pdf", any case).
bool IsChartPictureName(const QString& file);

// Renders the plot at width x height pixels (points for PDF) into `file`, through a temporary
// file beside it renamed over it once complete: a reader never sees half a picture, and a
// failure leaves no file (an older file of that name stays as it was). Returns the empty text
// on success, or why it failed.
QString SaveChartPicture(QCustomPlot& plot, const QString& file, int width, int height);
