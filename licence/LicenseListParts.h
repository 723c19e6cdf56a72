#pragma once

// What the files of the licence list share; nothing outside them uses it.

#include <QCollator>
#include <QLocale>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <array>
#include <memory>
#include <thread>
#include <vector>

#include "licence/LicenseList.h"

namespace LicenseListParts {

inline constexpr quint32 bit(int field) { return quint32(1) << field; }

// A text over stored units, without copying them; it must not outlive them.
inline QString unsharedText(QStringView text) {
    return QString::fromRawData(reinterpret_cast<const QChar*>(text.utf16()), text.size());
}

// The text fields a title click sorts by, in pinyin order.
inline constexpr std::array<int, 5> kTextSortFields = {
    LicenseList::CORP_NAME, LicenseList::LICENSE_NUM, LicenseList::REG_ADDRESS,
    LicenseList::CORPORATION, LicenseList::GSP_NUM};

inline QCollator listCollator() { return QCollator(QLocale(QLocale::Chinese, QLocale::China)); }

// Threads the list may use beside the caller's.
inline unsigned spareThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 1 ? std::min(cores - 1, 4u) : 0;
}

// Runs job(first, last) on consecutive parts of [0, count), one on the
// caller's thread and the others on spare threads; returns the parts'
// bounds.
template <class Job>
std::vector<size_t> inParallel(size_t count, size_t grain, Job&& job) {
    const size_t parts = std::max<size_t>(
        1, std::min<size_t>(spareThreads() + 1, count / std::max<size_t>(grain, 1)));
    std::vector<size_t> bounds;
    for (size_t part = 0; part <= parts; ++part) bounds.push_back(count * part / parts);
    std::vector<std::thread> threads;
    for (size_t part = 1; part < parts; ++part)
        threads.emplace_back([&, part] { job(bounds[part], bounds[part + 1]); });
    job(bounds[0], bounds[1]);
    for (std::thread& thread : threads) thread.join();
    return bounds;
}

}  // namespace LicenseListParts

struct LicenseList::Batch {
    static constexpr size_t kBytes = size_t(1) << 20;

    std::vector<char> bytes;      // the rows' UTF-8 texts run together
    std::vector<quint32> ends;    // per row and stored field, where its bytes end
    std::vector<Record> records;  // rowid and NULLs; the texts once decoded
    std::unique_ptr<char16_t[]> text;
    std::vector<int> recordOf;  // the list's record of each row, once placed
    // Per text sort field, each row's sort key: made beside the reading while
    // threads are spare, otherwise on the first sort by the field.
    std::array<std::vector<QCollatorSortKey>, LicenseListParts::kTextSortFields.size()> keys;
};

template <class TextOf>
void LicenseList::makeKeys(Batch& batch, size_t k, const QCollator& collator, TextOf textOf) {
    // Before the rows are placed, they are the batch's records; afterwards the list's.
    const size_t rows = batch.recordOf.empty() ? batch.records.size() : batch.recordOf.size();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(rows);
    for (size_t row = 0; row < rows; ++row)
        keys.push_back(collator.sortKey(LicenseListParts::unsharedText(textOf(row))));
    batch.keys[k] = std::move(keys);
}
