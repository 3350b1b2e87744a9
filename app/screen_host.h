#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class OperationRegistry;

#include "app/screen_states.h"
#include "app/session_state.h"
#include "text/translations.h"

// What a screen may ask of the window it lives in. Screens depend on this face only, never on
// the window's own members, so a screen can be built and tested on its own.
class ScreenHost {
public:
    virtual ~ScreenHost() = default;

    // A text of the current language.
    virtual QString _t(QStringView key, const translations::NamedValues& values = {}) const = 0;
    virtual QString lang() const = 0;

    // The modal boxes of the window, parented to it: a warning (title "warning") and a yes/no
    // question (title "confirm") that answers true on Yes. Texts are shown as plain text.
    virtual void show_warning(const QString& text) = 0;
    virtual bool ask_question(const QString& text) = 0;

    virtual void _show_frame(const QString& key) = 0;
    // A background refresh of the home screen's stat cards.
    virtual void _refresh_stats() = 0;
    // The operations under way and the Stop buttons that answer for them (UI thread only).
    virtual OperationRegistry& operations() = 0;

    // The screen now shown under key, or null. A language switch replaces every screen, so a
    // worker's update looks its screen up when it runs (see screen_of below).
    virtual QWidget* frame(QStringView key) const = 0;

    virtual std::shared_ptr<SessionState> session_state() const = 0;
    // Per-screen state that outlives a rebuild of the screens and that workers may read.
    virtual std::shared_ptr<ScreenStates> screen_states() const = 0;
    virtual bool logged_in() const = 0;
    // The address of the account signed in, empty while logged out.
    virtual QString account() const = 0;
    // The folder of the program's own files (its icons).
    virtual QString base_dir() const = 0;
    // The folder of the settings file: what else is kept for the user lives beside it. Empty for
    // a host that keeps nothing.
    virtual QString settings_dir() const { return {}; }
    // The SMTP server ("host:port") remembered for the server the session is signed in to;
    // empty when none is. remember_smtp keeps one with the login.
    virtual QString remembered_smtp() const { return {}; }
    virtual void remember_smtp(const QString&) {}

    // The window as a QObject: what a worker's posted update checks before it runs.
    virtual QObject* host_object() = 0;
};

// A screen of type S as the host has it now; S names its frame key as S::KEY.
template <typename S>
S* screen_of(const ScreenHost& host) {
    return qobject_cast<S*>(host.frame(S::KEY));
}

// A host that a worker may hold: it reads as null once the window is gone.
class HostRef {
public:
    explicit HostRef(ScreenHost& host) : object_(host.host_object()), host_(&host) {}
    ScreenHost* get() const { return object_ ? host_ : nullptr; }

private:
    QPointer<QObject> object_;
    ScreenHost* host_;
};
