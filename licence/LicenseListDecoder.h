#pragma once

#include <QCollator>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "licence/LicenseListParts.h"

// Decodes batches on worker threads; with no thread to spare, on the caller's.
class LicenseList::Decoder {
public:
    Decoder() {
        for (unsigned i = 0, n = LicenseListParts::spareThreads(); i < n; ++i)
            workers_.emplace_back([this] { work(); });
    }
    ~Decoder() { stop(); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Waits while enough batches are waiting already.
    void add(std::unique_ptr<Batch> batch) {
        if (workers_.empty()) {
            decode(*batch);
            batches_.push_back(std::move(batch));
            return;
        }
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return waiting_.size() < 2 * workers_.size(); });
        waiting_.push_back(batch.get());
        batches_.push_back(std::move(batch));
        lock.unlock();
        ready_.notify_one();
    }
    // Every batch decoded, in the order added; the keys not made by now are
    // made on the first sort by their field.
    std::vector<std::unique_ptr<Batch>> finish() {
        reading_ = false;
        stop();
        if (failed_) throw std::bad_alloc();
        return std::move(batches_);
    }

private:
    // A decoded batch's sort keys for one text sort field.
    struct KeyJob {
        Batch* batch;
        size_t k;
    };

    // Decoding comes first, so that key making never holds up the reading;
    // keys are made only while no batch waits to be decoded.
    void work() {
        const QCollator collator = LicenseListParts::listCollator();
        for (;;) {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] {
                return stopping_ || !waiting_.empty() || (reading_ && !keyJobs_.empty());
            });
            if (!waiting_.empty()) {
                Batch* batch = waiting_.front();
                waiting_.pop_front();
                lock.unlock();
                room_.notify_one();
                if (!attempt([&] { decode(*batch); })) continue;
                lock.lock();
                for (size_t k = 0; k < LicenseListParts::kTextSortFields.size(); ++k)
                    keyJobs_.push_back({batch, k});
                lock.unlock();
                ready_.notify_all();
                continue;
            }
            if (stopping_ || !reading_) return;
            const KeyJob job = keyJobs_.front();
            keyJobs_.pop_front();
            lock.unlock();
            attempt([&] {
                const int field = LicenseListParts::kTextSortFields[job.k];
                makeKeys(*job.batch, job.k, collator, [&](size_t row) {
                    const Record& record = job.batch->records[row];
                    const quint32 from = record.end[size_t(field - 1)];
                    return QStringView(record.text + from,
                                       qsizetype(record.end[size_t(field)] - from));
                });
            });
        }
    }
    template <class Job>
    bool attempt(Job&& job) {
        try {
            job();
            return true;
        } catch (...) {
            const std::lock_guard failure(mutex_);
            failed_ = true;
            return false;
        }
    }
    void stop() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (std::thread& worker : workers_) worker.join();
        workers_.clear();
    }

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<Batch*> waiting_;
    std::deque<KeyJob> keyJobs_;
    std::vector<std::unique_ptr<Batch>> batches_;
    bool stopping_ = false;
    bool failed_ = false;
    std::atomic<bool> reading_ = true;
};
