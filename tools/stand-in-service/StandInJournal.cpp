/*
 * Appends journal lines. The constructor creates or truncates the file, and write stamps each JSON
 * object with the elapsed milliseconds and adds it as one flushed line.
 */
#include "stand-in-service/StandInJournal.h"

#include <stdexcept>

namespace tellwick::standin {

StandInJournal::StandInJournal(std::optional<std::filesystem::path> path) {
    // Without a path, file_ stays empty and every write returns at once.
    if (!path) return;
    file_.reset(std::fopen(path->c_str(), "w"));
    if (!file_) throw std::runtime_error("cannot write the journal " + path->string());
}

void StandInJournal::write(nlohmann::json line) {
    if (!file_) return;
    const auto elapsed = std::chrono::steady_clock::now() - started_;
    line["t"] = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    // Texts from clients may not be UTF-8: replaced, never refused.
    const auto text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Only the output and flush hold the lock, so lines from different threads never interleave.
    std::lock_guard lock(mutex_);
    std::fputs(text.c_str(), file_.get());
    std::fputc('\n', file_.get());
    std::fflush(file_.get());
}

}  // namespace tellwick::standin
