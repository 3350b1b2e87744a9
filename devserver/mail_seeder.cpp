/*
 * Writes test messages straight into a Maildir tree on disk, copies such trees and counts what
 * they hold. A folder name becomes a list of directory names, which are made and entered one by
 * one through HeldDir. Each message is rendered to bytes, written to tmp/ and renamed into cur/,
 * with its size and flags in the file name and its date in the modification time. Counting goes
 * the other way, turning directory names back into labels. The caller keeps the sequence counter,
 * which must carry on between calls for names and UID order to hold.
 */
#include "devserver/mail_seeder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <ctime>
#include <stdexcept>
#include <string>

namespace {

// These folders live under hidden/ on disk and get the prefix "Hidden/" in Dovecot's names, so a
// label cannot use one of these names.
const QStringList HIDDEN_FOLDERS = {QStringLiteral("Trash"), QStringLiteral("Spam"),
                                    QStringLiteral("Sent")};

// Modified UTF-7 (RFC 3501 5.1.3): Dovecot keeps folder names in it on disk.
QByteArray encode_mutf7(const QString& name) {
    QByteArray out;
    QByteArray utf16;
    // Writes the collected UTF-16 bytes as one Base64 section. Base64's "/" becomes ",", which
    // leaves "/" free to mean a folder level.
    const auto flush = [&] {
        if (!utf16.isEmpty()) {
            out += '&' + utf16.toBase64(QByteArray::OmitTrailingEquals).replace('/', ',') + '-';
            utf16.clear();
        }
    };
    // Neighbouring characters outside printable ASCII share one section. For example "é" is
    // U+00E9, bytes 00 E9, Base64 "AOk", and so "&AOk-".
    for (const QChar c : name) {
        const char16_t unit = c.unicode();
        if (unit >= 0x20 && unit <= 0x7e) {
            flush();
            out += unit == u'&' ? QByteArray("&-") : QByteArray(1, static_cast<char>(unit));
        } else {
            utf16 += static_cast<char>(unit >> 8);
            utf16 += static_cast<char>(unit & 0xff);
        }
    }
    // A name ending in such characters still has bytes waiting here.
    flush();
    return out;
}

// Reverses encode_mutf7: "&AOk-" gives the bytes 00 E9 and so "é".
QString decode_mutf7(const QByteArray& encoded) {
    QString out;
    for (qsizetype i = 0; i < encoded.size();) {
        if (encoded[i] != '&') {
            out += QLatin1Char(encoded[i++]);
            continue;
        }
        qsizetype end = encoded.indexOf('-', i);
        // An unclosed section runs to the end of the name, and i then passes the end and stops the
        // loop.
        if (end < 0) {
            end = encoded.size();
        }
        // Nothing between "&" and "-" is the escape for a plain "&".
        if (end == i + 1) {
            out += u'&';
        } else {
            QByteArray base64 = encoded.mid(i + 1, end - i - 1);
            const QByteArray utf16 = QByteArray::fromBase64(base64.replace(',', '/'));
            // Two bytes, high one first, make one UTF-16 unit; an odd last byte is dropped.
            for (qsizetype k = 0; k + 1 < utf16.size(); k += 2) {
                out += QChar(static_cast<char16_t>(static_cast<unsigned char>(utf16[k]) << 8 |
                                                   static_cast<unsigned char>(utf16[k + 1])));
            }
        }
        i = end + 1;
    }
    return out;
}

// Where a folder lives below home, one name per level.
QList<QByteArray> folder_names(const QString& folder) {
    if (folder == QStringLiteral("INBOX")) {
        return {"Maildir"};
    }
    if (HIDDEN_FOLDERS.contains(folder)) {
        return {"hidden", '.' + folder.toLatin1()};
    }
    // A dot separates levels on disk, so a label "a.b" would come back from count_messages as
    // "a/b".
    if (folder.isEmpty() || folder.contains(u'.') || folder.startsWith(u'/') ||
        folder.endsWith(u'/')) {
        throw std::runtime_error("mail seeder: unusable label name: " + folder.toStdString());
    }
    // "Work/2024" becomes the single directory ".Work.2024" inside Maildir. Encoding comes first,
    // so the only "/" left to replace are the label's own.
    return {"Maildir", '.' + encode_mutf7(folder).replace('/', '.')};
}

QString folder_dir(const QString& home, const QString& folder) {
    QString dir = home;
    for (const QByteArray& name : folder_names(folder)) {
        dir += u'/' + QFile::decodeName(name);
    }
    return dir;
}

// Makes what is missing of home and the folder, level by level, and holds the folder open.
HeldDir make_held_folder(const QString& home, const QString& folder, maildir::Owner owner) {
    // Above home is the server's own temporary folder, which only we can write to.
    const QFileInfo home_info(home);
    HeldDir dir =
        HeldDir(home_info.path()).make(QFile::encodeName(home_info.fileName()), 0700, owner);
    for (const QByteArray& name : folder_names(folder)) {
        // The child is opened before the assignment closes its parent, so the walk holds the new
        // level before it lets go of the old.
        dir = dir.make(name, 0700, owner);
    }
    for (const char* sub : {"cur", "new", "tmp"}) {
        dir.make(sub, 0700, owner);
    }
    return dir;
}

// A folder's tmp and cur, where new messages are written and then moved.
struct HeldMaildir {
    HeldDir tmp;
    HeldDir cur;
};

// tmp/ is left out because its files are not delivered yet. A missing folder lists as empty and
// counts 0.
qsizetype count_files(const QString& folder_path) {
    qsizetype count = 0;
    for (const QString& sub : {QStringLiteral("/cur"), QStringLiteral("/new")}) {
        count += QDir(folder_path + sub).entryList(QDir::Files | QDir::Hidden).size();
    }
    return count;
}

// Copies what from holds into to; messages_here: from is a cur/ or new/ folder.
void copy_folder(const HeldDir& from, const HeldDir& to, std::optional<maildir::Owner> owner,
                 bool messages_here) {
    for (const QByteArray& name : from.names()) {
        const std::optional<struct stat> info = from.entry(name);
        if (!info) {
            // The entry vanished after the listing was taken.
            continue;
        }
        // Keeps the permission and set-id bits and drops the file type.
        const mode_t mode = info->st_mode & 07777;
        if (S_ISDIR(info->st_mode)) {
            // The flag is set anew for each subfolder, so only files directly inside cur/ or new/
            // are linked.
            copy_folder(from.open(name), to.make(name, mode, owner), owner,
                        name == "cur" || name == "new");
        } else if (!S_ISREG(info->st_mode)) {
            // A link, or anything else Dovecot never makes in a store: left out.
            continue;
        } else if (messages_here) {
            // The link shares the inode, so owner has no effect on message files, and both stores
            // must be on one file system.
            from.link(name, to, name);
        } else {
            to.write_new(name, from.read(name), mode, owner);
        }
    }
}

}  // namespace

