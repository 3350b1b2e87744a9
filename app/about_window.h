#pragma once

#include <QDialog>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <functional>

// The About window: the program's name and version and its maker's details, one row per entry
// of a fixed table, the web row a link. Modal while open; Close (or the frame's close control)
// destroys it. It is built from the texts of one language and keeps no state.
class AboutWindow : public QDialog {
    Q_OBJECT

public:
    AboutWindow(QStringView lang, QWidget* parent);

    // How the web row opens its address: the default browser, unless a test puts a recorder in
    // its place.
    using UrlOpener = std::function<void(const QUrl&)>;
    static UrlOpener& url_opener();
};
