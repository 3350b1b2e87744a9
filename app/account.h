#pragma once

#include <QStringList>

#include "mail/imap_service.h"

class App;

// The login and the account: the remembered login, the login by hand and the automatic one,
// the move to the logged-in state, logout, reconnect and the statistics refresh. App's members
// of the same names call these.
namespace account {

// The fixed text of a reconnect without any password; not translated.
inline const QString NO_PASSWORD = QStringLiteral("Sifre bulunamadi.");

void fill_saved_credentials(App& app);
void auto_login(App& app);
void login(App& app);
void on_login_success(App& app, const imap_service::AccountStats& stats);
void logout(App& app);
void reconnect(App& app);
// The Reconnect button as the reconnect state says: its text and whether it can be pressed.
void show_reconnect_state(App& app);
void refresh_stats(App& app);
void update_stat_cards(App& app, const imap_service::AccountStats& stats);

}  // namespace account
