#pragma once

#include <QWidget>

class App;

// The manual-delete frame: pages through the newest messages and deletes a selection.
class ManuelScreen : public QWidget {
    Q_OBJECT

public:
    ManuelScreen(App& app, QWidget* parent);
};