QList<SeedMessage> make_messages(
    qsizetype count, const SeedMessage& base,
    const std::function<void(qsizetype index, SeedMessage& message)>& vary) {
    QList<SeedMessage> messages;
    messages.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        // vary gets a fresh copy, so its changes do not carry over to the next message.
        SeedMessage message = base;
        if (vary) {
            vary(i, message);
        }
        messages.append(std::move(message));
    }
    return messages;
}

namespace maildir {

QByteArray render(const SeedMessage& message, qint64 sequence) {
    const QByteArray number = QByteArray::number(sequence);
    const QByteArray from = message.from_name.isEmpty()
                                ? message.from_address
                                : message.from_name + " <" + message.from_address + ">";
    QByteArray text = "From: " + from + "\r\nTo: " + message.to_address +
                      "\r\nSubject: " + message.subject + "\r\nDate: " + message.date_header +
                      "\r\nMessage-ID: <" + number +
                      ".seed@postrake.test>\r\n" + message.extra_headers + "MIME-Version: 1.0\r\n"
                      "Content-Type: text/plain; charset=us-ascii\r\n\r\nSeed message " +
                      number + ".\r\n";
    // Whole lines of 78 bytes, then a last line without CRLF, hit any size exactly.
    qint64 missing = message.size - text.size();
    if (missing > 0) {
        text.reserve(message.size);
        const QByteArray line = QByteArray(76, 'x') + "\r\n";
        for (; missing >= line.size(); missing -= line.size()) {
            text += line;
        }
        text += QByteArray(missing, 'x');
    }
    return text;
}

QString mailbox_name(const QString& folder) {
    return HIDDEN_FOLDERS.contains(folder) ? QStringLiteral("Hidden/") + folder : folder;
}

QString make_folder(const QString& home, const QString& folder, Owner owner) {
    make_held_folder(home, folder, owner);
    return folder_dir(home, folder);
}

QSet<QString> write_messages(const QString& home, const QList<SeedMessage>& messages,
                             qint64& next_sequence, Owner owner) {
    // Each folder is made and opened once per call, and its tmp and cur stay open until the call
    // returns, at two descriptors per folder.
    std::map<QString, HeldMaildir> dirs;
    const QByteArray unique_suffix = ".P" + QByteArray::number(::getpid()) + ".postrake";
    for (const SeedMessage& message : messages) {
        auto dir = dirs.find(message.folder);
        if (dir == dirs.end()) {
            const HeldDir folder = make_held_folder(home, message.folder, owner);
            dir = dirs.emplace(message.folder, HeldMaildir{folder.open("tmp"), folder.open("cur")})
                      .first;
        }
        // Advanced before the write, so a number is not used again if writing throws.
        const qint64 sequence = next_sequence++;
        const QByteArray data = render(message, sequence);
        // Dovecot gives new files UIDs in the order of the time stamp that starts their
        // name; a zero-padded sequence there keeps UIDs in seeding order.
        const QByteArray base =
            QByteArray::number(sequence).rightJustified(10, '0') + unique_suffix;
        // Sequence 42 of a seen message of 512 bytes gives "0000000042", the suffix, then
        // ",S=512:2,S". The first S is the size, the last one the seen flag.
        const QByteArray final_name =
            base + ",S=" + QByteArray::number(data.size()) + ":2," + (message.seen ? "S" : "");
        // Maildir has no INTERNALDATE field: Dovecot takes it from the file's mtime. Written in
        // tmp/ and moved, so Dovecot never sees half a message.
        dir->second.tmp.write_new(
            base, data, 0600, owner,
            static_cast<std::time_t>(message.internal_date.toSecsSinceEpoch()));
        dir->second.tmp.move(base, dir->second.cur, final_name);
    }
    QSet<QString> folders;
    for (const auto& [folder, held] : dirs) {
        folders.insert(folder);
    }
    return folders;
}

void copy_store(const HeldDir& from, const HeldDir& to, std::optional<Owner> owner) {
    // The top folder is treated as no message folder, so files directly in it are copied, not
    // linked.
    copy_folder(from, to, owner, false);
}

std::map<QString, qsizetype> count_messages(const QString& home) {
    std::map<QString, qsizetype> counts;
    const QString inbox = home + QStringLiteral("/Maildir");
    counts[QStringLiteral("INBOX")] = count_files(inbox);
    const QStringList labels = QDir(inbox).entryList(
        {QStringLiteral(".*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& entry : labels) {
        // ".Work.2024" loses its first dot and becomes "Work/2024". Encoded sections contain no
        // dots, so replacing them before decoding is harmless.
        const QString label = decode_mutf7(entry.mid(1).toLatin1().replace('.', '/'));
        counts[label] = count_files(inbox + u'/' + entry);
    }
    for (const QString& folder : HIDDEN_FOLDERS) {
        counts[folder] = count_files(folder_dir(home, folder));
    }
    return counts;
}

}  // namespace maildir
