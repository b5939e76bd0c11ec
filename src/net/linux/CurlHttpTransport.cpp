#include "net/linux/CurlHttpTransport.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>

#include "net/HeaderLookup.h"

namespace tellwick {

// One store of the system's authorities for every request of a transport. OpenSSL lets many
// TLS contexts verify against one store at once, from any thread.
class CurlHttpTransport::SystemAuthorities {
  public:
    // The store, loaded at the first call; nothing when it could not be made.
    X509_STORE* store() {
        std::lock_guard lock(mutex_);
        if (!store_) {
            Store made{X509_STORE_new()};
            // The same default locations the WebSocket's TLS context believes.
            if (made && X509_STORE_set_default_paths(made.get()) == 1) store_ = std::move(made);
        }
        return store_.get();
    }

  private:
    struct StoreDeleter {
        void operator()(X509_STORE* store) const { X509_STORE_free(store); }
    };
    using Store = std::unique_ptr<X509_STORE, StoreDeleter>;

    std::mutex mutex_;
    Store store_;
};

namespace {

using namespace std::chrono_literals;

// The longest the loop sleeps before looking at its stop token and idle clock again; a stop
// request also wakes it at once through curl_multi_wakeup.
constexpr auto pollSlice = 20ms;

// Below this length a secret-looking value could match innocent text in an error message.
constexpr std::size_t shortestSecret = 6;

class CurlGlobal {
  public:
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
    CurlGlobal(const CurlGlobal&) = delete;
    CurlGlobal& operator=(const CurlGlobal&) = delete;
};

void ensureCurlGlobal() {
    static const CurlGlobal global;
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// An easy handle must leave its multi handle before either is cleaned up.
class Attachment {
  public:
    Attachment(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {}
    ~Attachment() { curl_multi_remove_handle(multi_, easy_); }
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

  private:
    CURLM* multi_;
    CURL* easy_;
};

bool append(HeaderList& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) return false;
    (void)list.release();
    list.reset(grown);
    return true;
}

bool breaksHeaderSyntax(std::string_view text) {
    return text.find_first_of(std::string_view{"\r\n\0", 3}) != std::string_view::npos;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// What the callbacks share with the loop that drives the transfer.
struct Transfer {
    CURL* easy = nullptr;
    HttpTransport::Handlers* handlers = nullptr;
    HttpResponseHead head;
    bool headDelivered = false;
    bool consumerStopped = false;
    std::exception_ptr failure;
    std::uint64_t bytesReceived = 0;

    // Handlers run inside libcurl, which must never see an exception.
    template <class Call>
    bool guarded(Call&& call) {
        try {
            return call();
        } catch (...) {
            failure = std::current_exception();
            return false;
        }
    }

    bool deliverHead() {
        if (headDelivered) return true;
        headDelivered = true;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        head.status = static_cast<int>(status);
        if (!handlers->onHead) return true;
        return guarded([&] {
            handlers->onHead(head);
            return true;
        });
    }
};

std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    transfer.bytesReceived += length;
    if (transfer.headDelivered) return length;  // trailers of a chunked body
    const std::string_view line{data, length};
    if (line.starts_with("HTTP/")) {
        // A new status line: an interim (1xx) answer's headers are not the final ones.
        transfer.head.headers.clear();
        return length;
    }
    if (trimmed(line).empty()) {
        long status = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200 && !transfer.deliverHead()) return 0;
        return length;
    }
    auto& headers = transfer.head.headers;
    if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
        headers.back().second.append(" ").append(trimmed(line));
        return length;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    headers.emplace_back(std::string{trimmed(line.substr(0, colon))},
                         std::string{trimmed(line.substr(colon + 1))});
    return length;
}

std::size_t onBodyPiece(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    transfer.bytesReceived += length;
    if (!transfer.deliverHead()) return 0;
    if (!transfer.handlers->onBody || length == 0) return length;
    const bool keepGoing = transfer.guarded([&] {
        return transfer.handlers->onBody(std::string_view{data, length});
    });
    if (!keepGoing && !transfer.failure) transfer.consumerStopped = true;
    return keepGoing ? length : 0;
}

TransportError curlError(CURLcode code, std::string description = {}) {
    TransportError error;
    error.domain = "curl";
    error.code = static_cast<long>(code);
    error.description = description.empty() ? curl_easy_strerror(code) : std::move(description);
    error.timedOut = code == CURLE_OPERATION_TIMEDOUT;
    return error;
}

// libcurl's detailed message names hosts and ports, never paths or queries; this is the belt
// to those braces: any trace of the request's secrets drops the detail for the generic text.
bool mentionsRequest(std::string_view description, const HttpRequest& request) {
    auto mentions = [&](std::string_view secret) {
        return secret.size() >= shortestSecret && description.find(secret) != std::string_view::npos;
    };
    const std::string_view url = request.url;
    const auto query = url.find('?');
    if (mentions(url) || (query != std::string_view::npos && mentions(url.substr(query + 1)))) {
        return true;
    }
    if (mentions(request.body)) return true;
    return std::any_of(request.headers.begin(), request.headers.end(),
                       [&](const auto& header) { return mentions(header.second); });
}

class Setup {
  public:
    explicit Setup(CURL* easy) : easy_(easy) {}

