#pragma once

#include <optional>
#include <string>
#include <utility>

namespace tellwick {

// Which certificate authorities a TLS client believes. Production uses the system store, or the
// one authority file the preferences name; tests name a throwaway authority's PEM file. Such a
// file is read once, when the trust is made: the clients connect with the bytes read then and
// never open the file again, so nothing put in its place later (a FIFO) can hold up a connection.
struct TlsTrust {
    std::string caFile;  // where the only trusted authorities were read from; empty: the system store
    std::string caPem;   // what that file held when it was read

    static TlsTrust systemStore() { return {}; }
    // The authorities in `pem`, read from `readFrom` (named in messages).
    static TlsTrust onlyAuthority(std::string pem, std::string readFrom) {
        return TlsTrust{std::move(readFrom), std::move(pem)};
    }
    // The authorities in the PEM file, read now. A file that cannot be read trusts nothing: every
    // connection then fails its verification, never falls back to the system store.
    static TlsTrust onlyAuthorityIn(std::string pemFile);
    bool usesSystemStore() const { return caFile.empty(); }
};

// What an authority file held, or why it could not be read: "no such file", "not a regular file"
// (a FIFO, a device, a folder: opened without waiting for a writer), "unreadable" or "too large".
struct AuthorityFileReading {
    std::optional<std::string> contents;
    std::string problem;
};
AuthorityFileReading readAuthorityFile(const std::string& path);

}  // namespace tellwick
