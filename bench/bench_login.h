#pragma once

#include <QFile>
#include <QString>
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
