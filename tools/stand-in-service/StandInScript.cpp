/*
 * Turns the JSON script into a StandInScript, and serves plans from a script file in order. Every
 * problem goes through refuse, which throws std::runtime_error. The helpers check each part of the
 * script strictly: unknown keys, wrong types and contradictory entries are refused. ScriptFile
 * rereads the file under its mutex on every call and parses it only when the text has changed,
 * resetting its play counters then. nextRecognition and nextCleanup hand out entries one per call
 * and repeat the last.
 */
#include "stand-in-service/StandInScript.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace tellwick::standin {
namespace {

using json = nlohmann::json;

// All messages start with "script: ", so a caller can show what.what() as it is.
[[noreturn]] void refuse(const std::string& why) {
    throw std::runtime_error("script: " + why);
}

// A missing key and a non-text value are refused alike. where names the part in the message, for
// example: a final needs "text" as text.
std::string stringAt(const json& object, const char* key, const std::string& where) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) refuse(where + " needs \"" + key + "\" as text");
    return found->get<std::string>();
}

// One object or a list of them.
std::vector<json> entries(const json& value, const std::string& where) {
    // A single object becomes a one-entry list. Any element that is not an object refuses the
    // whole script.
    if (value.is_object()) return {value};
    if (!value.is_array()) refuse(where + " must be an object or a list of objects");
    std::vector<json> list;
    for (const auto& entry : value) {
        if (!entry.is_object()) refuse(where + " must be an object or a list of objects");
        list.push_back(entry);
    }
    return list;
}

// With neither "finals" nor "error", the plan is empty and the service answers with its own
// sentence. A final given as plain text keeps the default language "en".
RecognitionPlan recognitionPlan(const json& entry) {
    RecognitionPlan plan;
    if (const auto finals = entry.find("finals"); finals != entry.end()) {
        if (!finals->is_array()) refuse("\"finals\" must be a list");
        for (const auto& final : *finals) {
            if (final.is_string()) {
                plan.finals.push_back({final.get<std::string>()});
            } else if (final.is_object()) {
                RecognitionPlan::Final made{stringAt(final, "text", "a final")};
                if (final.contains("language")) made.language = stringAt(final, "language", "a final");
                plan.finals.push_back(std::move(made));
            } else {
                refuse("a final must be a text or an object");
            }
        }
    }
    if (const auto error = entry.find("error"); error != entry.end()) {
        if (!error->is_object()) refuse("\"error\" must be an object");
        RecognitionPlan::Error made{stringAt(*error, "code", "\"error\""),
                                    stringAt(*error, "message", "\"error\"")};
        // Without "after", afterStart stays false and the error is sent after the end frame.
        if (error->contains("after")) {
            const auto after = stringAt(*error, "after", "\"error\"");
            if (after != "start" && after != "end") refuse("\"after\" must be \"start\" or \"end\"");
            made.afterStart = after == "start";
        }
        plan.error = std::move(made);
    }
    if (plan.error && !plan.finals.empty()) refuse("a recognition entry has either finals or an error");
    return plan;
}

