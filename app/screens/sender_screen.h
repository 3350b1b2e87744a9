#pragma once

#include <QWidget>

class ScreenHost;
class SenderTab;
class SizeTab;

// The sender frame: a tab by e-mail address and a tab by size.
class SenderScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr QStringView KEY = u"sender";

    SenderScreen(ScreenHost& host, QWidget* parent);

    SenderTab* sender_tab() const { return sender_tab_; }
    SizeTab* size_tab() const { return size_tab_; }

    // A logout empties both tabs' status lines; the rows stay.
    void _clear_at_logout();
    // Another account: both tabs drop what they found in the previous one's mailbox.
    void _forget_account();

private:
    SenderTab* sender_tab_ = nullptr;
    SizeTab* size_tab_ = nullptr;
};