    template <class Value>
    Setup& set(CURLoption option, Value value) {
        if (result_ == CURLE_OK) result_ = curl_easy_setopt(easy_, option, value);
        return *this;
    }
    void fail(CURLcode code) {
        if (result_ == CURLE_OK) result_ = code;
    }
    CURLcode result() const { return result_; }

  private:
    CURL* easy_;
    CURLcode result_ = CURLE_OK;
};

// Runs inside curl's TLS set-up, which loaded no authorities of its own: with no store the
// connection fails, never goes unverified.
CURLcode useSystemAuthorities(CURL*, void* tlsContext, void* authorities) {
    X509_STORE* store = static_cast<CurlHttpTransport::SystemAuthorities*>(authorities)->store();
    if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(tlsContext), store);
    return CURLE_OK;
}

CURLcode configure(CURL* easy, const HttpRequest& request, const TlsTrust& trust,
                   CurlHttpTransport::SystemAuthorities& systemAuthorities, HeaderList& headers,
                   Transfer& transfer, char* errorBuffer) {
    Setup setup{easy};
    setup.set(CURLOPT_ERRORBUFFER, errorBuffer)
        .set(CURLOPT_NOSIGNAL, 1L)
        .set(CURLOPT_URL, request.url.c_str())
        .set(CURLOPT_PROTOCOLS_STR, "http,https")
        .set(CURLOPT_FOLLOWLOCATION, 0L)
        .set(CURLOPT_SSL_VERIFYPEER, 1L)
        .set(CURLOPT_SSL_VERIFYHOST, 2L)
        .set(CURLOPT_FORBID_REUSE, 1L)
        .set(CURLOPT_HEADERFUNCTION, &onHeaderLine)
        .set(CURLOPT_HEADERDATA, &transfer)
        .set(CURLOPT_WRITEFUNCTION, &onBodyPiece)
        .set(CURLOPT_WRITEDATA, &transfer);
    if (trust.usesSystemStore()) {
        // Left to itself, curl would read the system's bundle again for every request.
        setup.set(CURLOPT_CAINFO, static_cast<char*>(nullptr))
            .set(CURLOPT_CAPATH, static_cast<char*>(nullptr))
            .set(CURLOPT_SSL_CTX_FUNCTION, &useSystemAuthorities)
            .set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(&systemAuthorities));
    } else {
        // The authorities as read at launch: naming the file would have it opened for every
        // request, a blocking open no stop reaches if something else stands there by then.
        curl_blob authorities{const_cast<char*>(trust.caPem.data()), trust.caPem.size(), CURL_BLOB_COPY};
        setup.set(CURLOPT_CAINFO_BLOB, &authorities)
            .set(CURLOPT_CAINFO, static_cast<char*>(nullptr))
            .set(CURLOPT_CAPATH, static_cast<char*>(nullptr));
    }
    if (request.idleTimeout > std::chrono::milliseconds::zero()) {
        setup.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.idleTimeout.count()));
    }

    const bool sendsBody = !(request.method == "GET" && request.body.empty()) && request.method != "HEAD";
    if (request.method == "HEAD") {
        setup.set(CURLOPT_NOBODY, 1L);
    } else if (!sendsBody) {
        setup.set(CURLOPT_HTTPGET, 1L);
    } else {
        setup.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()))
            .set(CURLOPT_POSTFIELDS, request.body.data());
        if (request.method != "POST") setup.set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    for (const auto& [name, value] : request.headers) {
        if (name.empty() || breaksHeaderSyntax(name) || breaksHeaderSyntax(value)) {
            setup.fail(CURLE_BAD_FUNCTION_ARGUMENT);
            break;
        }
        // An empty value needs curl's "Name;" form, else curl would drop the header.
        if (!append(headers, value.empty() ? name + ";" : name + ": " + value))
            setup.fail(CURLE_OUT_OF_MEMORY);
    }
    // Only the caller's headers: no 100-continue round trip, no form content type of curl's own.
    if (!headerValue(request.headers, "Expect") && !append(headers, "Expect:"))
        setup.fail(CURLE_OUT_OF_MEMORY);
    if (sendsBody && !headerValue(request.headers, "Content-Type") && !append(headers, "Content-Type:")) {
        setup.fail(CURLE_OUT_OF_MEMORY);
    }
    setup.set(CURLOPT_HTTPHEADER, headers.get());
    return setup.result();
}

