/*
 * Turns rows into JSON text on a worker thread while later rows are still being fetched. Batch
 * runs on the fetching thread and queues pointers to row batches; Work takes them in order and
 * hands the text to the sink. The batches are not copied, so they must stay in place until the
 * last Batch or Abandon has joined the worker.
 */
#include "packet_stream.h"

#include <string>
#include <system_error>

#include "packet.h"

namespace dms::db::detail {

void RowsTextPipeline::Batch(const std::vector<std::vector<Value>>& rows, bool last) {
    if (abandoned_) return;
    rowsSeen_ += rows.size();
    if (!worker_.joinable()) {
        if (last) {
            // A small read: written with its packet, as usual.
            queue_.clear();
            return;
        }
        queue_.push_back(&rows);
        // Eight batches of 256 make 2048 rows, so the worker starts with the eighth full batch
        // unless that is the last.
        if (rowsSeen_ < kStartRows) return;
        try {
            worker_ = std::thread([this] { Work(); });
        } catch (const std::system_error&) {
            // No thread to be had: the read is written with its packet.
            abandoned_ = true;
            queue_.clear();
        }
        return;
    }
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(&rows);
        closed_ = last;
    }
    ready_.notify_one();
    if (!last) return;
    worker_.join();
    // After the join the worker can't touch error_ any more, so no lock is needed.
    if (error_) {
        abandoned_ = true;
        std::rethrow_exception(error_);
    }
    streamed_ = true;
}

void RowsTextPipeline::Abandon() noexcept {
    abandoned_ = true;
    streamed_ = false;
    if (!worker_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    ready_.notify_one();
    worker_.join();
}

void RowsTextPipeline::Work() {
    try {
        std::string text;
        text.reserve(kChunk + 4096);
        bool first = true;
        for (;;) {
            const std::vector<std::vector<Value>>* rows = nullptr;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return stop_ || closed_ || !queue_.empty(); });
                if (stop_) return;
                if (queue_.empty()) break;  // closed, and every batch written
                rows = queue_.front();
                queue_.pop_front();
            }
            for (const auto& row : *rows) {
                if (!first) text += ',';
                first = false;
                AppendRow(text, row);
                // Checked after a whole row, so the sink gets no split rows and a piece may exceed
                // kChunk.
                if (text.size() >= kChunk) {
                    sink_.Write(text);
                    text.clear();
                }
            }
        }
        if (!text.empty()) sink_.Write(text);
    } catch (...) {
        // An exception leaving the thread function would end the program; Batch rethrows it
        // instead.
        error_ = std::current_exception();
    }
}

}  // namespace dms::db::detail
