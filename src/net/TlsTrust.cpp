/*
 * Reads a PEM authority file once, with a size cap, and turns each read failure into one of four
 * short problem words; onlyAuthorityIn builds a trust from whatever was read.
 */
#include "net/TlsTrust.h"

#include <cerrno>
#include <utility>

#include "foundation/RegularFileRead.h"

namespace tellwick {
namespace {

// A system bundle of every public authority is a few hundred KiB.
constexpr std::size_t kLargestAuthorityFile = std::size_t{16} << 20;

}  // namespace

AuthorityFileReading readAuthorityFile(const std::string& path) {
    using Failure = RegularFileRead::Failure;
    auto read = readRegularFile(path, kLargestAuthorityFile);
    switch (read.failure) {
        case Failure::none:
            return {std::move(read.bytes), {}};
        case Failure::cannotOpen:
            return {std::nullopt,
                    read.error == ENOENT || read.error == ENOTDIR ? "no such file" : "unreadable"};
        case Failure::cannotRead:
            return {std::nullopt, "unreadable"};
        case Failure::notRegular:
            return {std::nullopt, "not a regular file"};
        case Failure::tooLarge:
            return {std::nullopt, "too large"};
    }
    return {std::nullopt, "unreadable"};
}

TlsTrust TlsTrust::onlyAuthorityIn(std::string pemFile) {
    auto reading = readAuthorityFile(pemFile);
    // An unreadable file gives empty PEM bytes but keeps the file's name, so usesSystemStore stays
    // false.
    return onlyAuthority(std::move(reading.contents).value_or(std::string()), std::move(pemFile));
}

}  // namespace tellwick
