#pragma once

#include <QString>

class App;

// Pictures of the window for the README: the demo takes them when asked, the program never.
namespace screenshots {

// Once window has signed in and filled its home cards, raises every screen in turn and saves
// it as <folder>/<key>.png, and the About window as about.png, then quits the event loop with 0.
// Quits with 1 when a picture cannot be saved or the sign-in has not come within two minutes.
void take_when_signed_in(App& window, const QString& folder);

}  // namespace screenshots