// Counts every sign of life: connection steps, bytes sent and bytes received.
std::uint64_t progressMark(CURL* easy, const Transfer& transfer) {
    curl_off_t uploaded = 0;
    curl_off_t connected = 0;
    curl_off_t handshaken = 0;
    curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected);
    curl_easy_getinfo(easy, CURLINFO_APPCONNECT_TIME_T, &handshaken);
    return transfer.bytesReceived + static_cast<std::uint64_t>(uploaded) + (connected > 0 ? 1 : 0) +
           (handshaken > 0 ? 1 : 0);
}

}  // namespace

CurlHttpTransport::CurlHttpTransport(TlsTrust trust)
    : trust_(std::move(trust)), systemAuthorities_(std::make_shared<SystemAuthorities>()) {
    ensureCurlGlobal();
}

std::optional<TransportError> CurlHttpTransport::perform(const HttpRequest& request, Handlers handlers,
                                                         std::stop_token stop) {
    EasyHandle easy{curl_easy_init()};
    MultiHandle multi{curl_multi_init()};
    if (!easy || !multi) return curlError(CURLE_OUT_OF_MEMORY);

    std::array<char, CURL_ERROR_SIZE> errorBuffer{};
    Transfer transfer;
    transfer.easy = easy.get();
    transfer.handlers = &handlers;
    HeaderList headers;
    if (const CURLcode code = configure(easy.get(), request, trust_, *systemAuthorities_, headers, transfer,
                                        errorBuffer.data());
        code != CURLE_OK) {
        return curlError(code);
    }
    if (const CURLMcode code = curl_multi_add_handle(multi.get(), easy.get()); code != CURLM_OK) {
        return curlError(CURLE_FAILED_INIT, curl_multi_strerror(code));
    }
    const Attachment attachment{multi.get(), easy.get()};
    const std::stop_callback wake{stop, [handle = multi.get()] { curl_multi_wakeup(handle); }};

    using Clock = std::chrono::steady_clock;
    const bool idleLimited = request.idleTimeout > std::chrono::milliseconds::zero();
    auto lastProgress = Clock::now();
    std::uint64_t mark = 0;

    auto finish = [&](std::optional<TransportError> outcome) {
        if (transfer.failure) std::rethrow_exception(transfer.failure);
        return outcome;
    };

    for (;;) {
        if (stop.stop_requested()) {
            auto error = curlError(CURLE_ABORTED_BY_CALLBACK);
            error.cancelled = true;
            return finish(std::move(error));
        }
        int running = 0;
        if (const CURLMcode code = curl_multi_perform(multi.get(), &running); code != CURLM_OK) {
            return finish(curlError(CURLE_FAILED_INIT, curl_multi_strerror(code)));
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            const CURLcode result = message->data.result;
            if (result == CURLE_OK || (result == CURLE_WRITE_ERROR && transfer.consumerStopped)) {
                if (result == CURLE_OK) transfer.deliverHead();
                return finish(std::nullopt);
            }
            std::string detail{errorBuffer.data()};
            if (mentionsRequest(detail, request)) detail.clear();
            return finish(curlError(result, std::move(detail)));
        }

        const auto now = Clock::now();
        if (const auto current = progressMark(easy.get(), transfer); current != mark) {
            mark = current;
            lastProgress = now;
        }
        auto slice = std::chrono::duration_cast<std::chrono::milliseconds>(pollSlice);
        if (idleLimited) {
            const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastProgress);
            if (idle >= request.idleTimeout) return finish(curlError(CURLE_OPERATION_TIMEDOUT));
            slice = std::min(slice, request.idleTimeout - idle);
        }
        curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(std::max<long>(slice.count(), 1)), nullptr);
    }
}

}  // namespace tellwick
