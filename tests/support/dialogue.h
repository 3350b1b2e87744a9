#pragma once

#include <QByteArray>

#include "mail/imap_service.h"
#include "support/scripted_transport.h"

// Writing the scripts of scripted sessions: numbered UIDs and tagged exchanges.

inline imap_service::UidList uids_from(int first, int last) {
    imap_service::UidList uids;
    for (int uid = first; uid <= last; ++uid) uids.append(QByteArray::number(uid));
    return uids;
}

inline QByteArray joined(int first, int last) {
    return uids_from(first, last).join(',');
}

// Writes the tagged exchanges of a script, numbering the tags as the client will.
class Dialogue {
public:
    // sent_first: the server answers only once the client has sent this command too.
    Dialogue& say(const QByteArray& command, const QByteArray& reply = "OK done",
                  const QByteArray& untagged = {}, const QByteArray& sent_first = {}) {
        const QByteArray tag = next_tag();
        script.client(tag + ' ' + command + "\r\n");
        if (!sent_first.isEmpty()) script.received(sent_first + "\r\n");
        script.server(untagged + tag + ' ' + reply + "\r\n");
        return *this;
    }
    // A command the client sends whose answer never comes: the server closes the stream
    // after saying last (a BYE, say), once the client has sent the command.
    Dialogue& unanswered(const QByteArray& command) {
        script.client(next_tag() + ' ' + command + "\r\n");
        return *this;
    }
    Dialogue& hang_up(const QByteArray& last = {}) {
        if (!last.isEmpty()) script.server(last);
        script.close();
        return *this;
    }
    // The tag the next command will carry.
    QByteArray tag_after(int commands) const { return 'A' + QByteArray::number(tag_ + commands); }
    ScriptedTransport::Script script;

private:
    QByteArray next_tag() { return 'A' + QByteArray::number(++tag_); }
    int tag_ = 0;
};
