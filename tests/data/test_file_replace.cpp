// Replacing a file whole: on a full disk nothing of the new content takes the old one's place,
// and nothing is left beside it; with room, the new content is in place.
#include "data/FileReplace.h"
#include "support/Files.h"
#include "support/FullFileSystem.h"
#include "support/Printers.h"

#include <QDir>
#include <QSaveFile>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The two writers of whole files: the program's own, and QSaveFile committed by CommitWhole.
struct TWriter {
    const char* Name;
    std::function<bool(const QString& path, const QByteArray& content)> Write; // true: in place
};

const TWriter Writers[] = {
    {"FileReplacement",
     [](const QString& path, const QByteArray& content) {
         TFileReplacement file;
         return file.Create(QFile::encodeName(path), QFile::exists(path)) == 0 && file.Write(content) == 0
                && file.Commit() == 0;
     }},
    // Less than QSaveFile's buffer: the bytes reach the file only at the flush before the rename.
    {"SaveFileCommittedWhole",
     [](const QString& path, const QByteArray& content) {
         QSaveFile file(path);
         return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && CommitWhole(file);
     }},
};

QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

TEST(FileReplace, AFullDiskNeverReplacesTheOldFileAndRoomDoes)
{
    for (const TWriter& writer : Writers) {
        SCOPED_TRACE(writer.Name);
        QTemporaryDir temporary;
        const QString dir = temporary.filePath("full");
        ASSERT_TRUE(QDir().mkpath(dir));
        TFullFileSystem disk;
        if (const std::string why = disk.Mount(dir); !why.empty())
            GTEST_SKIP() << why;
        const QString path = dir + "/ch1.txt";
        WriteWholeFile(path, "old\r\n");
        ASSERT_EQ(disk.FillUp(), "");

        EXPECT_FALSE(writer.Write(path, QByteArray(4000, 'n')));
        EXPECT_EQ(ReadWholeFile(path), "old\r\n");
        EXPECT_EQ(Entries(dir), QStringList({"ch1.txt", "filler"})) << "nothing left beside it";

        disk.Free();
        EXPECT_TRUE(writer.Write(path, "new\r\n"));
        EXPECT_EQ(ReadWholeFile(path), "new\r\n");
        EXPECT_EQ(Entries(dir), QStringList({"ch1.txt"}));
    }
}

TEST(FileReplace, AFailedReplacementSaysWhyAndTheRenameIsToldApart)
{
    QTemporaryDir temporary;
    // A folder in the target's place: everything up to the rename succeeds, the rename fails.
    const QByteArray target = QFile::encodeName(temporary.filePath("taken"));
    ASSERT_TRUE(QDir(temporary.path()).mkdir("taken"));
    ASSERT_TRUE(QDir(temporary.filePath("taken")).mkdir("inside"));
    TFileReplacement file;
    ASSERT_EQ(file.Create(target, true), 0);
    ASSERT_EQ(file.Write("x"), 0);
    const int error = file.Commit();
    EXPECT_TRUE(error == EISDIR || error == ENOTEMPTY || error == EEXIST) << error;
    EXPECT_TRUE(file.RenameFailed());
    EXPECT_EQ(Entries(temporary.path()), QStringList({"taken"}));
    // A folder that does not exist cannot take the new file.
    TFileReplacement missing;
    EXPECT_EQ(missing.Create(QFile::encodeName(temporary.filePath("no/such")), false), ENOENT);
    EXPECT_FALSE(missing.RenameFailed());
}
