#pragma once

#include <QString>
#include <mutex>
#include <optional>

// A folder that another screen wants the manual-delete screen to list when it is shown next
// ("inbox", "all_mail", "spam" or "trash"). Kept under screen_states() key "manuel".
struct ManuelRequest {
    std::mutex m;
    std::optional<QString> folder_key;
};
