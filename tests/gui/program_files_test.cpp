// Where the program finds its icons: beside itself in a build tree, in ../share/postrake when
// installed from the package.
#include "app/program_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <vector>

namespace {

TEST(ProgramFiles, IconsBesideTheProgramOrInItsDataFolder) {
    const struct {
        const char* name;
        const char* program;             // the program's folder, relative to the root
        std::vector<const char*> icons;  // where gmail_icon.png lies
        const char* expected;            // relative to the root
    } cases[] = {
        {"build tree", "build", {"build/gmail_icon.png"}, "build"},
        {"installed", "usr/bin", {"usr/share/postrake/gmail_icon.png"}, "usr/share/postrake"},
        {"both: beside wins",
         "usr/bin",
         {"usr/bin/gmail_icon.png", "usr/share/postrake/gmail_icon.png"},
         "usr/bin"},
        {"none: the program's folder", "usr/bin", {}, "usr/bin"},
        {"another program's data folder does not count",
         "usr/bin",
         {"usr/share/other/gmail_icon.png"},
         "usr/bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const QDir base(root.path());
        for (const char* icon : c.icons) {
            const QString path = base.filePath(QString::fromUtf8(icon));
            ASSERT_TRUE(base.mkpath(QFileInfo(path).path()));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        const QString program_dir = base.filePath(QString::fromUtf8(c.program));
        ASSERT_TRUE(base.mkpath(program_dir));
        EXPECT_EQ(program_files_dir(program_dir), base.filePath(QString::fromUtf8(c.expected)));
    }
}

}  // namespace
