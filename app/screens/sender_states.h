#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "mail/imap_service.h"

// What the sender screen's workers share with it. Both holders live in the window's screen
// states, so a language switch that rebuilds the screen hands the new one the same holders.

// The ranking on the sender tab: every start takes a new generation, and only the run of the
// generation now current may change the table or the status line.
struct RankingState {
    std::atomic<std::uint64_t> generation{0};
};

// The size tab's scan. Everything below is guarded by mutex. The generation changes whenever
// the kept scan is thrown away (a first scan, a rebuild of the screen, another account), so a
// worker that began before can tell that its results belong to nothing shown any more.
struct SizeState {
    std::mutex mutex;
    std::uint64_t generation = 0;
    // A scan worker runs: the scan buttons wait for it, so one worker at a time writes this.
    bool scanning = false;
    // The account and the UIDVALIDITY of All Mail that the UIDs below belong to.
    QString account;
    quint32 uidvalidity = 0;
    imap_service::UidList _size_all_uids;  // newest first
    qsizetype _size_scan_offset = 0;
    imap_service::SummaryList _size_msg_data;

    // Drops the kept scan; the caller holds mutex.
    void reset(const QString& for_account) {
        ++generation;
        account = for_account;
        uidvalidity = 0;
        _size_all_uids.clear();
        _size_scan_offset = 0;
        _size_msg_data.clear();
    }
};
