#pragma once

#include <QList>
#include <QString>
#include <functional>

class QWidget;
class ScreenHost;

// One row per screen: everything the window needs to know of it. The frame keys, the sidebar's
// entries, the frames made at start and at every language switch, and what a logout empties
// all come from this table; a new screen is a class and one row here.
struct ScreenEntry {
    QString key;           // the frame key; the screen class names it as KEY
    QString nav_text_key;  // the sidebar entry's text, empty for a screen without one
    std::function<QWidget*(ScreenHost&, QWidget* parent)> make;
    // What the screen empties at logout (its status lines); empty when it keeps everything.
    std::function<void(QWidget* screen)> clear_at_logout;
    // What the screen empties when another account signs in than the one whose mailbox it
    // shows (folders, rankings); empty when it shows nothing of an account.
    std::function<void(QWidget* screen)> forget_account;
};

// The screens in the order in which they are made and listed.
const QList<ScreenEntry>& SCREENS();

// The row of screen class S: made with S(host, parent); clear is S's logout step and forget its
// step for another account, if any.
template <typename S>
ScreenEntry screen_row(QStringView nav_text_key, void (S::*clear)() = nullptr,
                       void (S::*forget)() = nullptr) {
    const auto step = [](void (S::*member)()) -> std::function<void(QWidget*)> {
        if (!member) return {};
        return [member](QWidget* screen) { (static_cast<S*>(screen)->*member)(); };
    };
    return ScreenEntry{
        S::KEY.toString(), nav_text_key.toString(),
        [](ScreenHost& host, QWidget* parent) -> QWidget* { return new S(host, parent); },
        step(clear), step(forget)};
}
