#pragma once

#include <QString>
#include <QStringList>

class App;

// Pictures of the window for the README: the demo takes them when asked, the program never.
namespace screenshots {

// Once window has signed in and filled its home cards, shows every screen at work in each of
// the languages in turn (the folder table refreshed, the ranking and a size scan listed, a move
// to the trash under way, a page of messages) and saves it as <folder>/<key>.<lang>.png (the
// size tab as sender_size.<lang>.png, the About window as about.<lang>.png), then quits the
// event loop with 0. Quits with 1 when a picture cannot be saved or the sign-in has not come
// within two minutes.
void take_when_signed_in(App& window, const QString& folder, const QStringList& languages);

// The codes of every language of the window, in the sidebar's order.
QStringList all_languages();

}  // namespace screenshots
