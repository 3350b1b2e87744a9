#pragma once

#include <QWidget>

class ScreenHost;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The login frame: logo, title, the login card with address, app password and remember-me,
// the status line and the help card that leads to the provider's app-password page. The logic
// behind its button is the window's (app/account.cpp), reached through login_requested.
class LoginScreen : public QWidget {
    Q_OBJECT

public:
    // The provider's account page where app passwords are made.
    static constexpr QStringView APP_PASSWORD_PAGE = u"https://myaccount.google.com/apppasswords";

    static constexpr QStringView KEY = u"login";

    LoginScreen(ScreenHost& host, QWidget* parent);

    // The address as typed, trimmed.
    QString typed_email() const;
    // The app password as typed or pasted: the placeholder shows it in four groups of four,
    // so blanks are dropped.
    QString typed_password() const;
    bool remember_checked() const;
    void set_remember(bool remember);
    // Fills the form with a remembered login; an empty value leaves its field as it is.
    void fill(const QString& email, const QString& password);

    // The status line in gray60, red or green.
    enum class Tone { Neutral, Failure, Success };
    void show_status(const QString& text, Tone tone);

signals:
    // The login button was pressed, or Enter in the password field.
    void login_requested();

private:
    QWidget* make_logo();
    QWidget* make_login_card(ScreenHost& host);
    QWidget* make_help_card(ScreenHost& host);

    QString base_dir_;
    QLineEdit* email_entry_ = nullptr;
    QLineEdit* pass_entry_ = nullptr;
    QCheckBox* remember_var_ = nullptr;
    QLabel* login_status_ = nullptr;
};
