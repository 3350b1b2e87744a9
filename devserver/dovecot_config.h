#pragma once

// The Dovecot configuration with @WORD@ placeholders that DovecotServer fills in.
extern const char* const DOVECOT_CONFIG_TEMPLATE;
