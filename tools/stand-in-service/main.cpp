// stand-in-service: a local stand-in of Tellwick's dictation service, for development,
// demonstrations and the end-to-end tests. It is not the real service and recognises no speech.
//
//   stand-in-service --ca-file PATH [--port N] [--code-file PATH] [--state-file PATH]
//                    [--journal PATH] [--script PATH]
//
// It listens on 127.0.0.1 only (port 0, the default, picks a free one), over TLS with a
// certificate from a throwaway authority made at every start, whose certificate it writes to
// --ca-file. Point the app at it with the preferences
//   "proxyHost": "127.0.0.1:<port>", "authHost": "127.0.0.1:<port>", "trustedCAFile": "<ca-file>".
// A restart makes a new authority and writes it to the same file; the app reads the file at each
// connection, so it keeps working once the service is back.
//
// Once it listens it prints "stand-in service listening on 127.0.0.1:<port>" and writes the
// state file (atomically, so its appearance means ready), removed again when it stops:
//   {"host":"127.0.0.1","port":<port>,"hostPort":"127.0.0.1:<port>","caFile":...,
//    "codeFile":...,"journal":...,"pid":<pid>,
//    "proxyHost":"127.0.0.1:<port>","authHost":"127.0.0.1:<port>","trustedCAFile":...}
// The last three make it a service file too: TELLWICK_SERVICE_FILE=<state file> points the app
// at the stand-in without touching its preferences.
// Every sign-in code it hands out is printed ("Sign-in code for <e-mail>: <code>") and written to
// --code-file. It stops on SIGINT or SIGTERM. Exit status 2: bad arguments; 1: it could
// not start (port taken, unreadable script, unwritable file).
//
// --journal writes a JSON line for everything it receives (see StandInService); --script fixes
// the answers (see StandInScript). Neither the journal nor the terminal ever shows a token or key.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "stand-in-service/StandInService.h"

namespace {

constexpr const char* kUsage =
    "usage: stand-in-service --ca-file PATH [--port N] [--code-file PATH] [--state-file PATH]\n"
    "                        [--journal PATH] [--script PATH]\n"
    "\n"
    "A local stand-in of the dictation service on 127.0.0.1, for development and tests only.\n"
    "  --ca-file PATH     where to write the PEM certificate of its throwaway authority\n"
    "                     (the app's \"trustedCAFile\" preference)\n"
    "  --port N           port to listen on; 0 (default) picks a free one\n"
    "  --code-file PATH   where to write each sign-in code it hands out (also printed)\n"
    "  --state-file PATH  JSON written once it listens: host, port, hostPort, caFile, codeFile,\n"
    "                     journal, pid, and the app's service keys (proxyHost, authHost,\n"
    "                     trustedCAFile), so TELLWICK_SERVICE_FILE may name it; removed when\n"
    "                     it stops\n"
    "  --journal PATH     JSON lines of everything it receives (tokens and keys redacted)\n"
    "  --script PATH      JSON answers: signInCode, recognition finals or error, cleanup tokens\n"
    "                     or failure (noToken, quotaExceeded, unauthorized); read at every use\n"
    "The app's preferences: \"proxyHost\" and \"authHost\" = 127.0.0.1:<port>, \"trustedCAFile\" = the CA "
    "file;\nor, leaving the preferences alone, TELLWICK_SERVICE_FILE = the state file.\n";

struct Arguments {
    std::uint16_t port = 0;
    std::filesystem::path caFile;
    std::optional<std::filesystem::path> codeFile;
    std::optional<std::filesystem::path> stateFile;
    std::optional<std::filesystem::path> journal;
    std::optional<std::filesystem::path> script;
};

std::optional<Arguments> parse(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--help" || flag == "-h") {
            std::cout << kUsage;
            std::exit(0);
        }
        if (i + 1 >= argc) return std::nullopt;
        const std::string value = argv[++i];
        if (flag == "--port") {
            if (value.empty() || value.size() > 5 ||
                value.find_first_not_of("0123456789") != std::string::npos || std::stoi(value) > 65535)
                return std::nullopt;
            arguments.port = static_cast<std::uint16_t>(std::stoi(value));
        } else if (flag == "--ca-file") {
            arguments.caFile = value;
        } else if (flag == "--code-file") {
            arguments.codeFile = value;
        } else if (flag == "--state-file") {
            arguments.stateFile = value;
        } else if (flag == "--journal") {
            arguments.journal = value;
        } else if (flag == "--script") {
            arguments.script = value;
        } else {
            return std::nullopt;
        }
    }
    if (arguments.caFile.empty()) return std::nullopt;
    return arguments;
}

void writeAtomically(const std::filesystem::path& path, const std::string& text) {
    const auto temporary = path.string() + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "w");
    if (file == nullptr) throw std::runtime_error("cannot write " + temporary);
    const bool written = std::fputs(text.c_str(), file) >= 0;
    if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write " + temporary);
    std::filesystem::rename(temporary, path);
}

std::string fullPath(const std::filesystem::path& path) {
    return std::filesystem::absolute(path).lexically_normal().string();
}

}  // namespace

int main(int argc, char** argv) {
    const auto arguments = parse(argc, argv);
    if (!arguments) {
        std::cerr << kUsage;
        return 2;
    }
    // Blocked before any thread starts, so only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client that vanishes mid-write must not end the service.
    signal(SIGPIPE, SIG_IGN);

    try {
        writeAtomically(arguments->caFile, tellwick::standin::StandInService::authorityPem());
        tellwick::standin::StandInService service(
            {arguments->port, arguments->codeFile, arguments->journal, arguments->script,
             [](const std::string& line) { std::cout << line << std::endl; }});
        std::cout << "stand-in service listening on " << service.hostPort() << std::endl;
        std::cout << "trusted CA file: " << fullPath(arguments->caFile) << std::endl;
        if (arguments->stateFile) {
            const nlohmann::json state{
                {"host", "127.0.0.1"},
                {"port", service.port()},
                {"hostPort", service.hostPort()},
                {"caFile", fullPath(arguments->caFile)},
                {"codeFile",
                 arguments->codeFile ? nlohmann::json(fullPath(*arguments->codeFile)) : nlohmann::json()},
                {"journal",
                 arguments->journal ? nlohmann::json(fullPath(*arguments->journal)) : nlohmann::json()},
                {"pid", static_cast<long>(::getpid())},
                {"proxyHost", service.hostPort()},
                {"authHost", service.hostPort()},
                {"trustedCAFile", fullPath(arguments->caFile)}};
            writeAtomically(*arguments->stateFile, state.dump() + "\n");
        }
        int received = 0;
        sigwait(&stopSignals, &received);
        std::cout << "stand-in service stopping" << std::endl;
        if (arguments->stateFile) std::filesystem::remove(*arguments->stateFile);
    } catch (const std::exception& failure) {
        std::cerr << "stand-in-service: " << failure.what() << "\n";
        return 1;
    }
    return 0;
}
