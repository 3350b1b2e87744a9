#pragma once

#include <QString>
#include <stdexcept>
#include <utility>

// Every failure of the mail layer carries the text the user sees in a status line.
class MailError : public std::runtime_error {
public:
    explicit MailError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    // A failure that the window words in its own language: key names its text in the
    // catalogue, folder fills the text's {f}; text stays for whoever has no catalogue.
    MailError(const QString& text, QString key, QString folder)
        : MailError(text) {
        key_ = std::move(key);
        folder_ = std::move(folder);
    }
    const QString& text() const noexcept { return text_; }
    const QString& key() const noexcept { return key_; }
    const QString& folder() const noexcept { return folder_; }

private:
    QString text_;
    QString key_;
    QString folder_;
};
