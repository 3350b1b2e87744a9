#pragma once

#include <QWidget>

class App;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The login frame: logo, title, the login card with address, app password and remember-me,
// the status line and the help card that leads to the provider's app-password page. The logic
// behind its buttons is App's (app/account.cpp).
class LoginScreen : public QWidget {
    Q_OBJECT

public:
    // The provider's account page where app passwords are made.
    static constexpr QStringView APP_PASSWORD_PAGE = u"https://myaccount.google.com/apppasswords";

    LoginScreen(App& app, QWidget* parent);

    QLineEdit* email_entry() const { return email_entry_; }
    QLineEdit* pass_entry() const { return pass_entry_; }
    QCheckBox* remember_var() const { return remember_var_; }
    QLabel* login_status() const { return login_status_; }

    // The status line in gray60, red or green.
    enum class Tone { Neutral, Failure, Success };
    void show_status(const QString& text, Tone tone);

private:
    QWidget* make_logo();
    QWidget* make_login_card(App& app);
    QWidget* make_help_card(App& app);

    QString base_dir_;
    QLineEdit* email_entry_ = nullptr;
    QLineEdit* pass_entry_ = nullptr;
    QCheckBox* remember_var_ = nullptr;
    QLabel* login_status_ = nullptr;
};
