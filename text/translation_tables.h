#pragma once

#include "text/translations.h"

// Each language's table lives in a file of its own, so a change to one language is a change
// to one file.
namespace translations {

Table turkish_table();
Table english_table();
Table polish_table();

}  // namespace translations
