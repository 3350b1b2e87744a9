/*
 * Lists the application's screens in one table, each row pairing a screen class with its sidebar
 * text key and the steps to run at logout and at a change of account.
 */
#include "app/screen_table.h"

#include "app/screens/daterange_screen.h"
#include "app/screens/home_screen.h"
#include "app/screens/login_screen.h"
#include "app/screens/manuel_screen.h"
#include "app/screens/search_screen.h"
#include "app/screens/sender_screen.h"
#include "app/screens/trash_screen.h"
#include "app/screens/unread_screen.h"

const QList<ScreenEntry>& SCREENS() {
    // Built on the first call and shared by later ones. The steps are told apart by position
    // alone, so a screen with only a forget step passes nullptr for the logout step.
    static const QList<ScreenEntry> screens = {
        screen_row<LoginScreen>({}),
        screen_row<HomeScreen>(u"nav_home", &HomeScreen::_clear_at_logout,
                               &HomeScreen::_forget_account),
        screen_row<SenderScreen>(u"nav_sender", &SenderScreen::_clear_at_logout,
                                 &SenderScreen::_forget_account),
        screen_row<DaterangeScreen>(u"nav_date", &DaterangeScreen::_clear_at_logout),
        screen_row<SearchScreen>(u"nav_search", &SearchScreen::_clear_at_logout,
                                 &SearchScreen::_forget_account),
        screen_row<UnreadScreen>(u"nav_unread", nullptr, &UnreadScreen::_forget_account),
        screen_row<ManuelScreen>(u"nav_manuel", nullptr, &ManuelScreen::_forget_account),
        screen_row<TrashScreen>(u"nav_trash", &TrashScreen::_clear_at_logout,
                                &TrashScreen::_forget_account),
    };
    return screens;
}
