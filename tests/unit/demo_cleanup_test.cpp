#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "devserver/demo_folders.h"

namespace {

// The id of a process that has ended.
pid_t gone_pid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

void write_file(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
}

mode_t mode_of(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// Shared folders like /dev/shm let any local user plant entries named like a demo's folder:
// a link to a folder of the victim, or links inside a real leftover. The clean-up removes the
// leftover of a process that is gone, and never reaches through a link.
TEST(DemoCleanup, LeftoversGoPlantedLinksAreNeverFollowed) {
    QTemporaryDir shared;
    QTemporaryDir victim;
    write_file(victim.filePath(QStringLiteral("precious")));
    const QString prefix = shared.filePath(demo_folders::PREFIX);

    const QString leftover = prefix + QString::number(gone_pid());
    ASSERT_TRUE(QDir().mkpath(leftover + QStringLiteral("/mail/cur")));
    write_file(leftover + QStringLiteral("/mail/cur/1"));
    ASSERT_EQ(::symlink(QFile::encodeName(victim.path()).constData(),
                        QFile::encodeName(leftover + QStringLiteral("/inner-link")).constData()),
              0);
    const QString planted = prefix + QString::number(gone_pid());
    ASSERT_EQ(::symlink(QFile::encodeName(victim.path()).constData(),
                        QFile::encodeName(planted).constData()),
              0);
    const QString running = prefix + QString::number(::getpid());
    ASSERT_TRUE(QDir().mkdir(running));
    const QString not_a_number = prefix + QStringLiteral("x1");
    ASSERT_TRUE(QDir().mkdir(not_a_number));

    demo_folders::remove_leftovers(shared.path());

    EXPECT_FALSE(QFileInfo::exists(leftover));
    EXPECT_TRUE(QFile::exists(victim.filePath(QStringLiteral("precious"))))
        << "a link was followed";
    EXPECT_TRUE(QFileInfo(planted).isSymLink()) << "not a folder of ours: left alone";
    EXPECT_TRUE(QFileInfo::exists(running)) << "its demo still runs";
    EXPECT_TRUE(QFileInfo::exists(not_a_number));
}

TEST(DemoCleanup, ThePrivateFolderIsTheUsersAlone) {
    QTemporaryDir shared;
    const mode_t old_mask = ::umask(0);
    const QString own = demo_folders::make_private(shared.path());
    ::umask(old_mask);
    ASSERT_FALSE(own.isEmpty());
    EXPECT_EQ(own, shared.filePath(demo_folders::PREFIX + QString::number(::getpid())));
    // As root Dovecot's own users must pass through, but still cannot list it.
    EXPECT_EQ(mode_of(own), ::geteuid() == 0 ? 0711u : 0700u);
    write_file(own + QStringLiteral("/file"));
    EXPECT_TRUE(demo_folders::remove_tree(shared.path(), QFileInfo(own).fileName()));
    EXPECT_FALSE(QFileInfo::exists(own));
}

}  // namespace
