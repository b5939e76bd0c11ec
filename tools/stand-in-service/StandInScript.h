#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tellwick::standin {

// How one recognition session is answered. Without finals and error, the service answers its own
// sentence about what it received.
struct RecognitionPlan {
    struct Final {
        std::string text;
        std::string language = "en";
    };
    struct Error {
        std::string code;
        std::string message;
        bool afterStart = false;  // otherwise after the end frame
    };
    std::vector<Final> finals;
    std::optional<Error> error;
};

// How one cleanup request is answered. Without tokens and failure, the transcript comes back
// word by word with its first letter capitalised.
struct CleanupPlan {
    enum class Failure {
        noToken,        // the event stream opens and then stays silent
        quotaExceeded,  // an "error" event with code "quota_exceeded"
        unauthorized,   // HTTP 401 with the proxy's error envelope
    };
    std::optional<std::vector<std::string>> tokens;
    std::optional<Failure> failure;
    std::chrono::milliseconds tokenDelay{40};
};

// A script: fixed answers for the sessions and requests to come, each list played in order, its
// last entry repeated. An empty script is the service's own behaviour.
//
//   {"signInCode": "123456",
//    "recognition": [{"finals": ["call jon", " tomorrow"]}, {"error": {"code": "unauthorized",
//                     "message": "Session expired", "after": "start"}}],
//    "cleanup": [{"tokens": ["Call ", "Jon ", "tomorrow."], "tokenDelayMs": 20},
//                {"failure": "noToken" | "quotaExceeded" | "unauthorized"}]}
//
// "recognition" and "cleanup" may also be one object instead of a list; a final may be a text
// or {"text": ..., "language": ...}.
struct StandInScript {
    std::optional<std::string> signInCode;
    std::vector<RecognitionPlan> recognition;
    std::vector<CleanupPlan> cleanup;

    // Throws std::runtime_error naming what is wrong.
    static StandInScript parse(const std::string& jsonText);
};

// A script file read afresh for every session and request, so a test can change it while the
// service runs; the counts of sessions played restart whenever its content changes.
class ScriptFile {
  public:
    explicit ScriptFile(std::optional<std::filesystem::path> path);

    // Throws std::runtime_error when the file cannot be read or parsed.
    StandInScript current();
    // The plan for the next session or request, if the script has one.
    std::optional<RecognitionPlan> nextRecognition();
    std::optional<CleanupPlan> nextCleanup();

  private:
    StandInScript reload();

    const std::optional<std::filesystem::path> path_;
    std::mutex mutex_;
    std::string lastText_;
    StandInScript script_;
    std::size_t recognitionPlayed_ = 0;
    std::size_t cleanupPlayed_ = 0;
};

}  // namespace tellwick::standin
