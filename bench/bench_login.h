#pragma once

#include <QFile>
#include <QString>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

#include "mail/imap_service.h"

// The arguments every service benchmark starts with, HOST PORT CA_FILE USER PASSWORD_FILE
// (argv[1] to argv[5]): points the service at the server and gives the user and the password,
// which is only ever read from the file, never taken from the command line. Nothing when the
// file cannot be read.
struct BenchLogin {
    QString user;
    QString password;
};

inline std::optional<BenchLogin> bench_login(char** argv) {
    ServerSettings settings;
    settings.host = QString::fromLocal8Bit(argv[1]);
    settings.port = QString::fromLocal8Bit(argv[2]).toInt();
    settings.ca_file = QString::fromLocal8Bit(argv[3]);
    imap_service::set_server_settings(settings);
    QFile password_file(QString::fromLocal8Bit(argv[5]));
    if (!password_file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray secret = password_file.readAll();
    // A file written by an editor ends with a line break that is not part of the password.
    while (secret.endsWith('\n') || secret.endsWith('\r')) secret.chop(1);
    BenchLogin login{QString::fromLocal8Bit(argv[4]), QString::fromUtf8(secret)};
    secret.fill('\0');
    return login;
}

// The start of every service benchmark taking args arguments: the login, or nothing after a
// line on stderr saying what is wrong (the usage, or the password file).
inline std::optional<BenchLogin> bench_start(int argc, char** argv, int args, const char* usage) {
    if (argc != args + 1) {
        std::cerr << "usage: " << usage << '\n';
        return std::nullopt;
    }
    std::optional<BenchLogin> login = bench_login(argv);
    if (!login) std::cerr << "cannot read the password file\n";
    return login;
}

// A session signed in with its folder roles detected, as the program's login leaves it.
inline std::unique_ptr<imap_service::Session> bench_session(const BenchLogin& login) {
    std::unique_ptr<imap_service::Session> mail = imap_service::connect(login.user, login.password);
    imap_service::detect_all_mail_folder(*mail);
    imap_service::detect_trash_folder(*mail);
    return mail;
}

// Every message of All Mail from sender, found as the sender screen finds them.
inline imap_service::UidList bench_sender_uids(imap_service::Session& mail, const char* sender) {
    return imap_service::fetch_uids(
        mail, imap_service::_ALL_MAIL.get(),
        "FROM " + imap_service::_quote_search_string(QString::fromLocal8Bit(sender)));
}

// Runs the measured work; its exit status, with a failure's text on stderr.
inline int bench_run(const std::function<void()>& work) {
    try {
        work();
        return 0;
    } catch (const MailError& error) {
        std::cerr << error.text().toStdString() << std::endl;
        return 1;
    }
}
