#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "cli/password_input.h"

namespace {

struct Case {
    const char* name;
    int mode;
    const char* problem;  // the refusal's key; empty when the file may be used
};

// Like ssh with a private key: a file that anyone but its owner may open is refused, since the
// password in it is no longer only the user's.
TEST(CliPasswordFile, OnlyAFileNoOneElseMayOpenIsUsed) {
    const Case cases[] = {
        {"owner_read_write", 0600, ""},
        {"owner_read_only", 0400, ""},
        {"group_may_read", 0640, "cli_pw_file_open"},
        {"others_may_read", 0604, "cli_pw_file_open"},
        {"group_may_write", 0620, "cli_pw_file_open"},
        {"others_may_write", 0602, "cli_pw_file_open"},
        {"everyone", 0666, "cli_pw_file_open"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("s3cret \"pass\\word\r\nsecond line\n");
        file.close();
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(c.mode)), 0);
        const std::optional<cli::PasswordFileProblem> problem = cli::password_file_problem(path);
        EXPECT_EQ(problem ? problem->key : QString(), QString::fromLatin1(c.problem));
        if (!problem) {
            // The first line, without its line end, as typed.
            EXPECT_EQ(cli::read_password_file(path), QStringLiteral("s3cret \"pass\\word"));
        }
    }
}

TEST(CliPasswordFile, WhatIsNoFileIsRefused) {
    QTemporaryDir dir;
    EXPECT_EQ(cli::password_file_problem(dir.filePath(QStringLiteral("absent")))->key,
              u"cli_pw_file_unreadable");
    EXPECT_EQ(cli::password_file_problem(dir.path())->key, u"cli_pw_file_not_file");
    // A link to a file the owner alone may read is judged by that file.
    const QString target = dir.filePath(QStringLiteral("target"));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("pw\n");
    file.close();
    ::chmod(QFile::encodeName(target).constData(), 0600);
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_FALSE(cli::password_file_problem(link).has_value());
    ::chmod(QFile::encodeName(target).constData(), 0644);
    EXPECT_EQ(cli::password_file_problem(link)->key, u"cli_pw_file_open");
}

}  // namespace
