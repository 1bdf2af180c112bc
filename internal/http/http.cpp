#include "internal/http/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <mutex>
#include <utility>

namespace kelvor::http {
namespace {

constexpr long kMaxRedirects = 10;
constexpr const char* kProtocols = "http,https";

// Token characters of RFC 9110: what a method or a header name may consist of.
bool isToken(std::string_view s) {
  constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return !s.empty() && std::ranges::all_of(s, [&](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kSymbols.find(c) != std::string_view::npos;
  });
}

char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

std::string environment(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The bundle locations of the common Linux distributions, as Go's crypto/x509 tries them, so a
// release binary built on one distribution verifies peers on the others too.
std::string systemCABundle() {
  if (std::string file = environment("SSL_CERT_FILE"); !file.empty()) return file;
  for (const char* path : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
                           "/etc/ssl/ca-bundle.pem", "/etc/pki/tls/cacert.pem",
                           "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", "/etc/ssl/cert.pem"}) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return path;
  }
  return {};
}

struct UrlHandle {
  CURLU* u = curl_url();
  ~UrlHandle() { curl_url_cleanup(u); }
};

// The URL as it may appear in a message: a password in it is masked.
std::string displayUrl(const std::string& url) {
  UrlHandle h;
  char* password = nullptr;
  if (curl_url_set(h.u, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl_url_get(h.u, CURLUPART_PASSWORD, &password, 0) != CURLUE_OK) {
    return url;
  }
  curl_free(password);
  char* masked = nullptr;
  if (curl_url_set(h.u, CURLUPART_PASSWORD, "xxxxx", 0) != CURLUE_OK ||
      curl_url_get(h.u, CURLUPART_URL, &masked, 0) != CURLUE_OK) {
    return url;
  }
  std::string out(masked);
  curl_free(masked);
  return out;
}

// Why the request cannot be sent at all, if it cannot.
std::optional<std::string> invalidity(const Request& r) {
  if (!isToken(r.method)) return "invalid method \"" + r.method + "\"";
  if (auto problem = urlProblem(r.url)) return problem;
  for (const Header& header : r.headers) {
    if (!isToken(header.name)) return "invalid header field name \"" + header.name + "\"";
    // The value is not repeated: it may be a credential.
    if (header.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return "invalid header field value for \"" + header.name + "\"";
    }
  }
  return std::nullopt;
}

// Scheme, host and port: what a redirect may not change for a request other than GET.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  friend bool operator==(const Origin&, const Origin&) = default;
};

std::string urlPart(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(u, part, &text, flags) != CURLUE_OK) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

Origin originOf(const char* url) {
  UrlHandle h;
  if (url == nullptr || curl_url_set(h.u, CURLUPART_URL, url, 0) != CURLUE_OK) return {};
  return {urlPart(h.u, CURLUPART_SCHEME), urlPart(h.u, CURLUPART_HOST),
          urlPart(h.u, CURLUPART_PORT, CURLU_DEFAULT_PORT)};
}

// RFC 9110: a request whose repetition has the same effect as sending it once.
bool isIdempotent(std::string_view method) {
  for (std::string_view m : {"GET", "HEAD", "PUT", "DELETE", "OPTIONS", "TRACE"}) {
    if (method == m) return true;
  }
  return false;
}

// What one transfer collects through libcurl's callbacks. The callbacks never throw: an exception
// cannot pass through libcurl's C frames.
struct Exchange {
  CURL* handle = nullptr;
  std::string_view method{};
  Origin origin{};
  std::stop_token stop{};
  const std::function<bool(std::string_view)>* reader = nullptr;
  std::size_t bodyBytes = 0;
  bool readerStopped = false;
  std::string body{};
  std::vector<Header> headers{};  // of the answer whose header block is being read, or was read last
  std::size_t headerBytes = 0;
  bool cancelled = false;
  bool location = false;     // the current header block names a redirect target
  bool redirecting = false;  // the last complete header block is a redirect libcurl goes on to follow
  int requestsStarted = 0;
  // Why the exchange was stopped on purpose, when it was.
  std::string refusal{};
  // Status of the answer whose header block is complete and that will not be followed elsewhere; 0 before.
  long finalStatus = 0;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t n = size * count;
  try {
    if (ex->finalStatus >= 300) {
      const size_t room = kMaxErrorBodyBytes - std::min(kMaxErrorBodyBytes, ex->body.size());
      ex->body.append(data, std::min(n, room));
      return n <= room ? n : 0;
    }
    if (ex->bodyBytes + n > kMaxBodyBytes) {
      ex->refusal = "the answer's body is larger than " + std::to_string(kMaxBodyBytes >> 20) + " MiB";
      return 0;
    }
    ex->bodyBytes += n;
    if (ex->reader != nullptr && *ex->reader) {
      ex->readerStopped = !(*ex->reader)(std::string_view(data, n));
      return ex->readerStopped ? 0 : n;
    }
    ex->body.append(data, n);
    return n;
  } catch (...) {
    ex->refusal = "out of memory while reading the answer";
    return 0;
  }
}

std::string_view trimmed(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const std::string_view line(data, size * count);
  try {
    if (line.starts_with("HTTP/")) {
      ex->finalStatus = 0;
      ex->location = false;
      ex->redirecting = false;
      ex->headers.clear();
      ex->headerBytes = 0;
    }
    ex->headerBytes += line.size();
    if (ex->headerBytes > kMaxHeaderBytes) {
      ex->refusal =
          "the answer's header is too large (over " + std::to_string(kMaxHeaderBytes >> 10) + " KiB)";
      return 0;
    }
    if (line == "\r\n" || line == "\n") {
      long status = 0;
      curl_easy_getinfo(ex->handle, CURLINFO_RESPONSE_CODE, &status);
      const bool interim = status < 200;
      ex->redirecting = status / 100 == 3 && ex->location;
      ex->finalStatus = interim || ex->redirecting ? 0 : status;
    } else if (const auto colon = line.find(':');
               colon != std::string_view::npos && !line.starts_with("HTTP/")) {
      Header header{std::string(trimmed(line.substr(0, colon))),
                    std::string(trimmed(line.substr(colon + 1)))};
      ex->location = ex->location || equalsIgnoreCase(header.name, "location");
      ex->headers.push_back(std::move(header));
    }
    return size * count;
  } catch (...) {
    ex->refusal = "out of memory while reading the answer's header";
    return 0;
  }
}

// Called once a connection is ready and before each request goes out on it: the first, each redirect,
// and libcurl's own resend when a reused connection turns out closed.
int onPrereq(void* user, char*, char*, int, int) {
  auto* ex = static_cast<Exchange*>(user);
  try {
    const bool followed = std::exchange(ex->redirecting, false);
    if (ex->requestsStarted++ > 0 && !followed && !isIdempotent(ex->method)) {
      ex->refusal =
          "the connection closed without an answer; the request is not sent again as the server may have "
          "received it";
      return CURL_PREREQFUNC_ABORT;
    }
    if (followed) {
      char* url = nullptr;
      curl_easy_getinfo(ex->handle, CURLINFO_EFFECTIVE_URL, &url);
      const Origin to = originOf(url);
      const std::string target = "redirect to \"" + displayUrl(url ? url : "") + "\" refused: ";
      if (ex->origin.scheme == "https" && to.scheme != "https") {
        ex->refusal = target + "it leaves https";
        return CURL_PREREQFUNC_ABORT;
      }
      if (to != ex->origin && ex->method != "GET") {
        ex->refusal =
            target + "a " + std::string(ex->method) + " request follows redirects only within its origin";
        return CURL_PREREQFUNC_ABORT;
      }
    }
    return CURL_PREREQFUNC_OK;
  } catch (...) {
    ex->refusal = "out of memory while following the answer";
    return CURL_PREREQFUNC_ABORT;
  }
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* ex = static_cast<Exchange*>(user);
  if (!ex->stop.stop_requested()) return 0;
  ex->cancelled = true;
  return 1;
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& line) {
    if (curl_slist* grown = curl_slist_append(list, line.c_str())) list = grown;
  }
};

}  // namespace

