#include "chart/ChartPicture.h"

#include "data/FileReplace.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QPdfWriter>
#include <QSaveFile>
#include <qcustomplot.h>

namespace {

bool IsPdf(const QString& file)
{
    return QFileInfo(file).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0;
}

bool Render(QCustomPlot& plot, bool pdf, QIODevice& device, int width, int height)
{
    if (!pdf) {
        const QImage image = plot.toPixmap(width, height).toImage();
        QImageWriter writer(&device, "png");
        // A middle compression level: about the size of the default, in two thirds of the time
        // (a chart is mostly white).
        writer.setQuality(50);
        return writer.write(image);
    }
    QPdfWriter writer(&device);
    writer.setCreator(QStringLiteral("Vornmeter"));
    writer.setTitle(QStringLiteral("Vorn meter Graph"));
    writer.setPageSize(QPageSize(QSizeF(width, height), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    QCPPainter painter(&writer);
    if (!painter.isActive())
        return false;
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    plot.toPainter(&painter, width, height);
    return painter.end();
}

} // namespace

bool IsChartPictureName(const QString& file)
{
    const QString suffix = QFileInfo(file).suffix();
    return suffix.compare(QLatin1String("png"), Qt::CaseInsensitive) == 0 || IsPdf(file);
}

QString PictureFailureText(TPictureFailure failure)
{
    switch (failure) {
    case TPictureFailure::None:
        return {};
    case TPictureFailure::WrongName:
        return QStringLiteral("give the picture's name ending in .png or .pdf");
    case TPictureFailure::NoFolder:
        return QStringLiteral("the folder does not exist");
    case TPictureFailure::CannotCreate:
        return QStringLiteral("the file cannot be created there (permission, or a read-only disk)");
    case TPictureFailure::CannotWrite:
        return QStringLiteral("the picture could not be written (is the disk full?)");
    }
    return {};
}

QString PictureFailureTextJapanese(TPictureFailure failure)
{
    switch (failure) {
    case TPictureFailure::None:
        return {};
    case TPictureFailure::WrongName:
        return QStringLiteral("ファイル名は .png か .pdf で終えてください");
    case TPictureFailure::NoFolder:
        return QStringLiteral("フォルダがありません");
    case TPictureFailure::CannotCreate:
        return QStringLiteral("ファイルを作れません (書き込みの権限がないか、読み取り専用のディスクです)");
    case TPictureFailure::CannotWrite:
        return QStringLiteral("書き込めませんでした (ディスクがいっぱいかもしれません)");
    }
    return {};
}

TPictureFailure SaveChartPicture(QCustomPlot& plot, const QString& file, int width, int height)
{
    if (!IsChartPictureName(file))
        return TPictureFailure::WrongName;
    if (!QFileInfo(QFileInfo(file).absolutePath()).isDir())
        return TPictureFailure::NoFolder;
    QSaveFile output(file);
    if (!output.open(QIODevice::WriteOnly))
        return TPictureFailure::CannotCreate;
    if (!Render(plot, IsPdf(file), output, width, height)) {
        output.cancelWriting();
        return TPictureFailure::CannotWrite;
    }
    if (!CommitWhole(output))
        return TPictureFailure::CannotWrite;
    return TPictureFailure::None;
}
