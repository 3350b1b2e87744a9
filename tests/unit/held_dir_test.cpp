#include "devserver/held_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <set>
#include <string>

#include "devserver/mail_seeder.h"

namespace {

// Run as root, the store belongs to another user, as it does under the tests in CI; otherwise
// to us, and only what is made or removed can be checked.
FileOwner store_owner() {
    if (::geteuid() == 0) return {65534, 65534};
    return {::geteuid(), ::getegid()};
}

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

void plant_link(const QString& target, const QString& at) {
    QDir().mkpath(QFileInfo(at).path());
    ASSERT_EQ(::symlink(native(target).constData(), native(at).constData()), 0) << at.toStdString();
}

void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Every path below root with its owner, so that nothing made, given away or removed there
// goes unseen.
std::set<std::string> inventory(const QString& root) {
    std::set<std::string> seen;
    const std::function<void(const QString&)> walk = [&](const QString& dir) {
        for (const QString& name : QDir(dir).entryList(QDir::AllEntries | QDir::Hidden |
                                                       QDir::System | QDir::NoDotAndDotDot)) {
            const QString path = dir + u'/' + name;
            struct stat info {};
            ::lstat(native(path).constData(), &info);
            seen.insert(path.mid(root.size()).toStdString() + " " + std::to_string(info.st_uid) +
                        ":" + std::to_string(info.st_gid) + " " + std::to_string(info.st_mode));
            if (S_ISDIR(info.st_mode)) walk(path);
        }
    };
    walk(root);
    return seen;
}

// A store that another user can write to, where that user has put a link in the place of what
// the seeder, the snapshot or the clean-up is about to make, give away or remove. The link
// points at a folder of the victim's, which must come out as it was.
TEST(HeldDir, PlantedLinksAreNeverFollowed) {
    const FileOwner owner = store_owner();
    const QByteArray message = maildir::render(SeedMessage{}, 1);
    const struct {
        const char* name;
        const char* link;    // below the work folder
        const char* target;  // where it points, below the work folder
        std::function<void(const QString& work)> act;
    } cases[] = {
        {"a label's folder is a link", "home/Maildir/.Work", "victim",
         [&](const QString& work) {
             maildir::make_folder(work + QStringLiteral("/home"), QStringLiteral("Work"), owner);
         }},
        {"the cur folder messages are moved into is a link", "home/Maildir/cur", "victim",
         [&](const QString& work) {
             qint64 sequence = 1;
             maildir::write_messages(work + QStringLiteral("/home"), {SeedMessage{}}, sequence,
                                     owner);
         }},
        {"a new file's name is a link", "store/passwd", "victim/passwd",
         [&](const QString& work) {
             HeldDir(work + QStringLiteral("/store")).write_new("passwd", "x", 0600, owner);
         }},
        {"a folder being removed holds a link", "store/cur/inner", "victim",
         [&](const QString& work) { EXPECT_TRUE(HeldDir(work).remove("store")); }},
        {"the folder being removed is a link", "store", "victim",
         [&](const QString& work) {
             EXPECT_TRUE(HeldDir(work).remove("store"));
             EXPECT_FALSE(QFileInfo(work + QStringLiteral("/store")).isSymLink());
         }},
        {"a copied store holds links", "home/Maildir/linked", "victim",
         [&](const QString& work) {
             const QString home = work + QStringLiteral("/home");
             maildir::make_folder(home, QStringLiteral("INBOX"), owner);
             write_file(home + QStringLiteral("/Maildir/cur/1,S=10:2,"), message);
             write_file(home + QStringLiteral("/Maildir/dovecot.index"), "index");
             plant_link(work + QStringLiteral("/victim-file"),
                        home + QStringLiteral("/Maildir/dovecot-uidlist"));
             const HeldDir base(work);
             maildir::copy_store(base.open("home"), base.make("copy", 0700, owner), owner);
             const QString copy = work + QStringLiteral("/copy/Maildir");
             EXPECT_TRUE(QFile::exists(copy + QStringLiteral("/cur/1,S=10:2,")));
             EXPECT_TRUE(QFile::exists(copy + QStringLiteral("/dovecot.index")));
             EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("/linked")));
             EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("/dovecot-uidlist")))
                 << "a linked file was copied";
         }},
        {"a temporary folder holds a link when it goes", "", "",
         [&](const QString& work) {
             QString inside;
             {
                 TempFolder folder(work + QStringLiteral("/server-XXXXXX"));
                 ASSERT_TRUE(folder.isValid());
                 inside = folder.path();
                 plant_link(work + QStringLiteral("/victim"),
                            folder.filePath(QStringLiteral("home/link")));
             }
             EXPECT_FALSE(QFileInfo::exists(inside));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir work;
        const QString victim = work.filePath(QStringLiteral("victim"));
        ASSERT_TRUE(QDir().mkpath(victim + QStringLiteral("/cur")));
        write_file(victim + QStringLiteral("/precious"), "keep me");
        write_file(work.filePath(QStringLiteral("victim-file")), "secret");
        if (*c.link) {
            plant_link(work.filePath(QString::fromLatin1(c.target)),
                       work.filePath(QString::fromLatin1(c.link)));
        }
        const std::set<std::string> before = inventory(victim);
        try {
            c.act(work.path());
        } catch (const std::exception&) {
            // Refusing is fine; reaching through the link is not.
        }
        EXPECT_EQ(inventory(victim), before);
        QFile precious(victim + QStringLiteral("/precious"));
        ASSERT_TRUE(precious.open(QIODevice::ReadOnly));
        EXPECT_EQ(precious.readAll(), "keep me");
    }
}

// The seeder's own path still works: folders made and given to the store's owner, messages in
// cur with their size in the name, a second seeding reusing what is there.
TEST(HeldDir, SeedingMakesTheFoldersForTheStoresOwner) {
    const FileOwner owner = store_owner();
    QTemporaryDir work;
    const QString home = work.filePath(QStringLiteral("home"));
    qint64 sequence = 1;
    SeedMessage label;
    label.folder = QStringLiteral("Projects/Garden");
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(maildir::write_messages(home, {SeedMessage{}, label}, sequence, owner),
                  (QSet<QString>{QStringLiteral("INBOX"), QStringLiteral("Projects/Garden")}));
    }
    const std::map<QString, qsizetype> counts = maildir::count_messages(home);
    EXPECT_EQ(counts.at(QStringLiteral("INBOX")), 2);
    EXPECT_EQ(counts.at(QStringLiteral("Projects/Garden")), 2);
    for (const QString& folder :
         {QStringLiteral("/Maildir"), QStringLiteral("/Maildir/.Projects.Garden"),
          QStringLiteral("/Maildir/.Projects.Garden/cur")}) {
        struct stat info {};
        ASSERT_EQ(::lstat(native(home + folder).constData(), &info), 0) << folder.toStdString();
        EXPECT_EQ(info.st_uid, owner.uid) << folder.toStdString();
        EXPECT_EQ(info.st_mode & 07777, 0700u) << folder.toStdString();
    }
    EXPECT_TRUE(QDir(home + QStringLiteral("/Maildir/tmp")).isEmpty());
}

}  // namespace
