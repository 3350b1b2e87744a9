#pragma once

#include <QString>
#include <stdexcept>
#include <utility>

// Every failure of the mail layer carries the text the user sees in a status line.
class MailError : public std::runtime_error {
public:
    explicit MailError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    // A failure that the window words in its own language: key names its text in the
    // catalogue, detail (a folder, the server's words) fills the text's {d}; text stays for
    // whoever has no catalogue.
    MailError(const QString& text, QString key, QString detail) : MailError(text) {
        key_ = std::move(key);
        detail_ = std::move(detail);
    }
    const QString& text() const noexcept { return text_; }
    const QString& key() const noexcept { return key_; }
    const QString& detail() const noexcept { return detail_; }

private:
    QString text_;
    QString key_;
    QString detail_;
};

// A failure that trying again cannot mend (the server refused the login, the account changed):
// work that reconnects by itself gives up at once when it meets one.
class FinalFailure : public MailError {
public:
    using MailError::MailError;
};
