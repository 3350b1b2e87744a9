#include "devserver/dovecot_config.h"

// A private Dovecot laid out like a Gmail account. DovecotServer fills in the words between
// at-signs and writes the result into its temporary directory. Kept in the program rather than
// read from the source tree, so the demo launcher runs from anywhere.
const char* const DOVECOT_CONFIG_TEMPLATE = R"conf(base_dir = @BASE@/run
state_dir = @BASE@/state
log_path = @BASE@/dovecot.log
instance_name = postrake-test
protocols = imap
listen = 127.0.0.1

default_login_user = @LOGIN_USER@
default_internal_user = @INTERNAL_USER@
default_internal_group = @INTERNAL_GROUP@
first_valid_uid = @MAIL_UID@
first_valid_gid = @MAIL_GID@

ssl = required
ssl_cert = <@CERT@
ssl_key = <@KEY@

# A wrong password must be answered at once: tests log in wrongly on purpose and must not
# wait for the brute-force protection.
auth_failure_delay = 0
# auth_failure_delay = 0 still leaves a 500 ms timer in the auth process; only a "nodelay"
# field on the failed request skips it. This first passdb authenticates nothing and adds
# that field to every request; the passwd-file below decides.
passdb {
  driver = static
  args = noauthenticate nodelay=yes
  result_success = continue
}
passdb {
  driver = passwd-file
  args = scheme=PLAIN @BASE@/passwd
}
userdb {
  driver = static
  args = uid=@MAIL_UID@ gid=@MAIL_GID@ home=@BASE@/home
}

# Gmail reports the account's storage through IMAP QUOTA: one root over every folder, 15 GB.
# The count backend keeps the usage in the indexes, so a GETQUOTAROOT never walks the mail.
mail_plugins = virtual quota
protocol imap {
  mail_plugins = $mail_plugins imap_quota
}
plugin {
  quota = count:User quota
  quota_rule = *:storage=15G
  quota_vsizes = yes
}
# Nothing here must survive a power cut, and fsync makes seeding and expunging slow.
mail_fsync = never
mail_max_userip_connections = 50

# INBOX and user labels. A folder named Archive, made by seeding mail into it, carries the
# \Archive special use of a server without Gmail's labels; it is part of All Mail, as archived
# mail is on Gmail.
namespace inbox {
  inbox = yes
  prefix =
  separator = /
  location = maildir:~/Maildir
  mailbox Archive {
    special_use = \Archive
  }
}

# The real Trash, Spam and Sent folders. Clients never see them; they reach them through
# the [Gmail]/ boxes below, as on Gmail.
namespace hidden {
  prefix = Hidden/
  separator = /
  hidden = yes
  list = no
  location = maildir:~/hidden
}

# Gmail's system folders: views over the folders above (see DovecotServer for their
# dovecot-virtual files). Expunging through [Gmail]/All Mail removes the message from the
# folder that holds it; copying into [Gmail]/Trash stores it in Hidden/Trash.
namespace gmail {
  prefix = [Gmail]/
  separator = /
  location = virtual:~/virtual
  mailbox "All Mail" {
    special_use = \All
  }
  mailbox Trash {
    special_use = \Trash
  }
  mailbox Spam {
    special_use = \Junk
  }
  mailbox "Sent Mail" {
    special_use = \Sent
  }
}

service imap-login {
  chroot =
  inet_listener imap {
    port = 0
  }
  inet_listener imaps {
    address = 127.0.0.1
    port = @PORT@
    ssl = yes
  }
}

service anvil {
  chroot =
  # Without this listener there is no auth penalty for repeated failures.
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
)conf";
