#pragma once

#include <QString>
#include <mutex>
#include <optional>
#include <utility>

// A folder that another screen asks the manual-delete screen to open, kept in that screen's
// state holder (key "manuel") until the screen takes it when it is shown. The key is one of the
// screen's four folder menu values: "INBOX", "All Mail", "Spam", "Trash".
struct ManuelRequest {
    std::mutex m;
    std::optional<QString> folder_key;

    void put(const QString& key) {
        std::lock_guard lock(m);
        folder_key = key;
    }
    // The wanted folder, once: a later showing of the screen keeps the user's own choice.
    std::optional<QString> take() {
        std::lock_guard lock(m);
        return std::exchange(folder_key, std::nullopt);
    }
};
