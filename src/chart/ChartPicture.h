#pragma once
// Saving a chart as a picture file: PNG, or PDF by the name's extension (the plotting library
// offers no SVG). Shared by the chart window's save command and the chart command.

#include <QString>

class QCustomPlot;

// Whether a file name asks for a format that can be saved (".png" or ".pdf", any case).
bool IsChartPictureName(const QString& file);

// Why a picture could not be saved.
enum class TPictureFailure {
    None,
    WrongName,    // neither ".png" nor ".pdf"
    NoFolder,     // the folder to save into does not exist
    CannotCreate, // the file cannot be made there (no permission, a read-only disk)
    CannotWrite,  // writing it failed (a full disk)
};

// The reason in the command's language (English, for standard error) and in the window's
// (Japanese). Empty for None.
QString PictureFailureText(TPictureFailure failure);
QString PictureFailureTextJapanese(TPictureFailure failure);

// Renders the plot at width x height pixels (points for PDF) into `file`, through a temporary
// file beside it renamed over it once complete: a reader never sees half a picture, and a
// failure leaves no file (an older file of that name stays as it was).
TPictureFailure SaveChartPicture(QCustomPlot& plot, const QString& file, int width, int height);