// Easy handles keep their live connections (and DNS and TLS session caches) between transfers, so a
// handle taken back from the pool usually finds a connection to reuse. The pool grows to the largest
// number of simultaneous requests.
class Client::HandlePool {
 public:
  HandlePool() = default;
  HandlePool(const HandlePool&) = delete;
  HandlePool& operator=(const HandlePool&) = delete;
  ~HandlePool() {
    for (CURL* h : idle_) curl_easy_cleanup(h);
  }

  CURL* acquire() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        CURL* h = idle_.back();
        idle_.pop_back();
        return h;
      }
    }
    return curl_easy_init();
  }

  void release(CURL* h) {
    curl_easy_reset(h);
    std::lock_guard lock(mutex_);
    idle_.push_back(h);
  }

 private:
  std::mutex mutex_;
  std::vector<CURL*> idle_;
};

Client::Client(std::chrono::milliseconds timeout)
    : timeout_(timeout),
      caFile_(systemCABundle()),
      caDir_(environment("SSL_CERT_DIR")),
      pool_(std::make_unique<HandlePool>()) {
  static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)initialised;
}

Client::~Client() = default;

Result<Response, Error> Client::send(const Request& request, std::stop_token stop) const {
  const std::string where = request.method + " \"" + displayUrl(request.url) + "\": ";
  if (std::optional<std::string> why = invalidity(request)) {
    return Failure{Error{Error::Kind::InvalidRequest, where + *why}};
  }
  if (stop.stop_requested()) return Failure{Error{Error::Kind::NotSent, where + "request cancelled"}};

  HeaderList headers;
  bool contentType = false;
  for (const Header& header : request.headers) {
    headers.add(header.name + ": " + header.value);
    contentType = contentType || equalsIgnoreCase(header.name, "Content-Type");
  }
  // libcurl would otherwise label a body as a form, and hold a large one back for "100 Continue".
  if (request.body && !contentType) headers.add("Content-Type:");
  headers.add("Expect:");

  char errorText[CURL_ERROR_SIZE] = "";
  Exchange ex{.method = request.method,
              .origin = originOf(request.url.c_str()),
              .stop = stop,
              .reader = &request.onBody};

  // Taken after everything the handle will point to, so it goes back to the pool before those go away.
  CURL* h = pool_->acquire();
  if (h == nullptr) return Failure{Error{Error::Kind::Transport, where + "cannot start a transfer"}};
  struct Lease {
    HandlePool& pool;
    CURL* h;
    ~Lease() { pool.release(h); }
  } lease{*pool_, h};
  ex.handle = h;

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  const std::chrono::milliseconds timeout = std::min(timeout_, request.timeout.value_or(timeout_));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, timeout.count())));
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, kProtocols);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ex);
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, onPrereq);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, &ex);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  if (!caFile_.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, caFile_.c_str());
  if (!caDir_.empty()) curl_easy_setopt(h, CURLOPT_CAPATH, caDir_.c_str());

  const bool post = request.method == "POST";
  if (request.body || post) {
    const std::string_view body = request.body ? std::string_view(*request.body) : std::string_view("");
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    if (!post) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  const CURLcode rc = curl_easy_perform(h);
  const auto answer = [&](long status) {
    char* url = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &url);
    return Response{status, std::move(ex.headers), std::move(ex.body), url ? url : request.url,
                    ex.readerStopped};
  };
  if (rc == CURLE_OK || ex.readerStopped) {
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return answer(status);
  }
  const Error::Kind kind = ex.requestsStarted > 0 ? Error::Kind::Transport : Error::Kind::NotSent;
  if (!ex.refusal.empty()) return Failure{Error{kind, where + ex.refusal}};
  // A failure's status says what happened; its body, cut short, only explains it.
  if (ex.finalStatus >= 300) return answer(ex.finalStatus);
  if (ex.cancelled) return Failure{Error{kind, where + "request cancelled"}};
  // libcurl refuses a single header line over its own limit as if memory had run out.
  if (rc == CURLE_OUT_OF_MEMORY && ex.requestsStarted > 0 && ex.finalStatus == 0) {
    return Failure{Error{kind, where + "the answer's header is too large"}};
  }
  std::string why = errorText[0] != '\0' ? errorText : curl_easy_strerror(rc);
  if (ex.finalStatus != 0) {
    why = "the answer (status " + std::to_string(ex.finalStatus) + ") broke off after " +
          std::to_string(ex.bodyBytes) + " bytes of its body: " + why;
  }
  return Failure{Error{kind, where + why}};
}