CleanupPlan cleanupPlan(const json& entry) {
    CleanupPlan plan;
    if (const auto tokens = entry.find("tokens"); tokens != entry.end()) {
        if (!tokens->is_array()) refuse("\"tokens\" must be a list of texts");
        std::vector<std::string> texts;
        for (const auto& token : *tokens) {
            if (!token.is_string()) refuse("\"tokens\" must be a list of texts");
            texts.push_back(token.get<std::string>());
        }
        plan.tokens = std::move(texts);
    }
    // Only the three listed names are mapped. Any other text refuses the script.
    if (entry.contains("failure")) {
        const auto failure = stringAt(entry, "failure", "a cleanup entry");
        if (failure == "noToken") {
            plan.failure = CleanupPlan::Failure::noToken;
        } else if (failure == "quotaExceeded") {
            plan.failure = CleanupPlan::Failure::quotaExceeded;
        } else if (failure == "unauthorized") {
            plan.failure = CleanupPlan::Failure::unauthorized;
        } else {
            refuse("\"failure\" must be \"noToken\", \"quotaExceeded\" or \"unauthorized\"");
        }
    }
    // is_number_unsigned accepts only non-negative integers. 20 is taken, while -5, 20.5 and 60001
    // are refused. Without the key, the delay stays 40 ms.
    if (const auto delay = entry.find("tokenDelayMs"); delay != entry.end()) {
        if (!delay->is_number_unsigned() || delay->get<std::uint64_t>() > 60000)
            refuse("\"tokenDelayMs\" must be a whole number of milliseconds up to 60000");
        plan.tokenDelay = std::chrono::milliseconds(delay->get<std::uint64_t>());
    }
    // An empty "tokens" list still sets tokens, so it cannot be combined with "failure" either.
    if (plan.failure && plan.tokens) refuse("a cleanup entry has either tokens or a failure");
    return plan;
}

}  // namespace

StandInScript StandInScript::parse(const std::string& jsonText) {
    // Parse errors come back as a discarded value instead of an exception, so they get the
    // script's own message. An empty object gives an empty script.
    const json root = json::parse(jsonText, nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded() || !root.is_object()) refuse("not a JSON object");
    StandInScript script;
    for (const auto& [key, value] : root.items()) {
        if (key == "signInCode") {
            // An empty code is refused, as it is never sent as the sign-in code.
            if (!value.is_string() || value.get<std::string>().empty())
                refuse("\"signInCode\" must be a non-empty text");
            script.signInCode = value.get<std::string>();
        } else if (key == "recognition") {
            for (const auto& entry : entries(value, "\"recognition\"")) {
                script.recognition.push_back(recognitionPlan(entry));
            }
        } else if (key == "cleanup") {
            for (const auto& entry : entries(value, "\"cleanup\""))
                script.cleanup.push_back(cleanupPlan(entry));
        } else {
            refuse("unknown key \"" + key + "\"");
        }
    }
    return script;
}

ScriptFile::ScriptFile(std::optional<std::filesystem::path> path) : path_(std::move(path)) {}

// The caller must hold mutex_. Without a path, the script is always empty. The whole text is
// compared with the last one read: unchanged text keeps the parsed script and the counters. If the
// new text fails to parse, parse throws before script_, lastText_ or the counters change, so the
// next call tries again.
StandInScript ScriptFile::reload() {
    if (!path_) return {};
    std::ifstream in(*path_, std::ios::binary);
    if (!in) refuse("cannot read " + path_->string());
    std::ostringstream text;
    text << in.rdbuf();
    if (text.str() != lastText_) {
        script_ = StandInScript::parse(text.str());
        lastText_ = text.str();
        // Counters restart only once a changed script has parsed.
        recognitionPlayed_ = 0;
        cleanupPlayed_ = 0;
    }
    return script_;
}

StandInScript ScriptFile::current() {
    std::lock_guard lock(mutex_);
    return reload();
}

std::optional<RecognitionPlan> ScriptFile::nextRecognition() {
    std::lock_guard lock(mutex_);
    const auto script = reload();
    if (script.recognition.empty()) return std::nullopt;
    // The counter keeps rising, and the min holds it at the last entry. With two entries, calls
    // get indices 0, 1, 1, 1 and so on.
    const auto index = std::min(recognitionPlayed_++, script.recognition.size() - 1);
    return script.recognition[index];
}

std::optional<CleanupPlan> ScriptFile::nextCleanup() {
    std::lock_guard lock(mutex_);
    const auto script = reload();
    if (script.cleanup.empty()) return std::nullopt;
    const auto index = std::min(cleanupPlayed_++, script.cleanup.size() - 1);
    return script.cleanup[index];
}

}  // namespace tellwick::standin
