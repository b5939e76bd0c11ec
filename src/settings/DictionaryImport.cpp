#include "settings/DictionaryImport.h"

#include "foundation/Log.h"
#include "foundation/OffMain.h"
#include "foundation/RegularFileRead.h"
#include "store/DictionaryExporter.h"
#include "text/Unicode.h"

namespace tellwick::DictionaryImport {
namespace {

constexpr const char* unreadable = "Couldn't read that file.";

Refusal tooLarge() {
    return Refusal("Nothing imported: the file is over 1 MB.");
}

// C0 and C1 controls and DEL. The tab separates fields; the line ends never reach a line.
bool holdsControlCharacter(std::string_view text) {
    for (const char32_t cp : unicode::codePoints(text)) {
        if (cp == U'\t') continue;
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
    }
    return false;
}

bool isTooLong(std::string_view text) {
    // A character takes at least one byte, so short texts need no counting.
    return text.size() > maxTermCharacters && unicode::graphemeCount(text) > maxTermCharacters;
}

// The length of the line end starting at `at` (CR LF is one), or 0.
std::size_t lineEndAt(std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    if (byte >= 0x0A && byte <= 0x0C) return 1;
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("\xC2\x85")) return 2;
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return 3;
    return 0;
}

}  // namespace

std::string decode(std::string bytes) {
    if (!unicode::isValidUtf8(bytes)) throw Refusal(unreadable);
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    return bytes;
}

std::string readFile(const std::filesystem::path& path) {
    // Without blocking: a FIFO chosen in the dialog must not hold the reading thread for ever.
    auto read = readRegularFile(path, maxFileBytes);
    if (read.failure == RegularFileRead::Failure::tooLarge) throw tooLarge();
    if (read.failure != RegularFileRead::Failure::none) throw Refusal(unreadable);
    return decode(std::move(read.bytes));
}

Plan plan(std::string_view text) {
    Plan result;
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        ++lineNumber;
        std::size_t end = start;
        std::size_t breakLength = 0;
        while (end < text.size() && (breakLength = lineEndAt(text, end)) == 0) ++end;
        const std::string_view line = text.substr(start, end - start);
        start = end + (end < text.size() ? breakLength : 1);

        // The line holds no line end, so it parses to one term or none: a blank line, a comment
        // and a line with no phrase are dropped alike.
        auto pairs = DictionaryExporter::parse(line);
        if (pairs.empty()) continue;
        auto& [phrase, canonical] = pairs.front();
        if (holdsControlCharacter(phrase) || holdsControlCharacter(canonical)) {
            ++result.refused;
            continue;
        }
        if (isTooLong(phrase) || isTooLong(canonical)) {
            throw Refusal("Nothing imported: line " + std::to_string(lineNumber) + " has a term over " +
                          std::to_string(maxTermCharacters) + " characters.");
        }
        std::string key = unicode::caseInsensitiveKey(phrase);
        result.terms.push_back({std::move(phrase), std::move(canonical), std::move(key)});
    }
    return result;
}

Rounds::Rounds(Plan plan, const std::vector<DictionaryEntry>& present) : plan_(std::move(plan)) {
    tally_.refused = plan_.refused;
    for (const auto& entry : present) known_.insert(unicode::caseInsensitiveKey(entry.phrase));
    undecided_.resize(plan_.terms.size());
    for (std::size_t i = 0; i < undecided_.size(); ++i) undecided_[i] = i;
}

std::vector<DictionaryEntry> Rounds::nextBatch(const MakeEntry& make) {
    tried_.clear();
    std::vector<std::size_t> later;
    std::set<std::string_view> triedKeys;
    std::vector<DictionaryEntry> batch;
    for (const std::size_t index : undecided_) {
        const auto& term = plan_.terms[index];
        if (known_.contains(term.key)) {
            ++tally_.skipped;
        } else if (!triedKeys.insert(term.key).second) {
            later.push_back(index);
        } else {
            tried_.push_back(index);
            batch.push_back(make(term.phrase, term.canonical));
        }
    }
    // Lines waiting behind a tried key are decided after its answer.
    undecided_ = std::move(later);
    return batch;
}

void Rounds::record(Outcome<std::vector<std::exception_ptr>> answer) {
    // A batch that failed as a whole saved none of its entries.
    std::vector<std::exception_ptr> errors(tried_.size(), answer.error());
    if (answer.ok()) {
        errors = std::move(answer.value());
        errors.resize(tried_.size());
    }
    for (std::size_t i = 0; i < tried_.size(); ++i) {
        if (!errors[i]) {
            known_.insert(plan_.terms[tried_[i]].key);
            ++tally_.imported;
        } else {
            Log::store().error("dictionary import: upsert failed: {}", describeFailure(errors[i]));
            ++tally_.failed;
        }
    }
    tried_.clear();
}

}  // namespace tellwick::DictionaryImport
