#pragma once

#include <QString>
#include <stdexcept>

// Every failure of the mail layer carries the text the user sees in a status line.
class MailError : public std::runtime_error {
public:
    explicit MailError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const noexcept { return text_; }

private:
    QString text_;
};
