#include "app/qt/TrustedAuthority.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "foundation/AppPreferences.h"
#include "foundation/TWXError.h"

namespace tellwick {
namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};

// How many certificates the file's bytes hold in PEM form, the form the TLS clients load; nothing
// when they hold anything else (DER, a key, text that only looks like PEM).
std::optional<int> pemCertificates(const std::string& pem) {
    ERR_clear_error();
    const std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) {
        ERR_clear_error();
        return std::nullopt;
    }
    int count = 0;
    for (;;) {
        const std::unique_ptr<X509, X509Free> certificate(
            PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        if (!certificate) break;
        ++count;
    }
    // Running out of PEM blocks is how a good file ends; any other error is a broken block.
    const auto last = ERR_peek_last_error();
    const bool cleanEnd =
        last == 0 || (ERR_GET_LIB(last) == ERR_LIB_PEM && ERR_GET_REASON(last) == PEM_R_NO_START_LINE);
    ERR_clear_error();
    if (!cleanEnd) return std::nullopt;
    return count;
}

}  // namespace

TlsTrust trustedAuthority(const DefaultsStore& store) {
    const auto stored = store.value(AppPreferences::Key::trustedCAFile);
    const std::string file = stored && stored->is_string() ? stored->get<std::string>() : std::string();
    const auto refuse = [&](const std::string& why) {
        return TWXError(TWXError::Code::networkUnreachable,
                        "Tellwick can't read the certificate authority file set in its preferences "
                        "(\"trustedCAFile\"), so it won't connect to the service.",
                        "trustedCAFile " + file + ": " + why);
    };
    // A value of the wrong kind names no file; treating it as unset would trust the system's
    // authorities where the user meant to trust only one.
    if (stored && !stored->is_string())
        throw refuse(std::string("it is stored as ") + stored->type_name() + ", not as text");
    if (file.empty()) return TlsTrust::systemStore();

    // Read once, here: the clients connect with these bytes and never open the file again.
    auto reading = readAuthorityFile(file);
    if (!reading.contents) throw refuse(reading.problem);
    const auto certificates = pemCertificates(*reading.contents);
    if (!certificates) throw refuse("unreadable, or not PEM certificates");
    if (*certificates == 0) throw refuse("holds no PEM certificate");
    return TlsTrust::onlyAuthority(std::move(*reading.contents), file);
}

}  // namespace tellwick
