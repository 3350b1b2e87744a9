#include "devserver/mail_seeder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

const QStringList HIDDEN_FOLDERS = {QStringLiteral("Trash"), QStringLiteral("Spam"),
                                    QStringLiteral("Sent")};

[[noreturn]] void fail_errno(const QString& what) {
    throw std::runtime_error("mail seeder: " + what.toStdString() + ": " + std::strerror(errno));
}

// Modified UTF-7 (RFC 3501 5.1.3): Dovecot keeps folder names in it on disk.
QByteArray encode_mutf7(const QString& name) {
    QByteArray out;
    QByteArray utf16;
    const auto flush = [&] {
        if (!utf16.isEmpty()) {
            out += '&' + utf16.toBase64(QByteArray::OmitTrailingEquals).replace('/', ',') + '-';
            utf16.clear();
        }
    };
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
    flush();
    return out;
}

QString decode_mutf7(const QByteArray& encoded) {
    QString out;
    for (qsizetype i = 0; i < encoded.size();) {
        if (encoded[i] != '&') {
            out += QLatin1Char(encoded[i++]);
            continue;
        }
        qsizetype end = encoded.indexOf('-', i);
        if (end < 0) {
            end = encoded.size();
        }
        if (end == i + 1) {
            out += u'&';
        } else {
            QByteArray base64 = encoded.mid(i + 1, end - i - 1);
            const QByteArray utf16 = QByteArray::fromBase64(base64.replace(',', '/'));
            for (qsizetype k = 0; k + 1 < utf16.size(); k += 2) {
                out += QChar(static_cast<char16_t>(static_cast<unsigned char>(utf16[k]) << 8 |
                                                   static_cast<unsigned char>(utf16[k + 1])));
            }
        }
        i = end + 1;
    }
    return out;
}

QString folder_dir(const QString& home, const QString& folder) {
    if (folder == QStringLiteral("INBOX")) {
        return home + QStringLiteral("/Maildir");
    }
    if (HIDDEN_FOLDERS.contains(folder)) {
        return home + QStringLiteral("/hidden/.") + folder;
    }
    if (folder.isEmpty() || folder.contains(u'.') || folder.startsWith(u'/') ||
        folder.endsWith(u'/')) {
        throw std::runtime_error("mail seeder: unusable label name: " + folder.toStdString());
    }
    return home + QStringLiteral("/Maildir/.") +
           QString::fromLatin1(encode_mutf7(folder).replace('/', '.'));
}

void make_dir(const QString& path, maildir::Owner owner) {
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0) {
        if (errno == EEXIST) {
            return;
        }
        fail_errno(QStringLiteral("mkdir ") + path);
    }
    if (::chown(native.constData(), owner.uid, owner.gid) != 0) {
        fail_errno(QStringLiteral("chown ") + path);
    }
}

qsizetype count_files(const QString& folder_path) {
    qsizetype count = 0;
    for (const QString& sub : {QStringLiteral("/cur"), QStringLiteral("/new")}) {
        count += QDir(folder_path + sub).entryList(QDir::Files | QDir::Hidden).size();
    }
    return count;
}

void write_file(const QString& tmp_path, const QString& final_path, const QByteArray& data,
                const QDateTime& internal_date, maildir::Owner owner) {
    const QByteArray tmp_native = QFile::encodeName(tmp_path);
    const int fd = ::open(tmp_native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        fail_errno(QStringLiteral("create ") + tmp_path);
    }
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, data.size() - done);
        if (n < 0 && errno != EINTR) {
            ::close(fd);
            fail_errno(QStringLiteral("write ") + tmp_path);
        }
        done += n > 0 ? n : 0;
    }
    // Maildir has no INTERNALDATE field: Dovecot takes it from the file's mtime.
    const timespec when{static_cast<time_t>(internal_date.toSecsSinceEpoch()), 0};
    const timespec times[2] = {when, when};
    if (::fchown(fd, owner.uid, owner.gid) != 0 || ::futimens(fd, times) != 0) {
        ::close(fd);
        fail_errno(QStringLiteral("fchown/futimens ") + tmp_path);
    }
    ::close(fd);
    // Written in tmp/ and renamed, so Dovecot never sees half a message.
    if (::rename(tmp_native.constData(), QFile::encodeName(final_path).constData()) != 0) {
        fail_errno(QStringLiteral("rename ") + final_path);
    }
}

}  // namespace

QList<SeedMessage> make_messages(
    qsizetype count, const SeedMessage& base,
    const std::function<void(qsizetype index, SeedMessage& message)>& vary) {
    QList<SeedMessage> messages;
    messages.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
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
                      ".seed@postrake.test>\r\nMIME-Version: 1.0\r\n"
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
    const QString dir = folder_dir(home, folder);
    // Parents first: a label "A/B" lives in ".A.B" but "hidden" itself may be missing.
    make_dir(home, owner);
    make_dir(QFileInfo(dir).path(), owner);
    make_dir(dir, owner);
    for (const QString& sub :
         {QStringLiteral("/cur"), QStringLiteral("/new"), QStringLiteral("/tmp")}) {
        make_dir(dir + sub, owner);
    }
    return dir;
}

QSet<QString> write_messages(const QString& home, const QList<SeedMessage>& messages,
                             qint64& next_sequence, Owner owner) {
    QHash<QString, QString> dirs;
    const QByteArray unique_suffix = ".P" + QByteArray::number(::getpid()) + ".postrake";
    for (const SeedMessage& message : messages) {
        auto dir = dirs.find(message.folder);
        if (dir == dirs.end()) {
            dir = dirs.insert(message.folder, make_folder(home, message.folder, owner));
        }
        const qint64 sequence = next_sequence++;
        const QByteArray data = render(message, sequence);
        // Dovecot gives new files UIDs in the order of the time stamp that starts their
        // name; a zero-padded sequence there keeps UIDs in seeding order.
        const QString base = QStringLiteral("%1").arg(sequence, 10, 10, QLatin1Char('0')) +
                             QString::fromLatin1(unique_suffix);
        const QString final_name = base + QStringLiteral(",S=%1:2,").arg(data.size()) +
                                   (message.seen ? QStringLiteral("S") : QString());
        write_file(*dir + QStringLiteral("/tmp/") + base,
                   *dir + QStringLiteral("/cur/") + final_name, data, message.internal_date, owner);
    }
    return QSet<QString>(dirs.keyBegin(), dirs.keyEnd());
}

std::map<QString, qsizetype> count_messages(const QString& home) {
    std::map<QString, qsizetype> counts;
    const QString inbox = home + QStringLiteral("/Maildir");
    counts[QStringLiteral("INBOX")] = count_files(inbox);
    const QStringList labels = QDir(inbox).entryList(
        {QStringLiteral(".*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& entry : labels) {
        const QString label = decode_mutf7(entry.mid(1).toLatin1().replace('.', '/'));
        counts[label] = count_files(inbox + u'/' + entry);
    }
    for (const QString& folder : HIDDEN_FOLDERS) {
        counts[folder] = count_files(folder_dir(home, folder));
    }
    return counts;
}

}  // namespace maildir
