#include "support/TestCertificateAuthority.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace tellwick::testing {

namespace {

// Turns a free function such as EVP_PKEY_free into a unique_ptr deleter, so every OpenSSL handle
// is freed on every path, including when require() throws halfway through.
template <auto Free>
struct Deleter {
    template <class T>
    void operator()(T* handle) const {
        Free(handle);
    }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;

// Names the OpenSSL step in the exception, e.g. "test certificate authority: X509_sign failed".
void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string{"test certificate authority: "} + what + " failed");
}

Key makeKey() {
    // A fresh elliptic-curve key on each call; the root and every issued certificate get their own
    // key.
    Key key{EVP_EC_gen("P-256")};
    require(key != nullptr, "EVP_EC_gen");
    return key;
}

struct Signer {
    // When this is null, the issuer name and the key-identifier context are taken from the
    // certificate being built, which makes it self-signed.
    X509* certificate;  // null: the new certificate signs itself
    EVP_PKEY* key;
};

Certificate makeCertificate(EVP_PKEY* subjectKey, const std::string& commonName, Signer signer,
                            const std::vector<std::pair<int, std::string>>& extensions) {
    Certificate certificate{X509_new()};
    require(certificate != nullptr, "X509_new");
    X509* x = certificate.get();
    // The version is counted from zero, so 2 makes an X.509 v3 certificate, which the extensions
    // below need.
    require(X509_set_version(x, 2) == 1, "X509_set_version");
    std::int64_t serial = 0;
    require(RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) == 1, "RAND_bytes");
    // Masking with INT64_MAX clears the sign bit of the random value, so the serial is never
    // negative.
    require(ASN1_INTEGER_set_int64(X509_get_serialNumber(x), serial & INT64_MAX) == 1, "serial");
    // Backdated an hour so a clock a little behind still accepts it.
    require(X509_gmtime_adj(X509_getm_notBefore(x), -3600) != nullptr, "notBefore");
    // The certificate is valid from an hour before it was made until seven days after, which is
    // long enough for one test run.
    require(X509_gmtime_adj(X509_getm_notAfter(x), 7L * 24 * 3600) != nullptr, "notAfter");
    require(X509_set_pubkey(x, subjectKey) == 1, "X509_set_pubkey");
    X509_NAME* name = X509_get_subject_name(x);
    require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                                       0) == 1,
            "subject");
    X509* issuer = signer.certificate != nullptr ? signer.certificate : x;
    require(X509_set_issuer_name(x, X509_get_subject_name(issuer)) == 1, "issuer");

    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The issuer and subject given here are where the key-identifier extensions look for their
    // values, so this context has to be set before any extension is made.
    X509V3_set_ctx(&context, issuer, x, nullptr, nullptr, 0);
    for (const auto& [nid, value] : extensions) {
        Extension extension{X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str())};
        require(extension != nullptr, "X509V3_EXT_conf_nid");
        require(X509_add_ext(x, extension.get(), -1) == 1, "X509_add_ext");
    }
    // The signature uses the signer's key. For a root that is the subject's own key.
    require(X509_sign(x, signer.key, EVP_sha256()) > 0, "X509_sign");
    return certificate;
}

std::string drain(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    // The data still belongs to the BIO, so it is copied into the string before the caller frees
    // the BIO.
    return std::string(data, static_cast<std::size_t>(length));
}

std::string pemOf(X509* certificate) {
    Bio bio{BIO_new(BIO_s_mem())};
    require(bio && PEM_write_bio_X509(bio.get(), certificate) == 1, "PEM_write_bio_X509");
    return drain(bio.get());
}

std::string pemOf(EVP_PKEY* key) {
    Bio bio{BIO_new(BIO_s_mem())};
    require(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
            "PEM_write_bio_PrivateKey");
    return drain(bio.get());
}

std::string writeTemporaryPem(const std::string& pem) {
    std::string path = (std::filesystem::temp_directory_path() / "tellwick-test-ca-XXXXXX.pem").string();
    // The 4 keeps the ".pem" suffix; only the six X's are replaced, and the file is created so
    // that no other process can take the same name.
    const int fd = mkstemps(path.data(), 4);
    require(fd >= 0, "mkstemps");
    ::close(fd);
    std::ofstream file{path, std::ios::binary | std::ios::trunc};
    file << pem;
    require(static_cast<bool>(file), "writing the CA file");
    return path;
}

std::string joinedNames(const std::vector<std::string>& dnsNames,
                        const std::vector<std::string>& ipAddresses) {
    std::string names;
    auto add = [&](const char* kind, const std::string& value) {
        if (!names.empty()) names += ",";
        names += kind;
        names += value;
    };
    for (const auto& name : dnsNames) add("DNS:", name);
    for (const auto& address : ipAddresses) add("IP:", address);
    return names;
}

}  // namespace

struct TestCertificateAuthority::State {
    Key key;
    Certificate certificate;
    std::string pem;
    std::string file;
    ServerIdentity loopback;
};

// A function-local static is made once on first use, with thread-safe initialisation; its
// destructor removes the CA file when the process exits.
const TestCertificateAuthority& TestCertificateAuthority::shared() {
    static const TestCertificateAuthority authority{"Tellwick Test Authority"};
    return authority;
}

const TestCertificateAuthority& TestCertificateAuthority::stranger() {
    static const TestCertificateAuthority authority{"Untrusted Test Authority"};
    return authority;
}

TestCertificateAuthority::TestCertificateAuthority(const std::string& commonName)
    : state_(std::make_unique<State>()) {
    state_->key = makeKey();
    state_->certificate = makeCertificate(state_->key.get(), commonName, Signer{nullptr, state_->key.get()},
                                          {{NID_basic_constraints, "critical,CA:TRUE"},
                                           {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                           {NID_subject_key_identifier, "hash"},
                                           {NID_authority_key_identifier, "keyid:always"}});
    state_->pem = pemOf(state_->certificate.get());
    state_->file = writeTemporaryPem(state_->pem);
    // This call has to come last, because issue() signs with the key and certificate set above.
    state_->loopback = issue({"localhost"}, {"127.0.0.1"});
}

TestCertificateAuthority::~TestCertificateAuthority() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when the file is already gone.
    std::filesystem::remove(state_->file, ignored);
}

const std::string& TestCertificateAuthority::caFile() const {
    return state_->file;
}

const std::string& TestCertificateAuthority::caPem() const {
    return state_->pem;
}

const ServerIdentity& TestCertificateAuthority::loopbackIdentity() const {
    return state_->loopback;
}

ServerIdentity TestCertificateAuthority::issue(const std::vector<std::string>& dnsNames,
                                               const std::vector<std::string>& ipAddresses) const {
    const Key key = makeKey();
    // The common name is only a label; clients match the subjectAltName names below.
    const std::string commonName = dnsNames.empty() ? "loopback" : dnsNames.front();
    const Certificate certificate =
        makeCertificate(key.get(), commonName, Signer{state_->certificate.get(), state_->key.get()},
                        {{NID_basic_constraints, "critical,CA:FALSE"},
                         {NID_key_usage, "critical,digitalSignature"},
                         {NID_ext_key_usage, "serverAuth"},
                         {NID_subject_alt_name, joinedNames(dnsNames, ipAddresses)},
                         {NID_subject_key_identifier, "hash"},
                         {NID_authority_key_identifier, "keyid:always"}});
    return ServerIdentity{pemOf(certificate.get()), pemOf(key.get())};
}

}  // namespace tellwick::testing
