// The rows of a large read written to text, and handed to a sink, on a
// thread of their own while the rows are still being fetched.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "dms/db/dataset.h"
#include "dms/db/provider.h"

namespace dms::db::detail {

class RowsTextPipeline final : public RowBatchObserver {
public:
    // Rows a batch holds.
    static constexpr std::size_t kBatchRows = 256;
    // Rows fetched before the writing starts: a smaller read is written
    // with its packet, as usual (a thread and a stream compressor of its
    // own would cost it more than they save).
    static constexpr std::size_t kStartRows = 2048;
    // Text handed to the sink at a time.
    static constexpr std::size_t kChunk = 64 * 1024;

    explicit RowsTextPipeline(RowsTextSink& sink) : sink_(sink) {}
    ~RowsTextPipeline() override { Abandon(); }
    RowsTextPipeline(const RowsTextPipeline&) = delete;
    RowsTextPipeline& operator=(const RowsTextPipeline&) = delete;

    std::size_t BatchRows() const override { return kBatchRows; }
    // The last batch waits for the text of every row and raises what the
    // writing raised.
    void Batch(const std::vector<std::vector<Value>>& rows, bool last) override;
    void Abandon() noexcept override;
    // Every row went to the sink, separated by commas.
    bool Streamed() const { return streamed_; }

private:
    void Work();

    RowsTextSink& sink_;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<const std::vector<std::vector<Value>>*> queue_;
    bool closed_ = false;     // the last batch is queued
    bool stop_ = false;       // abandoned: the worker stops at once
    bool abandoned_ = false;  // nothing more is streamed
    bool streamed_ = false;
    std::size_t rowsSeen_ = 0;
    std::exception_ptr error_;
};

}  // namespace dms::db::detail
