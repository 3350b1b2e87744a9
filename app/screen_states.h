#pragma once

#include <QString>
#include <map>
#include <memory>
#include <mutex>

// Holders of screen state that workers read (fetch generations, kept lists, recorded folders),
// one per screen key and type. They belong to the window's session state, not to the screens,
// so a language switch that rebuilds every screen hands the new screen the same holder. Each
// holder type guards its own members; this map only hands holders out.
class ScreenStates {
public:
    template <typename T>
    std::shared_ptr<T> of(const QString& key) {
        std::lock_guard lock(mutex_);
        std::shared_ptr<void>& slot = holders_[key];
        if (!slot) slot = std::make_shared<T>();
        return std::static_pointer_cast<T>(slot);
    }

private:
    std::mutex mutex_;
    std::map<QString, std::shared_ptr<void>> holders_;
};
