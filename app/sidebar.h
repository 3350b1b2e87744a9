#pragma once

class App;
class QFrame;

// The sidebar: title, language buttons, one navigation entry per screen, About, and the
// account label with Reconnect and Log out at the foot. Registers the entries and the account
// widgets in app (nav_buttons, account_label, reconnect_btn, logout_btn).
QFrame* make_sidebar(App& app);