std::optional<std::string> headerValue(const std::vector<Header>& headers, std::string_view name) {
  const auto it =
      std::ranges::find_if(headers, [&](const Header& h) { return equalsIgnoreCase(h.name, name); });
  if (it == headers.end()) return std::nullopt;
  return it->value;
}

std::optional<std::chrono::seconds> retryAfter(const Response& response) {
  const std::optional<std::string> value = headerValue(response.headers, "Retry-After");
  if (!value || value->empty()) return std::nullopt;
  std::int64_t seconds = 0;
  if (std::ranges::all_of(*value, [](char c) { return c >= '0' && c <= '9'; })) {
    // Past int64 is as good as forever.
    if (std::from_chars(value->data(), value->data() + value->size(), seconds).ec != std::errc()) {
      seconds = std::numeric_limits<std::int64_t>::max();
    }
  } else {
    // Every HTTP date starts with the day's name; libcurl's parser would take much else besides.
    if (!std::isalpha(static_cast<unsigned char>(value->front()))) return std::nullopt;
    const time_t at = curl_getdate(value->c_str(), nullptr);
    if (at == -1) return std::nullopt;
    seconds = static_cast<std::int64_t>(at) - static_cast<std::int64_t>(std::time(nullptr));
  }
  if (seconds <= 0) return std::nullopt;
  return std::chrono::seconds(seconds);
}

std::optional<std::string> urlProblem(const std::string& url) {
  UrlHandle h;
  if (const CURLUcode rc = curl_url_set(h.u, CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK) {
    return std::string("invalid URL: ") + curl_url_strerror(rc);
  }
  const std::string scheme = urlPart(h.u, CURLUPART_SCHEME);
  if (scheme.empty()) return "invalid URL: no scheme";
  if (scheme != "http" && scheme != "https") return "unsupported protocol scheme \"" + scheme + "\"";
  if (urlPart(h.u, CURLUPART_HOST).empty()) return "invalid URL: no host";
  return std::nullopt;
}

bool sameOrigin(const std::string& a, const std::string& b) {
  return originOf(a.c_str()) == originOf(b.c_str());
}

std::string hostAndPath(const std::string& url) {
  UrlHandle h;
  if (curl_url_set(h.u, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return "(an invalid URL)";
  const std::string port = urlPart(h.u, CURLUPART_PORT);
  return urlPart(h.u, CURLUPART_HOST) + (port.empty() ? "" : ":" + port) + urlPart(h.u, CURLUPART_PATH);
}

}  // namespace kelvor::http
