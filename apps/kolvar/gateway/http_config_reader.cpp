/*
 * Turns the [http] table into an HttpConfig, or throws ConfigError at the first problem with the
 * file and line to look at. ReadHttpConfig goes through the keys once, checking each value as it
 * is met, and then checks the rules that span two keys. Reader carries the file name for messages
 * and for resolving relative paths. The token is read during this pass, so the result holds its
 * text as well as its path.
 */
#include "gateway/http_config_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/scope_exit.h"
#include "gateway/gateway_config.h"
#include "gateway/topics.h"

namespace kolvar::gateway {
namespace {

// This bounds the whole token file, not only the first line that is used.
constexpr std::size_t kMaxTokenBytes = 4096;
// Shorter tokens are guessed too easily.
constexpr std::size_t kMinTokenBytes = 16;
// Shown when a key is unknown; keep it in step with the branches of ReadHttpConfig.
constexpr const char* kKeys =
    "address, port, token_file, reads, cert_file, key_file";

// Relative paths start from the configuration file's directory: "/etc/kolvar/gateway.toml" with
// "http.token" gives "/etc/kolvar/http.token". If the configuration was named without a slash, the
// path stays as it is, relative to the working directory.
std::string Beside(const std::string& config_file, const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  const std::size_t slash = config_file.rfind('/');
  if (slash == std::string::npos) return path;
  return config_file.substr(0, slash + 1) + path;
}

// Keeps a reference to the file name, which must outlive it.
class Reader {
 public:
  explicit Reader(const std::string& file) : file_(file) {}

  // Because this never returns, callers go on after it as if the check had passed, with no else or
  // return.
  [[noreturn]] void Fail(const toml::node& at, const std::string& what) const {
    throw ConfigError(file_ + ":" + std::to_string(at.source().begin.line) +
                      ": [http]: " + what);
  }

  std::string Text(const toml::node& node, std::string_view key) const {
    // A NUL is refused because c_str() would end there, and open would see a shorter path than the
    // one written.
    if (!node.is_string() || node.as_string()->get().empty() ||
        node.as_string()->get().find('\0') != std::string::npos) {
      Fail(node, std::string(key) + " must be a text in quotes");
    }
    return node.as_string()->get();
  }

  std::string Path(const toml::node& node, std::string_view key) const {
    return Beside(file_, Text(node, key));
  }

 private:
  const std::string& file_;
};

// The token file's first line; its owner alone may read the file.
std::string ReadToken(const Reader& r, const toml::node& node,
                      const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    r.Fail(node,
           "cannot read the token file " + path + ": " + std::strerror(errno));
  }
  // Fail throws, so the descriptor is closed through this guard on each way out.
  ScopeExit closing([fd] { close(fd); });
  struct stat info {};
  // Asks about the open descriptor rather than the path, so the type and mode checked belong to
  // the very file that is read below.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    r.Fail(node, "the token file " + path + " is not a regular file");
  }
  if (const std::string why = SecretFileProblem(path, info.st_mode);
      !why.empty()) {
    r.Fail(node, why);
  }
  std::string text;
  char buffer[1024];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      r.Fail(node, "cannot read the token file " + path + ": " +
                       std::strerror(errno));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // Checked after each piece of up to 1024 bytes, so at most 5120 bytes are held before a large
    // file is refused.
    if (text.size() > kMaxTokenBytes) {
      r.Fail(node, "the token file " + path + " is larger than " +
                       std::to_string(kMaxTokenBytes) + " bytes");
    }
  }
  // Without a line break, find gives npos and the whole text is taken. "abc\r\n" gives "abc", and
  // an empty file gives an empty token, which the length check refuses.
  std::string token = text.substr(0, text.find('\n'));
  if (!token.empty() && token.back() == '\r') token.pop_back();
  // It travels in an Authorization header: printable ASCII, no blanks.
  for (const char c : token) {
    // Bytes from 0x80 up fail here whether char is signed (below ' ') or unsigned (above '~').
    if (c <= ' ' || c > '~') {
      r.Fail(node, "the token in " + path +
                       " may hold only printable ASCII without spaces");
    }
  }
  if (token.size() < kMinTokenBytes) {
    r.Fail(node, "the token in " + path + " is shorter than " +
                     std::to_string(kMinTokenBytes) +
                     " characters; make one with: openssl rand -hex 32 > " +
                     path);
  }
  return token;
}

}  // namespace

HttpConfig ReadHttpConfig(const toml::table& table,
                          const std::string& file_name) {
  const Reader r(file_name);
  HttpConfig http;
  for (const auto& [key_name, node] : table) {
    const std::string_view key = key_name.str();
    if (key == "address") {
      http.address = r.Text(node, key);
      for (const char c : http.address) {
        // The cast lets bytes from 0x80 up pass, where a signed char would count them as below a
        // blank. The name is not looked up here.
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) {
          r.Fail(node, "address must be a host name or address");
        }
      }
    } else if (key == "port") {
      // The range is tested on the 64-bit value, before the cast to int could change it. Port 0 is
      // refused.
      if (!node.is_integer() || node.as_integer()->get() < 1 ||
          node.as_integer()->get() > 65535) {
        r.Fail(node, "port must be a whole number from 1 to 65535");
      }
      http.port = static_cast<int>(node.as_integer()->get());
    } else if (key == "token_file") {
      http.token_file = r.Path(node, key);
      http.token = ReadToken(r, node, http.token_file);
    } else if (key == "reads") {
      const std::string reads = r.Text(node, key);
      if (reads != "open" && reads != "token") {
        r.Fail(node,
               "reads must be \"open\" (anyone may read) or \"token\" "
               "(reads need the token too)");
      }
      http.reads_need_token = reads == "token";
    } else if (key == "cert_file" || key == "key_file") {
      const std::string path = r.Path(node, key);
      // Tried now, so that an unreadable file is reported with its line in the configuration.
      if (access(path.c_str(), R_OK) != 0) {
        r.Fail(node, "cannot read " + std::string(key) + " " + path + ": " +
                         std::strerror(errno));
      }
      if (key == "cert_file") {
        http.cert_file = path;
      } else {
        http.key_file = path;
        // Only the key is secret, so the certificate may be readable by others. stat follows a
        // symbolic link, so the mode is that of its target.
        struct stat info {};
        if (stat(path.c_str(), &info) == 0) {
          if (const std::string why = SecretFileProblem(path, info.st_mode);
              !why.empty()) {
            r.Fail(node, why);
          }
        }
      }
    } else {
      // A misspelt key is an error, since ignoring it would leave a default in force unnoticed.
      r.Fail(node, "unknown key " + Quoted(key) + "; the keys of [http] are " +
                       kKeys);
    }
  }
  // Pairs can be judged only after the loop, when both keys have had their turn. UsesTls looks at
  // cert_file alone and relies on this check for the key.
  if (http.cert_file.empty() != http.key_file.empty()) {
    r.Fail(table, "cert_file and key_file go together");
  }
  // TokenMatches refuses an empty expected token, so no read could ever be allowed. With open
  // reads a missing token is accepted, and the token stays empty.
  if (http.reads_need_token && http.token.empty()) {
    r.Fail(table, "reads = \"token\" needs a token_file");
  }
  return http;
}

}  // namespace kolvar::gateway
